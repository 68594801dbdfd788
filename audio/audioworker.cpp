/*
 * Runs the audio device on its own thread. openDevice sets the wanted id and tryOpen opens it,
 * while a one-second timer and the device-list notice call devicesChanged, which loses a removed
 * device or reopens one that has returned. Incoming bytes are cut into whole 16-bit samples,
 * measured, written to the open FLAC file and kept in the two-second ring for pre-roll.
 * m_recording is the wish to record and it survives a lost device: the file closes when the input
 * is lost, and tryOpen starts a new one when the input returns. m_lost makes inputLost and
 * inputBack come once for each loss.
 */
#include "audio/audioworker.h"

#include <QAudioSource>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMediaDevices>

namespace audio {

namespace {

// How often the device list is looked at: Qt Multimedia's notice of a
// change (audioInputsChanged) does not come with every sound server, and a
// removed source's stream is moved to another source without an error, so
// the list is the only sure sign.
constexpr int RetryMs = 1000;

std::optional<QAudioDevice> inputById(const QByteArray &id)
{
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        if (device.id() == id)
            return device;
    return std::nullopt;
}

} // namespace

AudioWorker::AudioWorker()
{
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &AudioWorker::devicesChanged);
}

AudioWorker::~AudioWorker() = default;

void AudioWorker::openDevice(const QByteArray &id)
{
    if (!m_devices) {
        m_devices = new QMediaDevices(this);
        connect(m_devices, &QMediaDevices::audioInputsChanged, this, &AudioWorker::devicesChanged);
    }
    closeDevice();
    m_id = id;
    m_lost = false;
    if (!m_id.isEmpty()) {
        tryOpen();
        m_retry.start();
    }
}

void AudioWorker::closeDevice()
{
    m_retry.stop();
    if (m_recording) {
        endFile(QString());
        m_recording = false;
    }
    closeSource();
    m_id.clear();
}

void AudioWorker::shutdown()
{
    closeDevice();
    delete m_devices;
    m_devices = nullptr;
}

void AudioWorker::closeSource()
{
    if (m_source) {
        m_source->disconnect(this);
        if (m_io)
            m_io->disconnect(this);
        m_source->stop();
        m_source.reset();
    }
    m_io = nullptr;
    m_partial.clear();
}

void AudioWorker::tryOpen()
{
    // An existing source means the device is already open, so repeated timer calls do nothing.
    if (m_id.isEmpty() || m_source)
        return;
    const std::optional<QAudioDevice> device = inputById(m_id);
    if (!device) {
        lose(tr("the audio input %1 is not there").arg(QString::fromUtf8(m_id)));
        return;
    }
    QAudioFormat format;
    // The device's own rate is used when it reports one, else 48000. The meter window and the ring
    // follow that rate: the ring holds rate times 2 samples, 96000 at 48 kHz.
    format.setSampleRate(device->preferredFormat().sampleRate() > 0 ? device->preferredFormat().sampleRate() : 48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    m_rate = format.sampleRate();
    m_meter = LevelMeter(m_rate);
    m_ring.setCapacity(qsizetype(m_rate) * PreRollSeconds);
    m_source = std::make_unique<QAudioSource>(*device, format);
    // A tenth of a second of buffer, so that the level comes ten times a
    // second and the recording never waits long for its samples.
    m_source->setBufferSize(format.bytesForDuration(100000));
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (m_source && state == QAudio::StoppedState && m_source->error() != QAudio::NoError)
            lose(tr("the audio input %1 stopped").arg(QString::fromUtf8(m_id)));
    });
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        lose(tr("the audio input %1 cannot be opened").arg(QString::fromUtf8(m_id)));
        return;
    }
    connect(m_io, &QIODevice::readyRead, this, &AudioWorker::readSamples);
    if (m_lost) {
        m_lost = false;
        emit inputBack();
    }
    if (m_recording)
        openFile(false);
}

void AudioWorker::lose(const QString &why)
{
    closeSource();
    // Only the file ends here, not the recording: m_recording stays set, so tryOpen opens a new
    // file once the input is back.
    if (m_recording && m_writer.isOpen())
        endFile(QString());
    if (!m_lost) {
        m_lost = true;
        emit inputLost(why);
    }
}

