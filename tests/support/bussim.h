#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// A bus simulator (tools/switcher-sim or tools/preselector-sim) as a child
// process of a test, on the test's session bus. start() returns once the
// simulator owns its name ("READY"); control() sends one control line
// ("demand ok", "hang PUT_FRQ") and returns once the simulator confirmed it;
// the log lines (CALL, REPLY, HANG, ...) are collected from its stderr.
// Every wait has a deadline and blocks on the process's pipes, never in a
// sleep. The destructor ends the process.
class BusSim
{
public:
    enum Kind { Switcher, Preselector };
    static constexpr int DefaultWait = 10000;

    explicit BusSim(Kind kind) : m_kind(kind) {}
    ~BusSim();
    BusSim(const BusSim &) = delete;
    BusSim &operator=(const BusSim &) = delete;

    static QString program(Kind kind);

    // For a simulator on another bus than the test's own.
    void setEnvironment(const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
    }

    bool start(const QStringList &arguments = {}, int msecs = DefaultWait);
    bool isRunning() const;
    // Why start() or a wait failed, for QVERIFY2.
    QString errorText() const { return m_errorText; }

    // False also when the simulator refused the line. Confirmations do not
    // count as matches of waitForLog().
    bool control(const QString &line, int msecs = DefaultWait);

    // Waits for a log line equal to line after the last line matched by an
    // earlier wait; a match moves that point past it.
    bool waitForLog(const QString &line, int msecs = DefaultWait);

    // Every log line so far, and only the calls ("CALL ..."). Both first make
    // a control round trip, so every call that reached the simulator before
    // is in the list.
    QStringList log();
    QStringList calls();

    // SIGKILL, and waits for the exit.
    void kill();
    // Waits for the simulator to end by itself (after a crash or when its
    // bus went away).
    bool waitForFinished(int msecs = DefaultWait);
    int exitCode() const { return m_process.exitCode(); }

private:
    void collectLog();
    bool waitForLine(const QString &line, int from, int msecs, int *found);

    Kind m_kind;
    QProcess m_process;
    QString m_errorText;
    QStringList m_log;
    int m_matched = 0;
    QByteArray m_partial;
};

} // namespace testsupport
