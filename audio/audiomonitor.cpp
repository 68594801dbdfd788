/*
 * Keeps the window's picture of the audio. The handlers on AudioInput's signals turn its reports
 * into the level, the problem text and the recording state. m_recording is the operator's wish and
 * is set before the worker confirms anything, and m_subject lets retuned tell a real frequency
 * change. Each file's start and end go to RecordingHistory with UTC times, and the scan's audio
 * settings are read from VELM.INI.
 */
#include "audio/audiomonitor.h"

#include "app/inifile.h"
#include "app/usersettings.h"


namespace audio {

namespace {

const QString Section = QStringLiteral("MAREND");

double positiveNumber(const QString &text, double fallback)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Unparsable, zero or negative text gives the fallback: "abc" or "-5" with a fallback of 60
    // both give 60.
    return ok && value > 0 ? value : fallback;
}

} // namespace

AudioScanSettings AudioScanSettings::read(const QString &iniFile)
{
    AudioScanSettings s;
    s.marginDb = marginFromText(INI_READ(Section, QStringLiteral("SCAN_AUDIO_MARGIN"), QStringLiteral("10"), iniFile));
    // Only "audio", in any letter case and with blanks around it, prefers audio; any other text
    // keeps the receiver.
    s.preferAudio = INI_READ(Section, QStringLiteral("SCAN_SIGNAL_SOURCE"), QStringLiteral("receiver"), iniFile)
                        .trimmed()
                        .compare(QLatin1String("audio"), Qt::CaseInsensitive)
                    == 0;
    s.recordStops = INI_READ(Section, QStringLiteral("SCAN_RECORD"), QStringLiteral("0"), iniFile).trimmed().toInt() != 0;
    s.maxMinutes = positiveNumber(INI_READ(Section, QStringLiteral("RECORD_MAX_MINUTES"), QStringLiteral("60"), iniFile), 60);
    return s;
}

AudioMonitor::AudioMonitor(std::function<QString()> iniFile, QObject *parent)
    : QObject(parent), m_iniFile(std::move(iniFile))
{
    connect(&m_input, &AudioInput::levelMeasured, this, [this](double dbfs) {
        m_level = dbfs;
        emit levelChanged();
    });
    connect(&m_input, &AudioInput::inputLost, this, [this](const QString &why) {
        m_problem = why;
        m_level.reset();
        emit problemChanged();
        emit levelChanged();
    });
    connect(&m_input, &AudioInput::inputBack, this, [this] {
        m_problem.clear();
        emit problemChanged();
    });
    connect(&m_input, &AudioInput::recordingStarted, this, [this](const QString &path) {
        m_path = path;
        m_history.started(path, QDateTime::currentDateTimeUtc());
    });
    connect(&m_input, &AudioInput::recordingEnded, this, [this](const QString &path, const QString &error) {
        m_history.ended(path, QDateTime::currentDateTimeUtc());
        // Every file end goes into the history, file splits included. A recording stopped as
        // asked, or one the operator has already stopped, raises no failure.
        if (error.isEmpty() || !m_recording)
            return;
        m_recording = false;
        emit recordingChanged(false);
        emit recordingFailed(tr("The recording %1 ended: %2").arg(path, error));
    });
}

void AudioMonitor::reload()
{
    const QByteArray id = GetSetting(QStringLiteral("MAREND"), QStringLiteral("Audio"), QStringLiteral("INPUT"), QString())
                              .trimmed()
                              .toUtf8();
    // Opening the same id again would close and reopen the device and end any recording, so an
    // unchanged setting does nothing.
    if (id == m_input.deviceId())
        return;
    if (m_recording)
        stopRecording();
    m_level.reset();
    m_problem.clear();
    m_input.open(id);
    emit problemChanged();
    emit levelChanged();
}

QString AudioMonitor::statusText() const
{
    return enabled() && m_level ? levelText(*m_level) : QString();
}

RecordingPlan AudioMonitor::planFor(const RecordingSubject &subject) const
{
    RecordingPlan plan;
    plan.folder = recordingsFolder();
    plan.subject = subject;
    plan.software = QStringLiteral("MAREND " MAREND_VERSION);
    plan.maxMinutes = AudioScanSettings::read(m_iniFile()).maxMinutes;
    return plan;
}

void AudioMonitor::toggleRecording(const RecordingSubject &subject)
{
    if (m_recording)
        stopRecording();
    else
        startRecording(subject);
}

void AudioMonitor::startRecording(const RecordingSubject &subject, bool withPreRoll)
{
    if (!enabled())
        return;
    m_subject = subject;
    m_recording = true;
    m_input.startRecording(planFor(subject), withPreRoll);
    emit recordingChanged(true);
}

void AudioMonitor::stopRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    m_input.stopRecording();
    emit recordingChanged(false);
}

void AudioMonitor::retuned(const RecordingSubject &subject)
{
    // Frequencies are compared in hundredths of a kHz: 7055.001 and 7055.004 both give 705500 and
    // keep the file, while 7055.01 gives 705501 and splits it.
    if (!m_recording || qRound64(subject.kHz * 100) == qRound64(m_subject.kHz * 100))
        return;
    m_subject = subject;
    // The worker ends the running file first, then opens the next one without pre-roll.
    m_input.startRecording(planFor(subject));
}

} // namespace audio
