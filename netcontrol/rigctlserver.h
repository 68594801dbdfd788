#pragma once

#include "netcontrol/rigctlhost.h"
#include "netcontrol/rigctllistener.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QThread;

namespace rigctl {

// Where the control port listens, from the two settings: the port text
// (a whole number 1..65535; empty or 0 leaves the port off) and the address
// text (empty: the loopback address 127.0.0.1; "localhost" likewise;
// otherwise a literal IPv4 or IPv6 address). error says why text that is
// neither was refused, naming the keys portKey and addressKey; the port then
// stays off. The browser page's port is read by the same rule.
struct ListenSettings
{
    bool enabled = false;
    QHostAddress address;
    quint16 port = 0;
    QString error;
};
ListenSettings listenSettings(const QString &portText, const QString &addressText,
                              const QString &portKey = QStringLiteral("RIGCTL_PORT"),
                              const QString &addressKey = QStringLiteral("RIGCTL_ADDRESS"));

} // namespace rigctl

// The network control port. Its clients are served on a thread of its own
// (RigctlListener), so that they are answered at once even while the
// program waits for the receiver: the program's frequency command blocks
// its thread, window events included. The clients read the state the host
// last published through hostChanged(), which the host calls whenever its
// frequency, its scan or its link changes. A frequency command comes to the
// host's thread as a queued call and is tuned with setFrequencyHz() (or
// refused when a scan began meanwhile); its reply goes out when that has
// returned. Nothing here reaches anything but the host.
// All functions are called on the host's thread.
class RigctlServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxClients = RigctlListener::MaxClients;

    explicit RigctlServer(RigctlHost &host, QObject *parent = nullptr);
    ~RigctlServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    // Stops listening and drops every client; no frequency command runs after it.
    void close();
    bool isListening() const { return m_listening; }
    QHostAddress serverAddress() const { return m_address; }
    quint16 serverPort() const { return m_port; }
    QString errorString() const { return m_error; }

    // Publishes the host's state to the clients.
    void hostChanged();

    int clientCount() const;
    // What all clients hold: replies not yet sent, lines not yet run.
    qint64 bufferedBytes() const;

private:
    void tune(qint64 hz);
    void setMode(const QByteArray &mode);

    RigctlHost &m_host;
    QThread *m_thread;
    RigctlListener *m_listener;
    bool m_listening = false;
    bool m_closed = false;
    QHostAddress m_address;
    quint16 m_port = 0;
    QString m_error;
};
