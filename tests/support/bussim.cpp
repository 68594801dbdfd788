/*
 * Drives a bus simulator child process through the line helpers it inherits. start() accepts only
 * "READY" as the first line. control() writes a line and waits for its "CONTROL" or "CONTROL
 * ERROR" echo. waitForLog() moves the cursor m_matched forward through the collected log, so
 * repeated waits consume lines in order. log() first pings, so earlier calls are already in the
 * list.
 */
#include "tests/support/bussim.h"

#include <QDeadlineTimer>

namespace testsupport {

BusSim::~BusSim()
{
    kill();
}

QString BusSim::program(Kind kind)
{
    return kind == Switcher ? QStringLiteral(MAREND_SWITCHER_SIM)
                            : QStringLiteral(MAREND_PRESELECTOR_SIM);
}

bool BusSim::start(const QStringList &arguments, int msecs)
{
    QByteArray greeting;
    if (!startProcess(program(m_kind), arguments, msecs, &greeting))
        return false;
    if (greeting != "READY") {
        m_errorText = QStringLiteral("expected READY, got ") + QString::fromLocal8Bit(greeting);
        return false;
    }
    return true;
}

bool BusSim::control(const QString &line, int msecs)
{
    // One deadline covers both the write and the wait, so the wait gets only what is left of
    // msecs, never less than zero.
    const QDeadlineTimer deadline(msecs);
    collectLog();
    // The search starts at the log size taken before writing, so the echo of an identical earlier
    // control line cannot confirm this one.
    const int from = m_log.size();
    if (!writeLine(line, msecs))
        return false;
    int foundAt = -1;
    const int which = waitForLines({QStringLiteral("CONTROL ") + line,
                                    QStringLiteral("CONTROL ERROR ") + line},
                                   from, int(qMax<qint64>(0, deadline.remainingTime())), &foundAt);
    if (which == 1)
        m_errorText = QStringLiteral("control line refused: ") + line;
    return which == 0;
}

bool BusSim::waitForLog(const QString &line, int msecs)
{
    int foundAt = -1;
    if (waitForLines({line}, m_matched, msecs, &foundAt) < 0)
        return false;
    // The cursor moves only here; control() leaves it untouched.
    m_matched = foundAt + 1;
    return true;
}

QStringList BusSim::log()
{
    if (isRunning())
        control(QStringLiteral("ping"));
    collectLog();
    return m_log;
}

QStringList BusSim::calls()
{
    QStringList result;
    for (const QString &line : log()) {
        if (line.startsWith(u"CALL "))
            result.append(line);
    }
    return result;
}

} // namespace testsupport
