#pragma once

#include "netcontrol/rigctlprotocol.h"

#include <QObject>

class QTcpSocket;

// One client of the control port: feeds what the socket receives to its own
// RigctlSession and writes each reply with one write, flushed at once.
// A pass of the event loop runs what has arrived but at most one frequency
// command: each may hold the window for the receiver's answer, so a client
// that sends many cannot keep the operator's input waiting behind all of
// them. Everything else is answered in the same pass, so a client that
// sends its commands and at once closes its sending side (Qt closes the
// socket on the end of input) still gets every answer up to a second
// frequency command.
// Memory stays bounded: the socket buffers at most SocketReadBuffer
// received bytes, the session holds at most one chunk of lines, and a
// client whose unsent replies would pass MaxPendingOutput (one that does
// not read) is dropped. The connection ends on "q", on the client's close,
// on a socket error or on drop(); it then emits finished() once and
// deletes itself (never while one of its commands is running).
class RigctlConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 ReadChunk = 4096;
    static constexpr qint64 SocketReadBuffer = 64 * 1024;
    static constexpr qint64 MaxPendingOutput = 64 * 1024;

    // Takes over the connected socket (it becomes a child of this object).
    RigctlConnection(QTcpSocket *socket, RigctlHost &host, QObject *parent = nullptr);
    ~RigctlConnection() override;

    // Received bytes not yet run plus replies not yet sent.
    qint64 bufferedBytes() const;
    void drop();

signals:
    void finished();

private:
    void serve();
    void scheduleServe();
    bool send(const QByteArray &reply);
    void finish();

    QTcpSocket *m_socket;
    RigctlSession m_session;
    bool m_serving = false;
    bool m_scheduled = false;
    bool m_finished = false;
};
