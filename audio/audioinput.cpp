#include "audio/audioinput.h"

namespace audio {

AudioInput::AudioInput(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<audio::RecordingPlan>();
    m_thread.setObjectName(QStringLiteral("audio"));
    m_worker = new AudioWorker;
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &AudioWorker::levelMeasured, this, &AudioInput::levelMeasured);
    connect(m_worker, &AudioWorker::inputLost, this, &AudioInput::inputLost);
    connect(m_worker, &AudioWorker::inputBack, this, &AudioInput::inputBack);
    connect(m_worker, &AudioWorker::recordingStarted, this, &AudioInput::recordingStarted);
    connect(m_worker, &AudioWorker::recordingEnded, this, &AudioInput::recordingEnded);
    // Recording must not wait behind a busy machine.
    m_thread.start(QThread::TimeCriticalPriority);
}

AudioInput::~AudioInput()
{
    // The device and the open file are closed on their own thread, so the
    // last frame reaches the file before the program goes on.
    QMetaObject::invokeMethod(m_worker, &AudioWorker::shutdown, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void AudioInput::open(const QByteArray &id)
{
    m_id = id;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, id] { worker->openDevice(id); });
}

void AudioInput::close() { open(QByteArray()); }

void AudioInput::startRecording(const RecordingPlan &plan, bool withPreRoll)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, plan, withPreRoll] {
        worker->startRecording(plan, withPreRoll);
    });
}

void AudioInput::stopRecording()
{
    QMetaObject::invokeMethod(m_worker, &AudioWorker::stopRecording);
}

} // namespace audio
