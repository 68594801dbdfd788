#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// Debian's rigctld playing a receiver on a free TCP port of the loopback
// address (Hamlib's dummy model unless told otherwise), for the program's
// network receiver model 2; and rigctl, Hamlib's own client, reaching it as
// another program on the same computer would.
class Rigctld
{
public:
    Rigctld() = default;
    ~Rigctld();
    Rigctld(const Rigctld &) = delete;
    Rigctld &operator=(const Rigctld &) = delete;

    // Starts rigctld on a free port (or on the port it had before, for a
    // restart) and waits until it accepts connections.
    bool start(int model = 1, QString *error = nullptr);
    // Ends it (SIGTERM) and waits.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // rigctl -m 2 -r <address> <arguments>: its standard output lines, or
    // nothing with error set when it fails.
    QStringList rigctl(const QStringList &arguments, QString *error = nullptr) const;

    // A TCP port on the loopback address that nobody listens on just now.
    static quint16 freePort();

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace testsupport
