#include "app/singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QFile>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray RaiseRequest = "raise\n";
const QByteArray RaiseDone = "raised\n";

// The user's runtime directory; without XDG_RUNTIME_DIR (a login without a
// session manager) a directory of the user's own in the temporary folder,
// which nobody else may have made for us.
QString runtimeDirectory()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString dir = QDir::tempPath() + QStringLiteral("/marend-runtime-%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(dir);
    ::mkdir(path.constData(), 0700);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0)
        return QString();
    return dir;
}

} // namespace

SingleInstance::SingleInstance(const QString &identity, QObject *parent) : QObject(parent)
{
    // Short and free of odd characters whatever the paths are: a socket's
    // path has room for about a hundred bytes.
    const QByteArray hash =
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(20);
    const QString dir = runtimeDirectory();
    if (!dir.isEmpty())
        m_base = dir + QStringLiteral("/marend-") + QString::fromLatin1(hash);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_base.isEmpty()) {
        m_error = QStringLiteral("no private runtime directory (XDG_RUNTIME_DIR is not set and %1 "
                                 "is not this user's alone)")
                      .arg(QDir::tempPath() + QStringLiteral("/marend-runtime-%1").arg(::getuid()));
        return Claim::Failed;
    }
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process has gone is stale, however old it is.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            QString host, app;
            m_lock->getLockInfo(&m_runningPid, &host, &app);
            return Claim::Running;
        }
        m_error = QStringLiteral("cannot create the lock file %1").arg(lockPath());
        return Claim::Failed;
    }
    // The lock is ours: a socket left by a copy that crashed can go.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        m_error = QStringLiteral("cannot listen on %1: %2").arg(socketPath(), m_server->errorString());
        return Claim::Failed;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
    return Claim::First;
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == RaiseRequest) {
                emit raiseRequested();
                socket->write(RaiseDone);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::raiseRunning(int timeoutMs)
{
    // The running copy may still be starting: its socket appears a moment
    // after its lock.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(qMin<qint64>(1000, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired()) {
            m_error = socket.errorString();
            return false;
        }
        QThread::msleep(100);
    }
    socket.write(RaiseRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
        m_error = socket.errorString();
        return false;
    }
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("no answer");
            return false;
        }
    }
    return socket.readLine() == RaiseDone;
}
