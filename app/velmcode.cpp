#include "app/velmcode.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The seam through which tests give the program a directory of their own.
QString &programDirectoryOverride()
{
    static QString dir;
    return dir;
}

} // namespace

QString programDirectory()
{
    const QString &dir = programDirectoryOverride();
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

void setProgramDirectory(const QString &dir)
{
    programDirectoryOverride() = dir;
}

QString programFilePath(const QString &dir, const QString &fileName)
{
    // The root "/" already ends in the separator: no doubled "//".
    return dir.endsWith(u'/') ? dir + fileName : dir + u'/' + fileName;
}

void WAIT_TIME(float seconds)
{
    if (!(seconds > 0.0f))
        return;
    // Capped far beyond any dwell so that the nanosecond count cannot overflow.
    const double nanoseconds = std::min(std::ceil(double(seconds) * 1e9), 1e18);
    const QDeadlineTimer deadline(std::chrono::nanoseconds(qint64(nanoseconds)),
                                  Qt::PreciseTimer);

    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });

    // A timer may fire a little early on its millisecond grid; the loop
    // waits again for whatever the monotonic deadline still has left.
    while (!deadline.hasExpired()) {
        const qint64 remainingNs = deadline.remainingTimeNSecs();
        const qint64 remainingMs = std::min<qint64>((remainingNs + 999999) / 1000000, INT_MAX);
        timedOut = false;
        timer.start(std::chrono::milliseconds(remainingMs));
        loop.exec();
        // Woken by something other than the timer: the application is
        // quitting (exit() ends every running event loop), so stop waiting.
        if (!timedOut)
            return;
    }
}
