/*
 * Sets up a full disk for tests. enterPrivateMountNamespace() unshares a mount namespace, adding a
 * user namespace that maps the caller to root when it is not root. It then makes / private and
 * records any failure in a process-wide text. FullFileSystem::mount() puts a small tmpfs on its
 * temporary directory and, when that fails, adds the recorded problem to the reason. fill() writes
 * blocks until ENOSPC, and the destructor detaches the mount.
 */
#include "tests/support/fullfilesystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

namespace {

const char *const FillerName = "filler";

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as a failure, not only a negative return.
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// Holds the outcome of the last namespace attempt; before any attempt it says none was made, so
// mount() can report that.
QString &namespaceProblem()
{
    static QString problem = QStringLiteral("enterPrivateMountNamespace() was not called");
    return problem;
}

} // namespace

QString enterPrivateMountNamespace()
{
    QString &problem = namespaceProblem();
    problem.clear();
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            problem = systemError("unshare(CLONE_NEWNS)");
    } else {
        // The ids are read before unshare, because after CLONE_NEWUSER they show as overflow ids
        // until the maps are written.
        const QByteArray uid = QByteArray::number(::geteuid());
        const QByteArray gid = QByteArray::number(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            problem = systemError("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        else if (!writeProcFile("/proc/self/setgroups", "deny")
                 || !writeProcFile("/proc/self/uid_map", "0 " + uid + " 1")
                 || !writeProcFile("/proc/self/gid_map", "0 " + gid + " 1"))
            problem = systemError("mapping the user into the new user namespace");
    }
    // Mounts made here must not travel back to the parent namespace.
    if (problem.isEmpty() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        problem = systemError("making / private");
    return problem;
}

FullFileSystem::~FullFileSystem()
{
    // MNT_DETACH unmounts even with files still open, and it runs in the body, before the member
    // QTemporaryDir removes the directory.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool FullFileSystem::mount(QString *why, int kilobytes)
{
    if (!m_dir.isValid()) {
        *why = QStringLiteral("no temporary directory");
        return false;
    }
    // With the default of 64 the options read "size=64k,mode=0700".
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
        != 0) {
        *why = QStringLiteral("cannot mount a small tmpfs for a full disk (%1; %2); run as root, "
                              "or where unprivileged user namespaces are allowed")
                   .arg(systemError("mount"), namespaceProblem().isEmpty()
                                                  ? QStringLiteral("own mount namespace")
                                                  : namespaceProblem());
        return false;
    }
    m_mounted = true;
    return true;
}

bool FullFileSystem::fill(QString *error)
{
    const int fd = ::open(QFile::encodeName(path(QLatin1String(FillerName))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = systemError("filler");
        return false;
    }
    const QByteArray block(4096, 'x');
    for (;;) {
        if (::write(fd, block.constData(), size_t(block.size())) < 0) {
            // errno is saved because close() may change it; ENOSPC is the expected end, and any
            // other error is reported with the saved value restored.
            const int failure = errno;
            ::close(fd);
            if (failure == ENOSPC)
                return true;
            errno = failure;
            *error = systemError("filling the file system");
            return false;
        }
    }
}

QStringList FullFileSystem::entries() const
{
    QStringList names = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QLatin1String(FillerName));
    return names;
}

} // namespace testsupport
