#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// A simulator as a child process of a test: started with a deadline, its
// first line on stdout read as its greeting, its log lines collected from
// stderr, control lines written to its stdin. Every wait has a deadline and
// blocks on the process's pipes; nothing sleeps. The concrete simulators
// (ReceiverSim, BusSim) add what their greeting and log lines mean.
class SimProcess
{
public:
    static constexpr int DefaultWait = 10000;

    SimProcess() = default;
    virtual ~SimProcess() = default;
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }
    // Why a start or a wait failed, for QVERIFY2.
    QString errorText() const { return m_errorText; }

    // SIGKILL, and waits for the exit.
    void kill();
    // SIGTERM, and waits for the exit.
    bool terminate(int msecs = DefaultWait);
    // Waits for the simulator to end by itself.
    bool waitForFinished(int msecs = DefaultWait);

protected:
    // Starts program and reads its first stdout line into greeting; false
    // (with errorText) when it does not start or stays silent.
    bool startProcess(const QString &program, const QStringList &arguments, int msecs,
                      QByteArray *greeting);
    void collectLog();
    // Waits until one of lines stands in the log at index from or later;
    // returns which one (and where through foundAt), or -1 at the deadline.
    int waitForLines(const QStringList &lines, int from, int msecs, int *foundAt);
    // Writes one control line; false when it cannot be delivered in time.
    bool writeLine(const QString &line, int msecs);

    QProcess m_process;
    QString m_errorText;
    QStringList m_log;
    int m_matched = 0;   // waits for log lines look after this index

private:
    QByteArray m_partial;
};

} // namespace testsupport
