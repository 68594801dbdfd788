#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// The receiver simulator (tools/receiver-sim) as a child process of a test.
// start() runs it and reads the device path it prints first; control() sends
// one control line ("reply 06", "silent", "send 02", "delay 300") and
// returns once the simulator has confirmed it, so the next command already
// meets the new behaviour; its log lines (commands decoded, bytes sent) are
// collected from its stderr. Every wait has a deadline and blocks on the
// process's pipes; nothing sleeps. The destructor ends the process.
class ReceiverSim
{
public:
    static constexpr int DefaultWait = 10000;

    ReceiverSim() = default;
    ~ReceiverSim();
    ReceiverSim(const ReceiverSim &) = delete;
    ReceiverSim &operator=(const ReceiverSim &) = delete;

    // The simulator built with the tests.
    static QString program();

    bool start(const QStringList &arguments = {}, int msecs = DefaultWait);
    bool isRunning() const;
    // For a signal sent from another thread while the test's own is blocked.
    qint64 processId() const { return m_process.processId(); }
    // The pseudo-terminal's device path, as printed by the simulator.
    QString devicePath() const { return m_devicePath; }
    // Why start() or a wait failed, for QVERIFY2.
    QString errorText() const { return m_errorText; }

    // False also when the simulator refused the line ("CONTROL ERROR ...").
    bool control(const QString &line, int msecs = DefaultWait);

    // Waits for a log line equal to line after the last line matched by an
    // earlier wait; a match moves that point past it.
    bool waitForLog(const QString &line, int msecs = DefaultWait);
    // The same for the first of several lines; its index, or -1.
    int waitForAnyLog(const QStringList &lines, int msecs = DefaultWait);
    // Every log line so far, and only the command lines (FRQ, RESET, UNKNOWN).
    QStringList log();
    QStringList commands();

    // SIGKILL: the simulator cannot clean up, so a --link stays behind,
    // as after a crash.
    void kill();
    // SIGTERM, and waits for the exit.
    bool terminate(int msecs = DefaultWait);
    bool waitForFinished(int msecs = DefaultWait);

private:
    void collectLog();

    QProcess m_process;
    QString m_devicePath;
    QString m_errorText;
    QStringList m_log;
    int m_matched = 0;
    QByteArray m_partial;
};

} // namespace testsupport
