#include "tests/support/receiversim.h"

#include <QDeadlineTimer>

namespace testsupport {

namespace {

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

ReceiverSim::~ReceiverSim()
{
    if (isRunning() && !terminate(3000))
        kill();
}

QString ReceiverSim::program()
{
    return QStringLiteral(MAREND_RECEIVER_SIM);
}

bool ReceiverSim::start(const QStringList &arguments, int msecs)
{
    const QDeadlineTimer deadline(msecs);
    m_devicePath.clear();
    m_errorText.clear();
    m_log.clear();
    m_matched = 0;
    m_partial.clear();

    m_process.setProgram(program());
    m_process.setArguments(arguments);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start();
    if (!m_process.waitForStarted(remainingMs(deadline))) {
        m_errorText = QStringLiteral("receiver-sim did not start: ") + m_process.errorString();
        return false;
    }
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(remainingMs(deadline))) {
            m_errorText = QStringLiteral("receiver-sim printed no device path: ")
                          + QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
    }
    m_devicePath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    m_process.setReadChannel(QProcess::StandardError);
    return !m_devicePath.isEmpty();
}

bool ReceiverSim::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool ReceiverSim::control(const QString &line, int msecs)
{
    const QDeadlineTimer deadline(msecs);
    m_process.write(line.toUtf8() + '\n');
    if (!m_process.waitForBytesWritten(remainingMs(deadline))) {
        m_errorText = QStringLiteral("control line not delivered: ") + line;
        return false;
    }
    const int confirmed = waitForAnyLog({QStringLiteral("CONTROL ") + line,
                                         QStringLiteral("CONTROL ERROR ") + line},
                                        remainingMs(deadline));
    if (confirmed == 1)
        m_errorText = QStringLiteral("control line refused: ") + line;
    return confirmed == 0;
}

void ReceiverSim::collectLog()
{
    m_partial += m_process.readAllStandardError();
    int newline;
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        m_log.append(QString::fromUtf8(m_partial.left(newline)));
        m_partial.remove(0, newline + 1);
    }
}

bool ReceiverSim::waitForLog(const QString &line, int msecs)
{
    return waitForAnyLog({line}, msecs) == 0;
}

int ReceiverSim::waitForAnyLog(const QStringList &lines, int msecs)
{
    const QDeadlineTimer deadline(msecs);
    const auto match = [this, &lines] {
        for (int i = m_matched; i < m_log.size(); ++i) {
            const int which = lines.indexOf(m_log.at(i));
            if (which >= 0) {
                m_matched = i + 1;
                return which;
            }
        }
        return -1;
    };
    for (;;) {
        collectLog();
        const int found = match();
        if (found >= 0)
            return found;
        if (deadline.hasExpired() || !isRunning()
            || !m_process.waitForReadyRead(remainingMs(deadline))) {
            collectLog();
            const int late = match();
            if (late < 0)
                m_errorText = QStringLiteral("no log line \"%1\"; log so far:\n%2")
                                  .arg(lines.join(QStringLiteral("\" or \"")), m_log.join(u'\n'));
            return late;
        }
    }
}

QStringList ReceiverSim::log()
{
    collectLog();
    return m_log;
}

QStringList ReceiverSim::commands()
{
    collectLog();
    QStringList result;
    for (const QString &line : std::as_const(m_log)) {
        if (line.startsWith(u"FRQ ") || line.startsWith(u"RESET ")
            || line.startsWith(u"UNKNOWN "))
            result.append(line);
    }
    return result;
}

void ReceiverSim::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(DefaultWait);
    collectLog();
}

bool ReceiverSim::terminate(int msecs)
{
    if (!isRunning())
        return true;
    m_process.terminate();
    const bool finished = m_process.waitForFinished(msecs);
    collectLog();
    return finished;
}

bool ReceiverSim::waitForFinished(int msecs)
{
    if (!isRunning())
        return true;
    const bool finished = m_process.waitForFinished(msecs);
    collectLog();
    return finished;
}

} // namespace testsupport