void AudioWorker::devicesChanged()
{
    if (m_id.isEmpty())
        return;
    // A source that is open is checked against the device list because a removed source may be
    // rerouted without an error; with no source, each tick retries the open.
    if (m_source && !inputById(m_id))
        lose(tr("the audio input %1 was removed").arg(QString::fromUtf8(m_id)));
    else if (!m_source)
        tryOpen();
}

void AudioWorker::readSamples()
{
    if (!m_io)
        return;
    m_partial += m_io->readAll();
    // A read can end in the middle of a sample: of 9 bytes, 4 samples are consumed and the odd
    // byte waits in m_partial for the next read.
    const qsizetype count = m_partial.size() / qsizetype(sizeof(qint16));
    if (count == 0)
        return;
    consume(reinterpret_cast<const qint16 *>(m_partial.constData()), count);
    m_partial.remove(0, count * qsizetype(sizeof(qint16)));
}

void AudioWorker::consume(const qint16 *samples, qsizetype count)
{
    m_meter.add(samples, count, [this](double level) { emit levelMeasured(level); });
    if (m_recording && m_writer.isOpen()) {
        // 60 minutes at 48000 Hz allows 172,800,000 samples per file; 0 or less gives 0, which
        // means no limit.
        const qint64 maxSamples = qint64(m_plan.maxMinutes * 60 * m_rate);
        qsizetype done = 0;
        while (done < count && m_writer.isOpen()) {
            const qsizetype room = qsizetype(qMax<qint64>(0, maxSamples - m_writer.samplesWritten()));
            // With a limit, only the room left in this file is written. For example, 4800 samples
            // with 1000 left writes 1000, splits the file, and the next pass writes the other 3800
            // into the new file.
            const qsizetype part = maxSamples > 0 ? qMin(count - done, room) : count - done;
            if (part > 0 && !m_writer.write(samples + done, part)) {
                endFile(m_writer.errorText());
                m_recording = false;
                break;
            }
            done += part;
            // A file at its longest is closed; the recording goes on in the next.
            if (maxSamples > 0 && m_writer.samplesWritten() >= maxSamples) {
                endFile(QString());
                // If the next file cannot be opened, openFile clears m_recording and emits
                // recordingEnded with the writer's error.
                openFile(false);
            }
        }
    }
    m_ring.push(samples, count);
}

void AudioWorker::startRecording(const RecordingPlan &plan, bool withPreRoll)
{
    if (m_recording)
        endFile(QString());
    m_plan = plan;
    m_recording = true;
    // Without an open source the wish is kept, and tryOpen opens the file once the device works;
    // the pre-roll is not used then.
    if (m_source)
        openFile(withPreRoll);
}

void AudioWorker::stopRecording()
{
    if (m_recording && m_writer.isOpen())
        endFile(QString());
    m_recording = false;
}

void AudioWorker::openFile(bool withPreRoll)
{
    QDateTime start = QDateTime::currentDateTimeUtc();
    std::vector<qint16> preRoll;
    if (withPreRoll) {
        preRoll = m_ring.contents();
        // The start time moves back by the pre-roll's length: 96000 samples at 48000 Hz move it
        // back 2000 ms, so the name and date match the first sample.
        start = start.addMSecs(-qint64(preRoll.size()) * 1000 / qMax(1, m_rate));
    }
    QDir().mkpath(m_plan.folder);
    // Two files in one second on one frequency: the later one gets "-2", "-3".
    const QString name = recordingFileName(start, m_plan.subject);
    QString path = QDir(m_plan.folder).filePath(name);
    // chopped(5) drops the name's last five characters before "-n.flac" is added, and n counts up
    // until a free path is found.
    for (int n = 2; QFile::exists(path); ++n)
        path = QDir(m_plan.folder).filePath(name.chopped(5) + QStringLiteral("-%1.flac").arg(n));
    FlacTags tags{m_plan.subject.station, recordingDate(start), recordingComment(m_plan.subject),
                  m_plan.software};
    if (!m_writer.open(path, m_rate, tags)) {
        m_recording = false;
        emit recordingEnded(path, m_writer.errorText());
        return;
    }
    emit recordingStarted(path);
    if (!preRoll.empty() && !m_writer.write(preRoll.data(), qsizetype(preRoll.size()))) {
        endFile(m_writer.errorText());
        m_recording = false;
    }
}

void AudioWorker::endFile(const QString &error)
{
    if (!m_writer.isOpen())
        return;
    const QString path = m_writer.path();
    m_writer.close();
    emit recordingEnded(path, error);
}

} // namespace audio
