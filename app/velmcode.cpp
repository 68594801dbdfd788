#include "app/velmcode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
    QElapsedTimer clock;
    clock.start();
    // Capped far beyond any dwell so that the nanosecond count cannot overflow.
    const qint64 waitNs = qint64(std::min(std::ceil(double(seconds) * 1e9), 1e18));

    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });

    // The timer counts whole milliseconds; the monotonic clock decides when
    // the wait is over.
    for (qint64 remainingNs = waitNs; remainingNs > 0; remainingNs = waitNs - clock.nsecsElapsed()) {
        const qint64 remainingMs = std::min<qint64>((remainingNs + 999999) / 1000000, INT_MAX);
        timedOut = false;
        timer.start(std::chrono::milliseconds(remainingMs));
        loop.exec();
        // Woken by something other than the timer: the application is
        // quitting (exit() ends every event loop and keeps new ones from
        // running), so waiting on would only spin.
        if (!timedOut)
            return;
    }
}
