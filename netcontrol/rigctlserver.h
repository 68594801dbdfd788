#pragma once

#include "netcontrol/rigctlprotocol.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class RigctlConnection;

namespace rigctl {

// Where the control port listens, from the two settings: the port text
// (a whole number 1..65535; empty or 0 leaves the port off) and the address
// text (empty: the loopback address 127.0.0.1; "localhost" likewise;
// otherwise a literal IPv4 or IPv6 address). error says why text that is
// neither was refused; the port then stays off.
struct ListenSettings
{
    bool enabled = false;
    QHostAddress address;
    quint16 port = 0;
    QString error;
};
ListenSettings listenSettings(const QString &portText, const QString &addressText);

} // namespace rigctl

// The network control port: a TCP listener on the thread of its host (the
// GUI thread) that gives every client its own RigctlConnection over the one
// host. At most MaxClients clients at once; one more is closed as soon as
// it is accepted. Nothing here reaches anything but the host.
class RigctlServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxClients = 32;

    explicit RigctlServer(RigctlHost &host, QObject *parent = nullptr);
    ~RigctlServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    // Stops listening and drops every client.
    void close();
    bool isListening() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;
    QString errorString() const;

    int clientCount() const { return int(m_connections.size()); }
    // What all clients hold: bytes received and not yet run, replies not yet sent.
    qint64 bufferedBytes() const;

private:
    void acceptClients();

    RigctlHost &m_host;
    QTcpServer *m_server;
    QList<RigctlConnection *> m_connections;
};
