#include "netcontrol/rigctlserver.h"

#include "netcontrol/rigctlconnection.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace rigctl {

ListenSettings listenSettings(const QString &portText, const QString &addressText)
{
    ListenSettings settings;
    const QString port = portText.trimmed();
    if (port.isEmpty())
        return settings;
    bool ok = false;
    const uint number = port.toUInt(&ok);
    if (!ok || number > 65535) {
        settings.error = QStringLiteral("RIGCTL_PORT \"%1\" is not a port number (1 to 65535)").arg(port);
        return settings;
    }
    if (number == 0)
        return settings;

    const QString address = addressText.trimmed();
    if (address.isEmpty() || address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        settings.address = QHostAddress(QHostAddress::LocalHost);
    } else if (!settings.address.setAddress(address)) {
        settings.error = QStringLiteral("RIGCTL_ADDRESS \"%1\" is not an IP address").arg(address);
        return settings;
    }
    settings.port = quint16(number);
    settings.enabled = true;
    return settings;
}

} // namespace rigctl

RigctlServer::RigctlServer(RigctlHost &host, QObject *parent)
    : QObject(parent), m_host(host), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &RigctlServer::acceptClients);
}

RigctlServer::~RigctlServer() = default;

bool RigctlServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

void RigctlServer::close()
{
    m_server->close();
    const QList<RigctlConnection *> connections = m_connections;
    for (RigctlConnection *connection : connections)
        connection->drop();
}

bool RigctlServer::isListening() const { return m_server->isListening(); }
QHostAddress RigctlServer::serverAddress() const { return m_server->serverAddress(); }
quint16 RigctlServer::serverPort() const { return m_server->serverPort(); }
QString RigctlServer::errorString() const { return m_server->errorString(); }

qint64 RigctlServer::bufferedBytes() const
{
    qint64 total = 0;
    for (const RigctlConnection *connection : m_connections)
        total += connection->bufferedBytes();
    return total;
}

void RigctlServer::acceptClients()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= MaxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new RigctlConnection(socket, m_host, this);
        m_connections.append(connection);
        connect(connection, &RigctlConnection::finished, this,
                [this, connection] { m_connections.removeOne(connection); });
    }
}
