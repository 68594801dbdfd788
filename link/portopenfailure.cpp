/*
 * Works out why a serial device would not open and words the reason for the operator. diagnose
 * first looks for a live lock holder through "LCK.." files in QSerialPort's lock directories. It
 * then checks with stat and access whether the path exists and may be read and written. Otherwise
 * it matches Qt's error message against the system's error texts. text turns the resulting Failure
 * into one line.
 */
#include "link/portopenfailure.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace portopen {

namespace {

// The directories QSerialPort looks in, in its order.
QStringList lockDirectories()
{
    return {QStringLiteral("/var/lock"),       QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

bool processAlive(qint64 pid)
{
    // Signal 0 only tests the process. EPERM means it exists under another user, so it still
    // counts as alive. A pid of 0 or below would address process groups, so it is rejected first.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    // The file ends in a newline, hence the trim. The result is empty when the file cannot be
    // read.
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

bool systemSays(const QString &message, int error)
{
    // Matches only when Qt's message is exactly the system's text for that error number, in the
    // same locale.
    return message == QString::fromLocal8Bit(std::strerror(error));
}

// The device's group when its members may read and write it (for the hint);
// empty when joining the group would not help.
QString groupThatMayOpen(const QString &devicePath)
{
    struct stat info {};
    if (::stat(QFile::encodeName(devicePath).constData(), &info) != 0)
        return QString();
    // Both group bits are needed; with either missing, joining the group would not grant access,
    // so no hint is given.
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return QString();
    const struct group *group = ::getgrgid(info.st_gid);
    return group ? QString::fromLocal8Bit(group->gr_name) : QString();
}

} // namespace

QString lockFilePath(const QString &devicePath)
{
    // For example, "/dev/ttyUSB0" becomes "LCK..ttyUSB0" and "/dev/serial/by-id/x" becomes
    // "LCK..serial_by-id_x". The first existing file in directory order wins.
    QString name = devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    name.replace(u'/', u'_');
    for (const QString &dir : lockDirectories()) {
        const QString path = dir + QStringLiteral("/LCK..") + name;
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

std::optional<LockHolder> lockHolder(const QString &devicePath)
{
    const QString path = lockFilePath(devicePath);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 4096 bytes are read. The first line is taken as the PID and the second, if present,
    // as the program's name.
    const QList<QByteArray> lines = file.read(4096).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    // A lock of this very process, or one left by a process that is gone, does not count as "in
    // use".
    if (!ok || pid == QCoreApplication::applicationPid() || !processAlive(pid))
        return std::nullopt;
    LockHolder holder;
    holder.pid = pid;
    holder.lockFile = path;
    holder.program = QString::fromLocal8Bit(lines.value(1).trimmed());
    if (holder.program.isEmpty())
        holder.program = processName(pid);
    return holder;
}

Failure diagnose(const QString &devicePath, const QString &qtMessage)
{
    Failure failure;
    failure.device = devicePath;
    failure.detail = qtMessage;
    // A live holder settles the cause before the device itself is examined.
    failure.holder = lockHolder(devicePath);
    if (failure.holder) {
        failure.cause = Cause::InUse;
        return failure;
    }
    const QByteArray path = QFile::encodeName(devicePath);
    struct stat info {};
    // Only a missing path component ends here; other stat failures fall through to the later
    // checks.
    if (::stat(path.constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        failure.cause = Cause::NoSuchDevice;
        return failure;
    }
    if (::access(path.constData(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
        failure.cause = Cause::PermissionDenied;
        failure.deviceGroup = groupThatMayOpen(devicePath);
        return failure;
    }
    // This is the fallback when stat and access raised nothing. A message matching none of these
    // texts leaves the cause as the Failure started.
    if (systemSays(qtMessage, ENOENT) || systemSays(qtMessage, ENODEV) || systemSays(qtMessage, ENXIO))
        failure.cause = Cause::NoSuchDevice;
    else if (systemSays(qtMessage, EACCES) || systemSays(qtMessage, EPERM))
        failure.cause = Cause::PermissionDenied;
    else if (systemSays(qtMessage, EBUSY))
        failure.cause = Cause::InUse;
    else if (systemSays(qtMessage, ENOTTY))
        failure.cause = Cause::NotATerminal;
    return failure;
}

QString text(const Failure &failure)
{
    QString reason;
    switch (failure.cause) {
    case Cause::NoSuchDevice:
        reason = QStringLiteral("no such device");
        break;
    case Cause::PermissionDenied:
        reason = QStringLiteral("permission denied");
        if (!failure.deviceGroup.isEmpty())
            reason += QStringLiteral("; add your user to the group %1 and log in again")
                          .arg(failure.deviceGroup);
        break;
    case Cause::InUse:
        // InUse found through EBUSY has no holder, so the text names no program.
        if (!failure.holder) {
            reason = QStringLiteral("in use by another program");
            break;
        }
        reason = QStringLiteral("in use by %1 (PID %2, lock file %3)")
                     .arg(failure.holder->program.isEmpty() ? QStringLiteral("another program")
                                                             : failure.holder->program)
                     .arg(failure.holder->pid)
                     .arg(failure.holder->lockFile);
        break;
    case Cause::NotATerminal:
        reason = QStringLiteral("not a serial device");
        break;
    case Cause::Other:
        reason = failure.detail.isEmpty() ? QStringLiteral("unknown error") : failure.detail;
        break;
    }
    // For example: "cannot open /dev/ttyUSB0: permission denied; add your user to the group
    // dialout and log in again".
    return QStringLiteral("cannot open %1: %2").arg(failure.device, reason);
}

} // namespace portopen
