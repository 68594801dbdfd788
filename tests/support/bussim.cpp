#include "tests/support/bussim.h"

#include <QDeadlineTimer>

namespace testsupport {

namespace {

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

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
    const QDeadlineTimer deadline(msecs);
    m_errorText.clear();
    m_log.clear();
    m_matched = 0;
    m_partial.clear();

    m_process.setProgram(program(m_kind));
    m_process.setArguments(arguments);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start();
    if (!m_process.waitForStarted(remainingMs(deadline))) {
        m_errorText = program(m_kind) + QStringLiteral(" did not start: ") + m_process.errorString();
        return false;
    }
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(remainingMs(deadline))) {
            m_errorText = program(m_kind) + QStringLiteral(" did not get ready: ")
                          + QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
    }
    const QByteArray ready = m_process.readLine().trimmed();
    m_process.setReadChannel(QProcess::StandardError);
    if (ready != "READY") {
        m_errorText = QStringLiteral("expected READY, got ") + QString::fromLocal8Bit(ready);
        return false;
    }
    return true;
}

bool BusSim::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

void BusSim::collectLog()
{
    m_partial += m_process.readAllStandardError();
    qsizetype newline;
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        m_log.append(QString::fromUtf8(m_partial.left(newline)));
        m_partial.remove(0, newline + 1);
    }
}

bool BusSim::waitForLine(const QString &line, int from, int msecs, int *found)
{
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        collectLog();
        for (int i = from; i < m_log.size(); ++i) {
            if (m_log.at(i) == line) {
                *found = i;
                return true;
            }
        }
        if (deadline.hasExpired() || !isRunning()
            || !m_process.waitForReadyRead(remainingMs(deadline))) {
            collectLog();
            for (int i = from; i < m_log.size(); ++i) {
                if (m_log.at(i) == line) {
                    *found = i;
                    return true;
                }
            }
            m_errorText = QStringLiteral("no log line \"%1\"; log so far:\n%2")
                              .arg(line, m_log.join(u'\n'));
            return false;
        }
    }
}

bool BusSim::control(const QString &line, int msecs)
{
    const QDeadlineTimer deadline(msecs);
    collectLog();
    const int from = m_log.size();
    m_process.write(line.toUtf8() + '\n');
    if (!m_process.waitForBytesWritten(remainingMs(deadline))) {
        m_errorText = QStringLiteral("control line not delivered: ") + line;
        return false;
    }
    int found = -1;
    if (!waitForLine(QStringLiteral("CONTROL ") + line, from, remainingMs(deadline), &found)) {
        if (m_log.mid(from).contains(QStringLiteral("CONTROL ERROR ") + line))
            m_errorText = QStringLiteral("control line refused: ") + line;
        return false;
    }
    return true;
}

bool BusSim::waitForLog(const QString &line, int msecs)
{
    int found = -1;
    if (!waitForLine(line, m_matched, msecs, &found))
        return false;
    m_matched = found + 1;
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

void BusSim::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(DefaultWait);
    collectLog();
}

bool BusSim::waitForFinished(int msecs)
{
    if (!isRunning())
        return true;
    const bool finished = m_process.waitForFinished(msecs);
    collectLog();
    return finished;
}

} // namespace testsupport
