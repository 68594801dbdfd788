#pragma once

#include "audio/audioinput.h"
#include "audio/noisefloor.h"
#include "audio/recordinghistory.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the window knows of the receiver's audio: the input chosen in the
// per-user settings ([Audio] INPUT, a QAudioDevice id; empty: no audio and
// nothing shown), its latest level, whether it is missing, and the
// recording the operator runs with "Record". Everything here runs on the
// window's thread and returns at once; the audio itself is handled by
// AudioInput on its own thread.
namespace audio {

class AudioMonitor : public QObject
{
    Q_OBJECT
public:
    // iniFile gives VELM.INI's path whenever a setting is read.
    explicit AudioMonitor(std::function<QString()> iniFile, QObject *parent = nullptr);

    // Reads the chosen input again and opens it (after the options dialog).
    void reload();
    bool enabled() const { return !m_input.deviceId().isEmpty(); }
    // The last level, nothing before the first one (or with no input).
    std::optional<double> level() const { return m_level; }
    // The status bar's text: "-23.4 dBFS", empty without an input or level.
    QString statusText() const;
    // Why the input is missing, for the tooltip; empty while it works.
    QString problemText() const { return m_problem; }

    bool isRecording() const { return m_recording; }
    QString recordingPath() const { return m_path; }
    // The files recorded lately, the one being written last: what a log
    // entry made now names.
    QList<RecordedFile> recentRecordings() const { return m_history.files(); }
    // Starts or stops the operator's recording of what is tuned.
    void toggleRecording(const RecordingSubject &subject);
    void startRecording(const RecordingSubject &subject, bool withPreRoll = false);
    void stopRecording();
    // The frequency changed: a recording closes its file and goes on in the
    // next, so that each file holds one frequency.
    void retuned(const RecordingSubject &subject);

    AudioInput &input() { return m_input; }

signals:
    void levelChanged();
    void problemChanged();
    void recordingChanged(bool recording);
    // A recording ended by itself (full disk, unwritable folder): the text
    // for the operator.
    void recordingFailed(const QString &message);

private:
    RecordingPlan planFor(const RecordingSubject &subject) const;

    std::function<QString()> m_iniFile;
    AudioInput m_input;
    std::optional<double> m_level;
    QString m_problem;
    bool m_recording = false;
    QString m_path;
    RecordingSubject m_subject;
    RecordingHistory m_history;
};

// The settings of the scan's signal stop by audio, VELM.INI [MAREND]:
// SCAN_AUDIO_MARGIN (dB, default 10), SCAN_SIGNAL_SOURCE ("receiver" or
// "audio"), SCAN_RECORD (1: record every signal the scan holds on) and
// RECORD_MAX_MINUTES (default 60).
struct AudioScanSettings
{
    double marginDb = DefaultMarginDb;
    bool preferAudio = false;
    bool recordStops = false;
    double maxMinutes = 60;

    static AudioScanSettings read(const QString &iniFile);
};

} // namespace audio
