#pragma once

#include "tests/support/simprocess.h"

namespace testsupport {

// The receiver simulator (tools/receiver-sim) as a child process of a test.
// start() runs it and reads the device path it prints first; control() sends
// one control line ("reply 06", "silent", "send 02", "delay 300") and
// returns once the simulator has confirmed it, so the next command already
// meets the new behaviour; its log lines (commands decoded, bytes sent) are
// collected from its stderr. The destructor ends the process. kill() is a
// SIGKILL: the simulator cannot clean up, so a --link stays behind, as after
// a crash.
class ReceiverSim : public SimProcess
{
public:
    ReceiverSim() = default;
    ~ReceiverSim() override;

    // The simulator built with the tests.
    static QString program();

    bool start(const QStringList &arguments = {}, int msecs = DefaultWait);
    // The pseudo-terminal's device path, as printed by the simulator.
    QString devicePath() const { return m_devicePath; }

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

private:
    QString m_devicePath;
};

} // namespace testsupport
