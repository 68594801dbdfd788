/*
 * Accepts clients up to MaxClients, owns each as a child and forgets it when it emits finished().
 * A frequency or mode request sets m_tuneInFlight under the mutex and remembers the requesting
 * client. finishTune() clears the flag and hands the result back to that client if it still
 * exists.
 */
#include "netcontrol/rigctllistener.h"

#include "netcontrol/rigctlconnection.h"

#include <QMutexLocker>

#include <unistd.h>

RigctlListener::RigctlListener(QObject *parent) : QTcpServer(parent) {}

RigctlListener::~RigctlListener() = default;

void RigctlListener::setHostState(const rigctl::ReceiverState &state)
{
    const QMutexLocker lock(&m_mutex);
    m_hostState = state;
}

rigctl::ReceiverState RigctlListener::receiverState() const
{
    const QMutexLocker lock(&m_mutex);
    rigctl::ReceiverState state = m_hostState;
    // With the in-flight flag ORed in, a second set_freq gets Busy even before the host's
    // published state shows tuning.
    state.tuning = state.tuning || m_tuneInFlight;
    return state;
}

void RigctlListener::requestTune(RigctlConnection *client, qint64 hz)
{
    {
        const QMutexLocker lock(&m_mutex);
        m_tuneInFlight = true;
    }
    m_tuningClient = client;
    emit tuneRequested(hz);
}

void RigctlListener::requestMode(RigctlConnection *client, const QByteArray &mode)
{
    {
        const QMutexLocker lock(&m_mutex);
        m_tuneInFlight = true;
    }
    m_tuningClient = client;
    emit modeRequested(mode);
}

void RigctlListener::finishTune(rigctl::TuneResult result)
{
    {
        const QMutexLocker lock(&m_mutex);
        m_tuneInFlight = false;
    }
    // The client may have gone while its command ran.
    if (RigctlConnection *client = m_tuningClient) {
        // This is cleared before the callback because the client's finishTune() can run further
        // lines and call requestTune() again, which sets a new m_tuningClient.
        m_tuningClient = nullptr;
        client->finishTune(result);
    }
}

void RigctlListener::shutDown()
{
    close();
    // The list is copied because drop() emits finished() synchronously, and its handler removes
    // the connection from m_connections during the loop.
    const QList<RigctlConnection *> connections = m_connections;
    for (RigctlConnection *connection : connections)
        connection->drop();
}

qint64 RigctlListener::bufferedBytes() const
{
    qint64 total = 0;
    for (const RigctlConnection *connection : m_connections)
        total += connection->bufferedBytes();
    return total;
}

void RigctlListener::incomingConnection(qintptr descriptor)
{
    if (m_connections.size() >= MaxClients) {
        ::close(int(descriptor));
        return;
    }
    auto *connection = new RigctlConnection(descriptor, *this, this);
    m_connections.append(connection);
    connect(connection, &RigctlConnection::finished, this,
            [this, connection] { m_connections.removeOne(connection); });
}
