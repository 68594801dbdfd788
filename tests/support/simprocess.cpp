/*
 * Base for simulator child processes. startProcess() resets the per-run state, launches the
 * program, reads its first stdout line as the greeting, then switches the read channel to stderr
 * so that waitForReadyRead() wakes on log output. collectLog() turns stderr bytes into whole lines
 * in m_log, keeping an unfinished line in m_partial. waitForLines() searches the log from a given
 * index, blocking on the pipe until a match or the deadline. kill(), terminate() and
 * waitForFinished() collect the log after the exit so the last lines are kept.
 */
#include "tests/support/simprocess.h"

#include <QDeadlineTimer>
#include <QFileInfo>

namespace testsupport {

namespace {

int remainingMs(const QDeadlineTimer &deadline)
{
    // Clamped at 0: a negative wait would mean no timeout to QProcess.
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

bool SimProcess::startProcess(const QString &program, const QStringList &arguments, int msecs,
                              QByteArray *greeting)
{
    // One deadline covers both the launch and the greeting.
    const QDeadlineTimer deadline(msecs);
    const QString name = QFileInfo(program).fileName();
    // Clearing the log and m_matched stops lines of an earlier run from satisfying new waits.
    m_errorText.clear();
    m_log.clear();
    m_matched = 0;
    m_partial.clear();

    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start();
    if (!m_process.waitForStarted(remainingMs(deadline))) {
        m_errorText = name + QStringLiteral(" did not start: ") + m_process.errorString();
        return false;
    }
    // Output without a newline keeps the loop waiting until a whole line arrives or the deadline
    // passes.
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(remainingMs(deadline))) {
            m_errorText = name + QStringLiteral(" printed nothing: ")
                          + QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
    }
    *greeting = m_process.readLine().trimmed();
    // From here on, waits wake on stderr, where the log lines arrive.
    m_process.setReadChannel(QProcess::StandardError);
    return true;
}

void SimProcess::collectLog()
{
    m_partial += m_process.readAllStandardError();
    qsizetype newline;
    // m_partial "FRQ C2\nRES" appends "FRQ C2" to m_log and keeps "RES" until the rest arrives.
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        m_log.append(QString::fromUtf8(m_partial.left(newline)));
        m_partial.remove(0, newline + 1);
    }
}

int SimProcess::waitForLines(const QStringList &lines, int from, int msecs, int *foundAt)
{
    const QDeadlineTimer deadline(msecs);
    // Whole-line equality only; returns the index in lines of the first log line at or after from
    // that matches, and that line's log index through foundAt.
    const auto find = [&] {
        for (int i = from; i < m_log.size(); ++i) {
            const int which = lines.indexOf(m_log.at(i));
            if (which >= 0) {
                *foundAt = i;
                return which;
            }
        }
        return -1;
    };
    for (;;) {
        collectLog();
        const int which = find();
        if (which >= 0)
            return which;
        // Waiting stops at the deadline, when the process has ended, or when no data came in the
        // remaining time; one last collect and search still counts lines written just before the
        // exit.
        if (deadline.hasExpired() || !isRunning()
            || !m_process.waitForReadyRead(remainingMs(deadline))) {
            collectLog();
            const int late = find();
            if (late < 0)
                m_errorText = QStringLiteral("no log line \"%1\"; log so far:\n%2")
                                  .arg(lines.join(QStringLiteral("\" or \"")), m_log.join(u'\n'));
            return late;
        }
    }
}

bool SimProcess::writeLine(const QString &line, int msecs)
{
    m_process.write(line.toUtf8() + '\n');
    // Waits until the bytes reach the pipe, not until the simulator has read them; control() waits
    // for its confirmation for that.
    if (!m_process.waitForBytesWritten(msecs)) {
        m_errorText = QStringLiteral("control line not delivered: ") + line;
        return false;
    }
    return true;
}

void SimProcess::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(DefaultWait);
    // The exit flushes the child's stderr; collecting now keeps its final lines.
    collectLog();
}

bool SimProcess::terminate(int msecs)
{
    if (!isRunning())
        return true;
    m_process.terminate();
    const bool finished = m_process.waitForFinished(msecs);
    collectLog();
    return finished;
}

bool SimProcess::waitForFinished(int msecs)
{
    if (!isRunning())
        return true;
    const bool finished = m_process.waitForFinished(msecs);
    collectLog();
    return finished;
}

} // namespace testsupport
