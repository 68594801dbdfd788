#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Why a serial device could not be opened, in words an operator can act on.
// The program says it on standard error ("MAREND: cannot open /dev/ttyUSB0:
// permission denied; add your user to the group dialout and log in again")
// and as the tooltip of the link-state panel until the port opens.
namespace portopen {

// The process a device's lock file names: QSerialPort's own lock files hold
// the PID, the program name and the host; lock files of older tools (UUCP
// style) only the PID, and the program is then taken from /proc.
struct LockHolder {
    qint64 pid = 0;
    QString program;    // empty when neither the file nor /proc tell
    QString lockFile;
};

// The lock file QSerialPort uses for the device: "LCK.." and the device path
// without "/dev/" ("/" turned into "_"), in the first of the usual lock
// directories that holds such a file (empty when none does).
QString lockFilePath(const QString &devicePath);

// The live process, other than this one, that holds the device's lock file;
// nothing when there is no such file or its process is gone.
std::optional<LockHolder> lockHolder(const QString &devicePath);

// What went wrong, as far as the system tells.
enum class Cause {
    NoSuchDevice,      // ENOENT, ENODEV, ENXIO
    PermissionDenied,  // EACCES, EPERM
    InUse,             // a lock file of a live process, or EBUSY
    NotATerminal,      // ENOTTY
    Other,
};

struct Failure {
    Cause cause = Cause::Other;
    QString device;
    QString detail;                   // the system's own words, for Other
    std::optional<LockHolder> holder; // InUse through a lock file
    QString deviceGroup;              // PermissionDenied: the device's group, when its
                                      // members may read and write it
};

// Looks at the device after a failed open: the lock file first, then what
// the system says about the device itself (without opening it again).
// qtMessage is QSerialPort's error text, used when nothing else explains.
Failure diagnose(const QString &devicePath, const QString &qtMessage);

// "cannot open /dev/ttyUSB0: permission denied; add your user to the group
// dialout and log in again", "cannot open /dev/ttyUSB0: in use by MAREND
// (PID 4242, lock file /run/lock/LCK..ttyUSB0)", ...
QString text(const Failure &failure);

} // namespace portopen
