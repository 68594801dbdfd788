/*
 * RecordingPlayer passes each play and stop to a PlayerWorker on its own thread. The worker opens
 * the file with libsndfile and wraps it in a SoundFileSource, from which a QAudioSink pulls 16-bit
 * frames. It reports started and finished tagged with the serial of the play they answer. The
 * player gives every play and stop a new serial and drops worker signals carrying an older one, so
 * isPlaying and finished follow only its latest call.
 */
#include "audio/recordingplayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>

#include <sndfile.h>

#include <memory>

namespace audio {

namespace {

// A sound file as the 16-bit samples the output pulls.
class SoundFileSource : public QIODevice
{
public:
    explicit SoundFileSource(SNDFILE *file, int channels) : m_file(file), m_channels(channels) {}
    ~SoundFileSource() override { sf_close(m_file); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_ended; }
    qint64 bytesAvailable() const override
    {
        // Until the file ends, 64 KiB more than the buffer holds is claimed, so a reader that
        // checks bytesAvailable keeps pulling from this sequential source.
        return m_ended ? QIODevice::bytesAvailable() : QIODevice::bytesAvailable() + 65536;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 frameBytes = qint64(sizeof(short)) * m_channels;
        // Only whole frames are read. Example: with 2 channels a frame is 4 bytes, so a maxSize of
        // 4098 reads 1024 frames, that is 4096 bytes.
        const sf_count_t frames = maxSize / frameBytes;
        if (m_ended || frames <= 0)
            return 0;
        const sf_count_t got = sf_readf_short(m_file, reinterpret_cast<short *>(data), frames);
        // Zero frames, at the end or on an error, marks the end, and a negative count is returned
        // as 0 bytes.
        if (got <= 0)
            m_ended = true;
        return qMax<sf_count_t>(0, got) * frameBytes;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    SNDFILE *m_file;
    int m_channels;
    bool m_ended = false;
};

} // namespace

// The player's side on its thread: the file, the source and the output.
class PlayerWorker : public QObject
{
    Q_OBJECT
public:
    void play(const QString &path, quint64 serial)
    {
        // This emits finished with the earlier serial, before m_serial changes. The player drops
        // that signal because its own serial has already moved on.
        end(QString());
        m_path = path;
        m_serial = serial;
        SF_INFO info{};
        SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        if (!file) {
            // With a null handle, sf_strerror gives the reason the last open failed.
            finish(tr("%1 cannot be read: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr))));
            return;
        }
        // A file that reports no channels is taken as mono, so frameBytes is never zero.
        m_source = std::make_unique<SoundFileSource>(file, qMax(1, info.channels));
        m_source->open(QIODevice::ReadOnly);
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull()) {
            finish(tr("there is no audio output"));
            return;
        }
        QAudioFormat format;
        format.setSampleRate(info.samplerate);
        format.setChannelCount(qMax(1, info.channels));
        format.setSampleFormat(QAudioFormat::Int16);
        m_sink = std::make_unique<QAudioSink>(output, format);
        connect(m_sink.get(), &QAudioSink::stateChanged, this, [this, name = output.description()](QAudio::State state) {
            if (!m_sink)
                return;
            // Idle with the source at its end means the whole file played. Idle before the end is
            // left alone.
            if (state == QAudio::IdleState && m_source && m_source->atEnd())
                end(QString());
            else if (state == QAudio::StoppedState && m_sink->error() != QAudio::NoError)
                end(tr("the audio output %1 stopped").arg(name));
        });
        m_sink->start(m_source.get());
        // An output that cannot be opened shows its error right after start. finish then frees the
        // sink and source and reports it.
        if (m_sink->error() != QAudio::NoError) {
            finish(tr("the audio output %1 cannot be opened").arg(output.description()));
            return;
        }
        emit started(m_path, m_serial);
    }

    void stop() { end(QString()); }

signals:
    void started(const QString &path, quint64 serial);
    void finished(const QString &path, const QString &error, quint64 serial);

private:
    // Ends what plays, if anything, and says so.
    void end(const QString &error)
    {
        // Only a playing source leads to finished, so stopping when nothing plays emits nothing.
        if (!m_source)
            return;
        finish(error);
    }

    void finish(const QString &error)
    {
        if (m_sink) {
            // Disconnecting first keeps the state change that stop causes from calling back into
            // end while finishing.
            m_sink->disconnect(this);
            m_sink->stop();
        }
        m_sink.reset();
        m_source.reset();
        emit finished(m_path, error, m_serial);
    }

    std::unique_ptr<SoundFileSource> m_source;
    std::unique_ptr<QAudioSink> m_sink;
    QString m_path;
    quint64 m_serial = 0;
};

RecordingPlayer::RecordingPlayer(QObject *parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("player"));
    m_worker = new PlayerWorker;
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &PlayerWorker::started, this, [this](const QString &path, quint64 serial) {
        if (serial == m_serial)
            emit started(path);
    });
    connect(m_worker, &PlayerWorker::finished, this, [this](const QString &path, const QString &error, quint64 serial) {
        if (serial != m_serial)
            return;
        m_playing = false;
        emit finished(path, error);
    });
    m_thread.start();
}

RecordingPlayer::~RecordingPlayer()
{
    // Blocking, so the worker frees its sink and source on its own thread before that thread
    // quits. The worker is deleted only after wait.
    QMetaObject::invokeMethod(m_worker, &PlayerWorker::stop, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void RecordingPlayer::play(const QString &path)
{
    m_playing = true;
    m_path = path;
    // Each play takes a new serial, so signals from earlier plays that arrive later fail the
    // checks set up in the constructor.
    const quint64 serial = ++m_serial;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, path, serial] { worker->play(path, serial); });
}

void RecordingPlayer::stop()
{
    if (!m_playing)
        return;
    // Whatever the worker says afterwards answers an earlier call.
    ++m_serial;
    m_playing = false;
    QMetaObject::invokeMethod(m_worker, &PlayerWorker::stop);
    // Reported at once on the caller's thread, without waiting for the worker.
    emit finished(m_path, QString());
}

} // namespace audio

#include "recordingplayer.moc"
