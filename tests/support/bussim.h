#pragma once

#include "tests/support/simprocess.h"

#include <QProcessEnvironment>

namespace testsupport {

// A bus simulator (tools/switcher-sim or tools/preselector-sim) as a child
// process of a test, on the test's session bus. start() returns once the
// simulator owns its name ("READY"); control() sends one control line
// ("demand ok", "hang PUT_FRQ") and returns once the simulator confirmed it;
// the log lines (CALL, REPLY, HANG, ...) are collected from its stderr. The
// destructor ends the process.
class BusSim : public SimProcess
{
public:
    enum Kind { Switcher, Preselector };

    explicit BusSim(Kind kind) : m_kind(kind) {}
    ~BusSim() override;

    static QString program(Kind kind);
    // For a simulator on another bus than the test's own.
    void setEnvironment(const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
    }

    bool start(const QStringList &arguments = {}, int msecs = DefaultWait);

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
    int exitCode() const { return m_process.exitCode(); }

private:
    Kind m_kind;
};

} // namespace testsupport
