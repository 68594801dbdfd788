/*
 * Runs rigctld as a child on the loopback address and calls rigctl against it. start() stops any
 * earlier instance, picks a free port once and keeps it in m_port, so a restart listens on the
 * same port, then waits until a TCP connect succeeds. stop() sends SIGTERM and escalates to
 * SIGKILL after 5 s; the destructor calls it. rigctl() runs the client with network model 2 at
 * address() and returns its output lines.
 */
#include "tests/support/rigctld.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

Rigctld::~Rigctld() { stop(); }

quint16 Rigctld::freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose; the probe closes on return, so the port is free only at the
    // moment of the check.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool Rigctld::start(int model, QString *error)
{
    // Stopping first makes a second start() a restart on the same port.
    stop();
    if (m_port == 0)
        m_port = freePort();
    m_process.setProgram(QStringLiteral("rigctld"));
    m_process.setArguments({QStringLiteral("-m"), QString::number(model), QStringLiteral("-T"),
                            QStringLiteral("127.0.0.1"), QStringLiteral("-t"), QString::number(m_port)});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("rigctld does not start: ") + m_process.errorString();
        return false;
    }
    // Ready once it accepts a connection; each try blocks on the socket.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        // Each try waits at most 500 ms; a success drops the probe connection at once.
        if (socket.waitForConnected(500)) {
            socket.disconnectFromHost();
            return true;
        }
        // A daemon that has exited will never listen, so the wait ends early.
        if (m_process.state() == QProcess::NotRunning)
            break;
        // Doubles as a 100 ms pause between tries.
        m_process.waitForFinished(100);   // a pause that also notices an exit
    }
    if (error)
        *error = QStringLiteral("rigctld does not listen on port %1").arg(m_port);
    return false;
}

void Rigctld::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QStringList Rigctld::rigctl(const QStringList &arguments, QString *error) const
{
    QProcess client;
    client.start(QStringLiteral("rigctl"),
                 QStringList{QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"), address()} + arguments);
    // A timeout, a crash and a non-zero exit all fail alike; the error names the arguments and the
    // client's stderr.
    if (!client.waitForFinished(10000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("rigctl %1: %2").arg(arguments.join(u' '),
                                                          QString::fromLocal8Bit(client.readAllStandardError()));
        return {};
    }
    // Empty lines are dropped, so a trailing newline adds no element.
    return QString::fromLocal8Bit(client.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace testsupport
