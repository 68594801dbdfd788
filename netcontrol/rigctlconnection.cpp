/*
 * Serves one control-port client over a raw socket descriptor, driven by two QSocketNotifiers: the
 * readable one calls serve(), which reads at most one chunk into the session and then runs its
 * lines, and the writable one calls flushOutput(). Replies go through send(), which queues them in
 * m_output and writes whatever the kernel takes. A pending frequency or mode command stops reading
 * and goes to the listener, whose later call to finishTune() resumes runLines(). Ending goes
 * through endWhenFlushed() and then finish(), which closes the descriptor, emits finished() and
 * schedules deletion.
 */
#include "netcontrol/rigctlconnection.h"

#include "netcontrol/rigctllistener.h"

#include <QSocketNotifier>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

RigctlConnection::RigctlConnection(qintptr descriptor, RigctlListener &listener, QObject *parent)
    : QObject(parent),
      m_fd(int(descriptor)),
      m_listener(listener),
      m_session([this] { return m_listener.receiverState(); }),
      m_readable(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
      m_writable(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
{
    // An idle socket is nearly always writable, so leaving this notifier on would call
    // flushOutput() over and over; it is enabled only when a write would block.
    m_writable->setEnabled(false);
    connect(m_readable, &QSocketNotifier::activated, this, &RigctlConnection::serve);
    connect(m_writable, &QSocketNotifier::activated, this, &RigctlConnection::flushOutput);
}

RigctlConnection::~RigctlConnection()
{
    // finish() sets m_fd to -1 after closing, so only a descriptor that finish() never reached is
    // closed here.
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 RigctlConnection::bufferedBytes() const
{
    return m_output.size() + m_session.bufferedBytes();
}

void RigctlConnection::drop()
{
    finish();
}

// The socket is readable: one chunk at most per pass, so that one client
// that sends without pause cannot keep the others waiting.
void RigctlConnection::serve()
{
    if (m_finished || m_session.isWaiting())
        return;
    // Reads only when no complete line waits, so the session never holds more than one chunk of
    // lines; after end of input, no more recv() calls are made.
    if (!m_session.hasLine() && !m_session.isClosed() && !m_inputEnded) {
        char chunk[ReadChunk];
        ssize_t got;
        do {
            got = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
        if (got > 0) {
            m_session.receive(QByteArrayView(chunk, got));
        } else if (got == 0) {
            // recv() returning 0 means the client shut its sending side; the lines already
            // received are still run, and the connection ends only once they are answered.
            m_inputEnded = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            drop();
            return;
        }
    }
    runLines();
}

void RigctlConnection::runLines()
{
    if (m_finished)
        return;
    const QList<QByteArray> replies = m_session.run();
    for (const QByteArray &reply : replies) {
        if (!send(reply)) {
            drop();
            return;
        }
    }
    if (m_session.isClosed()) {
        endWhenFlushed();
    } else if (const auto hz = m_session.pendingTune()) {
        // The client's next bytes, and its end of input, wait in the kernel.
        m_readable->setEnabled(false);
        m_listener.requestTune(this, *hz);
    } else if (const auto mode = m_session.pendingMode()) {
        m_readable->setEnabled(false);
        m_listener.requestMode(this, *mode);
    } else if (m_inputEnded) {
        endWhenFlushed();
    } else {
        m_readable->setEnabled(true);
    }
}

void RigctlConnection::finishTune(rigctl::TuneResult result)
{
    if (m_finished)
        return;
    if (!send(m_session.finishTune(result))) {
        drop();
        return;
    }
    runLines();
}

bool RigctlConnection::send(const QByteArray &reply)
{
    // For example, 64000 bytes queued plus a 2000-byte reply is 66000, which is above 65536, so
    // this returns false and the caller drops the client.
    if (m_finished || m_output.size() + reply.size() > MaxPendingOutput)
        return false;
    m_output += reply;
    flushOutput();
    // flushOutput() may drop the connection on a socket error, so the result reflects that.
    return !m_finished;
}

void RigctlConnection::flushOutput()
{
    while (!m_output.isEmpty() && !m_finished) {
        const ssize_t sent = ::send(m_fd, m_output.constData(), size_t(m_output.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            m_output.remove(0, sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writable->setEnabled(true);
            return;
        } else {
            drop();
            return;
        }
    }
    if (m_finished)
        return;
    m_writable->setEnabled(false);
    // m_ending is set by endWhenFlushed(); the connection closes here once the last queued byte is
    // sent.
    if (m_ending)
        finish();
}

void RigctlConnection::endWhenFlushed()
{
    m_ending = true;
    m_readable->setEnabled(false);
    if (m_output.isEmpty())
        finish();
}

void RigctlConnection::finish()
{
    // The guard ensures finished() is emitted once, even when drop() follows an earlier finish.
    if (m_finished)
        return;
    m_finished = true;
    m_readable->setEnabled(false);
    m_writable->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    emit finished();
    deleteLater();
}
