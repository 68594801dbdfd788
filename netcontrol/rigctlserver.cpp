/*
 * Turns the port and address setting texts into a listen address, and runs the control port's
 * listener on a thread of its own while frequency and mode commands run on the host's thread. Each
 * call from the host into the listener is a blocking queued invocation, so its results are written
 * before the call returns. The listener's requests arrive as queued signals, run tune() or
 * setMode(), and post their outcome back with finishTune(). hostChanged() pushes the host's state
 * to the listener, including after every command. After close(), commands are refused until a
 * listen succeeds.
 */
#include "netcontrol/rigctlserver.h"

#include <QThread>
#include <QTimer>

namespace rigctl {

// Surrounding blanks are trimmed. " 4532 " gives port 4532, "70000" or "abc" gives an error, and
// "0" or "" leaves the port off with no error.
ListenSettings listenSettings(const QString &portText, const QString &addressText, const QString &portKey,
                              const QString &addressKey)
{
    ListenSettings settings;
    const QString port = portText.trimmed();
    if (port.isEmpty())
        return settings;
    bool ok = false;
    const uint number = port.toUInt(&ok);
    if (!ok || number > 65535) {
        settings.error = QStringLiteral("%1 \"%2\" is not a port number (1 to 65535)").arg(portKey, port);
        return settings;
    }
    if (number == 0)
        return settings;

    const QString address = addressText.trimmed();
    // setAddress() takes only literal addresses, so "localhost" is the one host name accepted.
    if (address.isEmpty() || address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        settings.address = QHostAddress(QHostAddress::LocalHost);
    } else if (!settings.address.setAddress(address)) {
        settings.error = QStringLiteral("%1 \"%2\" is not an IP address").arg(addressKey, address);
        return settings;
    }
    // enabled is set only once both texts have passed, so every early return leaves the port off.
    settings.port = quint16(number);
    settings.enabled = true;
    return settings;
}

} // namespace rigctl

// The listener has no parent so that it can move to the thread; it is deleted when the thread
// finishes. hostChanged() runs before start so that the first clients see real state.
RigctlServer::RigctlServer(RigctlHost &host, QObject *parent)
    : QObject(parent), m_host(host), m_thread(new QThread(this)), m_listener(new RigctlListener)
{
    m_thread->setObjectName(QStringLiteral("rigctl"));
    m_listener->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_listener, &QObject::deleteLater);
    connect(m_listener, &RigctlListener::tuneRequested, this, &RigctlServer::tune, Qt::QueuedConnection);
    connect(m_listener, &RigctlListener::modeRequested, this, &RigctlServer::setMode, Qt::QueuedConnection);
    hostChanged();
    m_thread->start();
}

RigctlServer::~RigctlServer()
{
    // Clients are dropped while the listener's thread still runs its event loop, before the thread
    // is stopped.
    close();
    m_thread->quit();
    m_thread->wait();
}

bool RigctlServer::listen(const QHostAddress &address, quint16 port)
{
    RigctlListener *listener = m_listener;
    // This blocks until the lambda has run on the listener's thread, so it must not be called from
    // that thread. The lambda writes the members captured by reference.
    QMetaObject::invokeMethod(
        m_listener,
        [&] {
            m_listening = listener->listen(address, port);
            m_address = listener->serverAddress();
            m_port = listener->serverPort();
            m_error = listener->errorString();
        },
        Qt::BlockingQueuedConnection);
    // A failed listen leaves m_closed as it was, so commands stay refused after a close().
    if (m_listening)
        m_closed = false;
    return m_listening;
}

void RigctlServer::close()
{
    // Set before the shutdown, so a command already queued to tune() or setMode() is answered
    // Refused.
    m_closed = true;
    m_listening = false;
    RigctlListener *listener = m_listener;
    QMetaObject::invokeMethod(m_listener, [listener] { listener->shutDown(); }, Qt::BlockingQueuedConnection);
}

void RigctlServer::hostChanged()
{
    m_listener->setHostState(m_host.receiverState());
}

int RigctlServer::clientCount() const
{
    int count = 0;
    RigctlListener *listener = m_listener;
    QMetaObject::invokeMethod(m_listener, [&] { count = listener->clientCount(); }, Qt::BlockingQueuedConnection);
    return count;
}

qint64 RigctlServer::bufferedBytes() const
{
    qint64 total = 0;
    RigctlListener *listener = m_listener;
    QMetaObject::invokeMethod(m_listener, [&] { total = listener->bufferedBytes(); }, Qt::BlockingQueuedConnection);
    return total;
}

// On the host's thread, between window events: the same frequency command as
// a typed one. The answer always goes back, so that the listener takes the
// next frequency command again.
void RigctlServer::tune(qint64 hz)
{
    // A receiver reached through a thread of its own lets events through
    // while the window waits for it: a request that arrives then waits for
    // that command to end.
    if (!m_closed && m_host.receiverState().tuning) {
        // Retried every 20 ms until the host's own command ends. Once closed, the command is
        // refused at once instead.
        QTimer::singleShot(20, this, [this, hz] { tune(hz); });
        return;
    }
    rigctl::TuneResult result = rigctl::TuneResult::Refused;
    if (!m_closed && !m_host.receiverState().scanning) {
        switch (m_host.setFrequencyHz(hz)) {
        case RigctlHost::Acknowledged: result = rigctl::TuneResult::Acknowledged; break;
        case RigctlHost::ReceiverError: result = rigctl::TuneResult::ReceiverError; break;
        // Any other host result counts as no answer.
        default: result = rigctl::TuneResult::NoAnswer; break;
        }
    }
    // The state is published before finishTune() is queued, so the commands run after the reply
    // see the new frequency.
    hostChanged();
    RigctlListener *listener = m_listener;
    QMetaObject::invokeMethod(m_listener, [listener, result] { listener->finishTune(result); }, Qt::QueuedConnection);
}

// A set_mode, on the host's thread like a frequency command; its answer
// always goes back.
void RigctlServer::setMode(const QByteArray &mode)
{
    if (!m_closed && m_host.receiverState().tuning) {
        QTimer::singleShot(20, this, [this, mode] { setMode(mode); });
        return;
    }
    rigctl::TuneResult result = rigctl::TuneResult::Refused;
    if (!m_closed) {
        switch (m_host.setModeName(mode)) {
        case RigctlHost::Acknowledged: result = rigctl::TuneResult::Acknowledged; break;
        case RigctlHost::ReceiverError: result = rigctl::TuneResult::ReceiverError; break;
        // Unlike tune(), this does not check for a running scan.
        case RigctlHost::UnknownMode: result = rigctl::TuneResult::Invalid; break;
        default: result = rigctl::TuneResult::NoAnswer; break;
        }
    }
    hostChanged();
    RigctlListener *listener = m_listener;
    QMetaObject::invokeMethod(m_listener, [listener, result] { listener->finishTune(result); }, Qt::QueuedConnection);
}
