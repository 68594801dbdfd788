/*
 * Runs a private Xvfb server on a free display and drives it through xdotool, each call a fresh
 * process with DISPLAY set to that server. start must succeed before anything else, since it fixes
 * m_display, which every xdotool, wait, click, typing and key call uses. The window waits poll
 * xdotool search with an anchored, escaped title, so only an exact title match counts.
 */
#include "desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

Desktop::~Desktop()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        // Only a server still running is asked to stop, with up to 3 s to exit.
        m_xvfb.terminate();
        m_xvfb.waitForFinished(3000);
    }
}

bool Desktop::start(QString *error)
{
    // A display number of our own: skip numbers whose lock file exists.
    int number = 90 + int(QCoreApplication::applicationPid() % 300);
    // The search starts at 90 plus the pid modulo 300. For pid 12345 that is 135, and if
    // /tmp/.X135-lock exists, 136 is tried next.
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    m_display = QStringLiteral(":%1").arg(number);
    m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -nolisten tcp keeps the server off the network, and -noreset keeps it from resetting when
    // its last client disconnects.
    m_xvfb.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1024x768x24"), QStringLiteral("-noreset"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_xvfb.waitForStarted(5000)) {
        *error = QStringLiteral("Xvfb did not start: ") + m_xvfb.errorString();
        return false;
    }
    // The server is ready once a client can connect.
    QDeadlineTimer deadline(10000);
    // xdpyinfo exits with 0 only once it could connect. The loop retries every 50 ms for 10 s and
    // stops early when Xvfb has exited.
    while (!deadline.hasExpired()) {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("xdpyinfo"), {});
        probe.waitForFinished(5000);
        if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return true;
        if (m_xvfb.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    *error = QStringLiteral("Xvfb on %1 did not accept connections").arg(m_display);
    return false;
}

QString Desktop::xdotool(const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(timeoutMs);
    // When the timeout passes, the output read so far is returned. Trimming drops the final
    // newline, so a single window id comes back bare.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString Desktop::waitForWindow(const QString &title, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // The title is escaped and anchored, so "MAREND" matches only a window titled exactly
        // that, not "MAREND V7712".
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"),
                                     QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
        if (!ids.isEmpty())
            return ids.split(QLatin1Char('\n')).first();
        QThread::msleep(100);
    }
    return QString();
}

bool Desktop::waitForWindowGone(const QString &title, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"),
                                     QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
        // Returns true on the first poll with no visible match, so a window that never appeared
        // also counts as gone.
        if (ids.isEmpty())
            return true;
        QThread::msleep(100);
    }
    return false;
}

void Desktop::click(const QString &window, int x, int y, int button)
{
    // Coordinates are relative to the window. Button 1 is a left click and 3 a right one, as the
    // tests use them.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
             QString::number(y), QStringLiteral("click"), QString::number(button)});
}

void Desktop::type(const QString &text)
{
    // 40 ms pass between key strokes.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

void Desktop::key(const QString &keys)
{
    xdotool({QStringLiteral("key"), keys});
}
