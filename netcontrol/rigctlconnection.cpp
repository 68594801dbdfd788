#include "netcontrol/rigctlconnection.h"

#include <QTcpSocket>

RigctlConnection::RigctlConnection(QTcpSocket *socket, RigctlHost &host, QObject *parent)
    : QObject(parent), m_socket(socket), m_session(host)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(SocketReadBuffer);
    connect(m_socket, &QTcpSocket::readyRead, this, &RigctlConnection::serve);
    connect(m_socket, &QTcpSocket::disconnected, this, &RigctlConnection::finish);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &RigctlConnection::finish);
    // Bytes that arrived with the connection do not raise readyRead again.
    if (m_socket->bytesAvailable() > 0)
        scheduleServe();
}

RigctlConnection::~RigctlConnection() = default;

qint64 RigctlConnection::bufferedBytes() const
{
    return m_session.bufferedBytes() + m_socket->bytesAvailable() + m_socket->bytesToWrite();
}

void RigctlConnection::drop()
{
    m_socket->abort();
    finish();
}

void RigctlConnection::scheduleServe()
{
    if (m_scheduled || m_finished)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &RigctlConnection::serve, Qt::QueuedConnection);
}

void RigctlConnection::serve()
{
    m_scheduled = false;
    // A readyRead delivered by event processing inside a running command
    // waits: the bytes stay in the socket and are taken after the command.
    if (m_serving || m_finished)
        return;
    m_serving = true;

    // One pass: everything received so far, with at most one frequency
    // command; a second one waits for the next pass of the event loop.
    char chunk[ReadChunk];
    bool tuned = false;
    bool sent = true;
    bool more = false;
    for (;;) {
        while (!m_session.hasLine() && !m_session.isClosed() && m_socket->bytesAvailable() > 0) {
            const qint64 read = m_socket->read(chunk, sizeof chunk);
            if (read <= 0)
                break;
            m_session.receive(QByteArrayView(chunk, read));
        }
        if (!m_session.hasLine())
            break;
        const QList<QByteArray> replies = m_session.run(!tuned);
        tuned = tuned || m_session.tuned();
        for (const QByteArray &reply : replies) {
            if (!send(reply)) {
                sent = false;
                break;
            }
        }
        if (!sent || m_session.isClosed())
            break;
        if (m_session.hasLine()) {
            more = true;
            break;
        }
    }
    m_serving = false;

    if (m_finished) {
        deleteLater();   // it ended while a command ran
    } else if (!sent) {
        drop();
    } else if (m_session.isClosed()) {
        m_socket->disconnectFromHost();
    } else if (more || m_socket->bytesAvailable() > 0) {
        scheduleServe();
    }
}

bool RigctlConnection::send(const QByteArray &reply)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_socket->bytesToWrite() + reply.size() > MaxPendingOutput)
        return false;
    if (m_socket->write(reply) != reply.size())
        return false;
    // Out now rather than on the next pass of the event loop: one system
    // write per reply, and no wait behind the commands still to run.
    m_socket->flush();
    return true;
}

void RigctlConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
    if (!m_serving)
        deleteLater();
}
