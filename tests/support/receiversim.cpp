/*
 * Runs the receiver simulator through SimProcess: start() takes the greeting line as the
 * pseudo-terminal path, control() writes a line and waits for the simulator's confirming log line,
 * and the log waits advance m_matched so each log line satisfies one wait at most. commands()
 * filters the collected log down to command lines.
 */
#include "tests/support/receiversim.h"

#include <QDeadlineTimer>

namespace testsupport {

ReceiverSim::~ReceiverSim()
{
    // The simulator gets 3 s to exit on SIGTERM before SIGKILL.
    if (isRunning() && !terminate(3000))
        kill();
}

QString ReceiverSim::program()
{
    // MAREND_RECEIVER_SIM is a compile-time definition naming the simulator binary.
    return QStringLiteral(MAREND_RECEIVER_SIM);
}

bool ReceiverSim::start(const QStringList &arguments, int msecs)
{
    m_devicePath.clear();
    QByteArray greeting;
    if (!startProcess(program(), arguments, msecs, &greeting))
        return false;
    m_devicePath = QString::fromLocal8Bit(greeting);
    // An empty greeting also counts as a failed start.
    return !m_devicePath.isEmpty();
}

bool ReceiverSim::control(const QString &line, int msecs)
{
    const QDeadlineTimer deadline(msecs);
    if (!writeLine(line, msecs))
        return false;
    // The wait gets what is left of msecs after the write, so write and confirmation share one
    // deadline.
    const int confirmed = waitForAnyLog({QStringLiteral("CONTROL ") + line,
                                         QStringLiteral("CONTROL ERROR ") + line},
                                        int(qMax<qint64>(0, deadline.remainingTime())));
    if (confirmed == 1)
        m_errorText = QStringLiteral("control line refused: ") + line;
    return confirmed == 0;
}

bool ReceiverSim::waitForLog(const QString &line, int msecs)
{
    return waitForAnyLog({line}, msecs) == 0;
}

int ReceiverSim::waitForAnyLog(const QStringList &lines, int msecs)
{
    int foundAt = -1;
    const int which = waitForLines(lines, m_matched, msecs, &foundAt);
    // Moving past the match means waiting twice for the same text needs two occurrences in the
    // log.
    if (which >= 0)
        m_matched = foundAt + 1;
    return which;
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

} // namespace testsupport
