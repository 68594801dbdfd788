#pragma once

#include "audio/audiolevel.h"
#include "audio/flacwriter.h"
#include "audio/recordingname.h"
#include "audio/samplering.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>

class QAudioSource;
class QIODevice;
class QMediaDevices;

namespace audio {

// What a recording needs to know before its first sample: where it goes,
// what it is of, how long a file may grow.
struct RecordingPlan
{
    QString folder;
    RecordingSubject subject;
    QString software;     // "MAREND 7.7.12"
    double maxMinutes = 60;   // 0 or less: one file however long
};

// The audio thread's side of AudioInput (see there): it owns the device,
// measures, keeps the last two seconds and writes the recording. Only
// AudioInput talks to it, through queued calls.
class AudioWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr int PreRollSeconds = 2;

    AudioWorker();
    ~AudioWorker() override;

    void openDevice(const QByteArray &id);
    void closeDevice();
    void startRecording(const audio::RecordingPlan &plan, bool withPreRoll);
    void stopRecording();
    void shutdown();

signals:
    void levelMeasured(double dbfs);
    void inputLost(const QString &why);
    void inputBack();
    void recordingStarted(const QString &path);
    void recordingEnded(const QString &path, const QString &error);

private:
    void tryOpen();
    void readSamples();
    void consume(const qint16 *samples, qsizetype count);
    void lose(const QString &why);
    void closeSource();
    void openFile(bool withPreRoll);
    void endFile(const QString &error);
    void devicesChanged();

    QMediaDevices *m_devices = nullptr;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
    QByteArray m_id;
    int m_rate = 0;
    bool m_lost = false;
    QByteArray m_partial;
    LevelMeter m_meter{48000};
    SampleRing m_ring;
    FlacWriter m_writer;
    bool m_recording = false;
    RecordingPlan m_plan;
    QTimer m_retry{this};
};

} // namespace audio

Q_DECLARE_METATYPE(audio::RecordingPlan)
