#pragma once

#include <QDir>
#include <QFile>

#include <ctime>

// What the fault tests measure of their own process: CPU time (to tell a
// wait from a spin), resident memory and open descriptors (to tell a
// bounded buffer from a growing one), read from the kernel as they are now.
namespace faults {

inline double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// VmRSS of /proc/self/status, in KiB; -1 when it cannot be read.
inline qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

inline int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System
                                                               | QDir::Files | QDir::Dirs).size());
}

} // namespace faults
