#pragma once

#include "netcontrol/rigctlprotocol.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>

class RigctlConnection;

// The control port's side on its own thread: accepts clients (at most
// MaxClients; one more is closed at once), serves them all from there and
// holds what they may read: the program's last published ReceiverState.
// Frequency commands go out one at a time through tuneRequested(); while
// one waits for finishTune(), the state every session reads says "tuning",
// so another frequency command is answered Busy at once instead of queueing.
// setHostState() and receiverState() may be called from any thread; all
// else runs on the listener's thread.
class RigctlListener : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int MaxClients = 32;

    explicit RigctlListener(QObject *parent = nullptr);
    ~RigctlListener() override;

    void setHostState(const rigctl::ReceiverState &state);
    rigctl::ReceiverState receiverState() const;

    // Hands client's frequency command to the program.
    void requestTune(RigctlConnection *client, qint64 hz);
    // A set_mode, the same way; finishTune() answers it.
    void requestMode(RigctlConnection *client, const QByteArray &mode);
    // The program's answer to the frequency command of requestTune().
    void finishTune(rigctl::TuneResult result);

    // Stops listening and drops every client.
    void shutDown();
    int clientCount() const { return int(m_connections.size()); }
    qint64 bufferedBytes() const;

signals:
    void tuneRequested(qint64 hz);
    void modeRequested(const QByteArray &mode);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    mutable QMutex m_mutex;
    rigctl::ReceiverState m_hostState;
    bool m_tuneInFlight = false;
    QPointer<RigctlConnection> m_tuningClient;
    QList<RigctlConnection *> m_connections;
};
