#pragma once

#include "audio/audioworker.h"

#include <QByteArray>
#include <QObject>
#include <QThread>

// The receiver's audio: one input device read on a thread of its own, so
// that the window never waits on audio and a busy window never makes the
// recording drop samples. It measures the level (RMS dBFS over 100 ms, ten
// times a second), keeps the last two seconds, and records to FLAC files.
// A device that vanishes is reported once (inputLost) and reopened by itself
// when it comes back (inputBack). Every call returns at once; the results
// come as signals on the caller's thread.
namespace audio {

class AudioInput : public QObject
{
    Q_OBJECT
public:
    explicit AudioInput(QObject *parent = nullptr);
    ~AudioInput() override;

    // An input by its QAudioDevice::id(); empty: none.
    void open(const QByteArray &id);
    void close();
    QByteArray deviceId() const { return m_id; }

    // A recording into new files; withPreRoll starts it with the last two
    // seconds heard. A recording already running ends first.
    void startRecording(const RecordingPlan &plan, bool withPreRoll = false);
    void stopRecording();

signals:
    void levelMeasured(double dbfs);
    void inputLost(const QString &why);
    void inputBack();
    void recordingStarted(const QString &path);
    // error is empty when the recording ended as asked; otherwise it ended
    // by itself (full disk, unwritable folder) and the file holds what came
    // before.
    void recordingEnded(const QString &path, const QString &error);

private:
    QThread m_thread;
    AudioWorker *m_worker = nullptr;
    QByteArray m_id;
};

} // namespace audio
