#pragma once

#include "netcontrol/rigctlprotocol.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;
class RigctlListener;

// One client of the control port, on the listener's thread: feeds what the
// socket receives to its own RigctlSession and sends each reply with one
// write. A frequency command that has to go to the receiver is handed to
// the listener; until its answer comes, nothing more is read from this
// client (the kernel holds what it sends), while every other client is
// served on.
// The socket is a plain descriptor rather than a QTcpSocket: a client that
// sends its commands and at once closes its sending side ("... | nc -N")
// must still get every answer, also those that wait for the receiver, and
// QTcpSocket closes the whole connection as soon as it sees the end of input.
// Memory stays bounded: at most ReadChunk bytes are read at a time and only
// while no line waits, the session holds at most one chunk of lines, and a
// client whose unsent replies would pass MaxPendingOutput (one that does not
// read) is dropped. The connection ends on "q", once the client's input has
// ended and everything is answered, on a socket error or on drop(); it then
// emits finished() once and deletes itself later.
class RigctlConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 ReadChunk = 4096;
    static constexpr qint64 MaxPendingOutput = 64 * 1024;

    // Takes over the connected socket descriptor.
    RigctlConnection(qintptr descriptor, RigctlListener &listener, QObject *parent = nullptr);
    ~RigctlConnection() override;

    // Replies not yet sent plus received lines not yet run.
    qint64 bufferedBytes() const;
    void drop();
    // The answer to the frequency command handed to the listener.
    void finishTune(rigctl::TuneResult result);

signals:
    void finished();

private:
    void serve();
    void runLines();
    bool send(const QByteArray &reply);
    void flushOutput();
    void endWhenFlushed();
    void finish();

    int m_fd;
    RigctlListener &m_listener;
    RigctlSession m_session;
    QSocketNotifier *m_readable;
    QSocketNotifier *m_writable;
    QByteArray m_output;
    bool m_inputEnded = false;
    bool m_ending = false;     // closes once the output is out
    bool m_finished = false;
};
