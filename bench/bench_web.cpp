// bench_web: the browser page of the built program, measured side by side
// in one run. The program (build/app/marend, copied into a folder of its
// own) runs under Xvfb; the pages are WebSocket clients in this process,
// logged in with the session cookie; the rigctl port's client runs on a
// thread of its own, so that this process reads the pages while it waits.
//  1. the built-in receiver on receiver-sim:
//     - page load to the frequency shown, in headless chromium
//       (webpageload.py beside this file);
//     - CPU of the program (all its threads, /proc/PID/task/*/schedstat)
//       over a window with no page and with 32 idle pages; RSS per page;
//     - "F" on the rigctl port (through the control interface): its round
//       trip with no page, 1 page, 32 pages and no page again, and the time
//       to each page from "F" sent and from "RPRT 0" received;
//     - a frequency typed in the window (xdotool) with 1 and 32 pages: from
//       the simulator's getting the command (its log, read through a FIFO)
//       to each page;
//  2. Hamlib's network model 2 to `rigctld -m 1` (through a relay in this
//     process that notes when a reading of the new frequency went to the
//     program), the dummy's frequency moved by `rigctl -m 2 -r ...F`: the
//     time to each page from rigctl's return and from the program's read,
//     with 1 and 32 pages.

#include "bench/portclient.h"
#include "tests/support/rigctld.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int PortRounds = 300;
constexpr int KnobRounds = 30;
constexpr int WindowRounds = 20;
constexpr int PageLoads = 20;
constexpr int ManyPages = 32;
constexpr int IdleWindowMs = 10000;
constexpr int PollMs = 500;
const QByteArray Listener = "bench listener";

QElapsedTimer g_clock;   // one monotonic clock for every thread

double ms(qint64 ns) { return double(ns) / 1e6; }

double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t index = size_t(std::max(0.0, std::ceil(p * double(values.size())) - 1));
    return ms(values[std::min(index, values.size() - 1)]);
}

// Waits in the event loop until done() holds or ms pass; false on timeout.
template<typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// --- The program and its X server -------------------------------------------

class XServer
{
public:
    ~XServer()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    bool start()
    {
        int number = 400 + int(getpid() % 300);
        while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            ++number;
        m_display = QStringLiteral(":%1").arg(number);
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_process.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        m_process.setStandardErrorFile(QProcess::nullDevice());
        return m_process.waitForStarted(10000) && waitUntil([&] {
                   return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
               });
    }
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// A session bus of the bench's own, so that the program meets the bus it
// meets on a desktop (and a test's) and never the operator's.
class SessionBus
{
public:
    ~SessionBus()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    bool start()
    {
        m_process.start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted(10000) || !waitUntil([&] { return m_process.canReadLine(); }))
            return false;
        m_address = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return true;
    }
    QString address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};
SessionBus *g_bus = nullptr;

quint16 freePort() { return testsupport::Rigctld::freePort(); }

class Program
{
public:
    // receiverConf: the per-user [Communication]/[Ports] lines.
    bool start(const QString &display, const QString &receiverConf)
    {
        m_exe = m_dir.filePath(QStringLiteral("marend"));
        if (!QFile::copy(QStringLiteral(MAREND_EXE), m_exe))
            return false;
        QFile::setPermissions(m_exe, QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
        webPort = freePort();
        rigctlPort = freePort();
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("DISPLAY"), display);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        if (g_bus)
            m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), g_bus->address());
        QDir().mkpath(m_dir.filePath(QStringLiteral("config/MAREND")));
        writeFile(QStringLiteral("config/MAREND/MAREND.conf"), receiverConf.toUtf8());
        QProcess password;
        password.setProcessEnvironment(m_env);
        password.start(m_exe, {QStringLiteral("--web-password"), QStringLiteral("listener")});
        password.write(Listener + '\n');
        password.closeWriteChannel();
        if (!password.waitForFinished(30000) || password.exitCode() != 0)
            return false;
        writeFile(QStringLiteral("VELM.INI"),
                  QStringLiteral("[MAREND]\nFRQ=14000\nTIMEOUT=5000\nRIG_POLL_MS=%1\nWEB_PORT=%2\nRIGCTL_PORT=%3\n")
                      .arg(PollMs)
                      .arg(webPort)
                      .arg(rigctlPort)
                      .toUtf8());
        m_process.setProcessEnvironment(m_env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(m_exe, {});
        if (!m_process.waitForStarted(10000))
            return false;
        return waitUntil([&] { return serving(webPort) && serving(rigctlPort); });
    }
    ~Program()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    qint64 pid() const { return m_process.processId(); }

    // CPU time of every thread of the program, in ns.
    qint64 cpuNs() const
    {
        qint64 total = 0;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid()));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
            if (stat.open(QIODevice::ReadOnly))
                total += stat.readAll().split(' ').value(0).toLongLong();
        }
        return total;
    }
    qint64 rssKb() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return 0;
    }

    quint16 webPort = 0;
    quint16 rigctlPort = 0;

private:
    static bool serving(quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(1000);
    }
    void writeFile(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    QTemporaryDir m_dir;
    QString m_exe;
    QProcessEnvironment m_env;
    QProcess m_process;
};

QString origin(quint16 port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

// Logs in through the form as a page does; the session cookie ("name=value").
QByteArray logIn(quint16 port)
{
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(origin(port) + QStringLiteral("/login")));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setRawHeader("Origin", origin(port).toLatin1());
    std::unique_ptr<QNetworkReply> reply(net.post(request, "password=" + QUrl::toPercentEncoding(QString::fromUtf8(Listener))));
    waitUntil([&] { return reply->isFinished(); });
    const QByteArray cookie = reply->rawHeader("Set-Cookie");
    return cookie.left(cookie.indexOf(';'));
}

// --- What the pages receive --------------------------------------------------

// One change under way: the display text every page waits for, and when
// each page saw it. Written by the main thread (the pages), read by the
// thread that makes the changes.
class Arrivals
{
public:
    void expect(double kHz, int pages)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_expected = kHz;
        m_at.assign(size_t(pages), 0);
        m_got = 0;
    }
    void seen(int page, double kHz, qint64 at)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::abs(kHz - m_expected) > 0.004 || size_t(page) >= m_at.size() || m_at[size_t(page)])
            return;
        m_at[size_t(page)] = at;
        if (++m_got == int(m_at.size()))
            m_done.notify_all();
    }
    // Every page's arrival time, or nothing after timeoutMs.
    std::vector<qint64> wait(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_got == int(m_at.size()); }))
            return {};
        return m_at;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    double m_expected = 0;
    std::vector<qint64> m_at;
    int m_got = 0;
};

// The frequency text of a state message, in kHz (NaN if none).
double frequencyOf(const QString &message)
{
    static const QString Key = QStringLiteral("\"frequency\":\"");
    const qsizetype start = message.indexOf(Key);
    if (start < 0)
        return NAN;
    const qsizetype from = start + Key.size();
    bool ok = false;
    const double kHz = message.mid(from, message.indexOf(u'"', from) - from).toDouble(&ok);
    return ok ? kHz : NAN;
}

class Pages
{
public:
    Pages(quint16 port, QByteArray cookie, Arrivals &arrivals)
        : m_port(port), m_cookie(std::move(cookie)), m_arrivals(arrivals)
    {
    }
    // Opens pages until there are count, each with its first state read.
    bool openUpTo(int count)
    {
        while (int(m_sockets.size()) < count) {
            auto socket = std::make_unique<QWebSocket>(origin(m_port));
            const int index = int(m_sockets.size());
            auto greeted = std::make_shared<bool>(false);
            QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(),
                             [this, index, greeted](const QString &message) {
                                 const qint64 at = g_clock.nsecsElapsed();
                                 const double kHz = frequencyOf(message);
                                 if (std::isnan(kHz))
                                     return;
                                 *greeted = true;
                                 m_arrivals.seen(index, kHz, at);
                             });
            QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_port)));
            request.setRawHeader("Cookie", m_cookie);   // the Origin: from the socket's own
            socket->open(request);
            if (!waitUntil([&] { return *greeted; }))
                return false;
            m_sockets.push_back(std::move(socket));
        }
        return true;
    }
    void closeAll()
    {
        for (auto &socket : m_sockets)
            socket->close();
        waitUntil([&] {
            return std::all_of(m_sockets.begin(), m_sockets.end(),
                               [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; });
        });
        m_sockets.clear();
    }
    int count() const { return int(m_sockets.size()); }

private:
    quint16 m_port;
    QByteArray m_cookie;
    Arrivals &m_arrivals;
    std::vector<std::unique_ptr<QWebSocket>> m_sockets;
};

// --- The rigctl port ---------------------------------------------------------

struct Latencies
{
    std::vector<qint64> roundTrip;   // "F" to "RPRT 0" (port rounds only)
    std::vector<qint64> fromStart;   // to each page: from "F" sent / rigctl's return
    std::vector<qint64> fromKnown;   // to each page: from "RPRT 0" / the program's read
    std::vector<qint64> lastPage;    // from the start to the last page of each round
    int failures = 0;
};

// Runs work on a thread of its own while the event loop reads the pages.
void runBeside(const std::function<void()> &work)
{
    std::atomic<bool> finished{false};
    std::thread thread([&] {
        work();
        finished = true;
    });
    waitUntil([&] { return finished.load(); }, 3600 * 1000);
    thread.join();
}

// "F" rounds on the rigctl port, each to its own frequency, each waiting
// until every page has it.
Latencies portRounds(quint16 rigctlPort, Arrivals &arrivals, int pages, int base)
{
    Latencies result;
    runBeside([&] {
        PortClient client;
        if (!client.connectTo(rigctlPort)) {
            result.failures = PortRounds;
            return;
        }
        for (int i = 0; i < PortRounds + 10; ++i) {
            const qint64 hz = 14000000 + qint64(base + i) * 10;
            arrivals.expect(double(hz) / 1000, pages);
            const qint64 sent = g_clock.nsecsElapsed();
            const QByteArray reply = client.ask("F " + QByteArray::number(hz) + '\n');
            const qint64 answered = g_clock.nsecsElapsed();
            const std::vector<qint64> at = arrivals.wait(10000);
            if (reply != "RPRT 0" || (pages && at.empty())) {
                ++result.failures;
                continue;
            }
            if (i >= 10) {
                result.roundTrip.push_back(answered - sent);
                for (qint64 t : at) {
                    result.fromStart.push_back(t - sent);
                    result.fromKnown.push_back(t - answered);
                }
                if (!at.empty())
                    result.lastPage.push_back(*std::max_element(at.begin(), at.end()) - sent);
            }
            // Clients ask far more slowly; the window repaints between.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    return result;
}

// --- A tune typed in the window ---------------------------------------------

// The simulator's log read through a FIFO as it is written: when each
// frequency command reached the receiver, i.e. when the program had taken
// the tuning and sent it.
class SimLog
{
public:
    ~SimLog()
    {
        // A reader still waiting for a writer (no simulator came) is let go.
        const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        if (m_thread.joinable())
            m_thread.join();
    }
    // Makes the FIFO; the reader waits for the simulator to open it.
    bool start(const QString &path)
    {
        m_path = path.toLocal8Bit();
        if (::mkfifo(m_path.constData(), 0600) != 0)
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    // When a command for kHz (the display's text) arrived; 0: not (yet).
    qint64 commandedAt(const QString &kHz)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_at.value(kHz);
    }

private:
    void run()
    {
        FILE *file = std::fopen(m_path.constData(), "r");   // returns once the simulator opened it
        if (!file)
            return;
        char line[512];
        while (std::fgets(line, sizeof line, file)) {
            const qint64 at = g_clock.nsecsElapsed();
            // "FRQ C2 14 15 00 05 00 15000.50 kHz"
            const QList<QByteArray> words = QByteArray(line).trimmed().split(' ');
            if (words.size() >= 2 && words.first() == "FRQ") {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_at.insert(QString::fromLatin1(words.at(words.size() - 2)), at);
            }
        }
        std::fclose(file);
    }

    QByteArray m_path;
    std::thread m_thread;
    std::mutex m_mutex;
    QHash<QString, qint64> m_at;
};

// xdotool on the program's display; false when it fails. Its standard
// output goes to output.
bool xdotool(const QString &display, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// A frequency typed into the window's display and entered, as the operator
// does: from the receiver's getting the command (the program has taken the
// entry) to each page. xdotool's own end is no clock for this: the pages
// have the change before that process has exited.
Latencies windowRounds(const QString &display, SimLog &simLog, Arrivals &arrivals, int pages, int base)
{
    Latencies result;
    runBeside([&] {
        QByteArray window;
        for (int tries = 0; tries < 100 && window.isEmpty(); ++tries) {
            QByteArray found;
            xdotool(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                              QStringLiteral("^MAREND V7712$")},
                    &found);
            window = found.split('\n').value(0);
        }
        for (int i = 0; i < WindowRounds; ++i) {
            const int hundredths = 1410000 + base + i;
            const QString typed = QString::number(double(hundredths) / 100, 'f', 2);
            arrivals.expect(double(hundredths) / 100, pages);
            xdotool(display, {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromLatin1(window),
                              QStringLiteral("98"), QStringLiteral("38"), QStringLiteral("click"), QStringLiteral("1")});
            xdotool(display, {QStringLiteral("key"), QStringLiteral("ctrl+a")});
            xdotool(display, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), typed});
            const bool entered = xdotool(display, {QStringLiteral("key"), QStringLiteral("Return")});
            const std::vector<qint64> at = arrivals.wait(10000);
            const qint64 commanded = simLog.commandedAt(typed);
            if (window.isEmpty() || !entered || at.empty() || !commanded) {
                ++result.failures;
                continue;
            }
            for (qint64 t : at)
                result.fromKnown.push_back(t - commanded);
            result.lastPage.push_back(*std::max_element(at.begin(), at.end()) - commanded);
        }
    });
    return result;
}

// --- The receiver's own knob -------------------------------------------------

// A relay between the program and rigctld that notes when a reply holding
// the awaited frequency (in Hz, as rigctld writes it) went to the program.
class Relay
{
public:
    ~Relay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    bool start(quint16 upstream)
    {
        m_upstream = upstream;
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listen, 4) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    quint16 port() const { return m_port; }
    void await(qint64 hz)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_awaited = QByteArray::number(hz) + '\n';
        m_readAt = 0;
    }
    qint64 readAt()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_readAt;
    }

private:
    void run()
    {
        std::vector<std::pair<int, int>> pairs;   // (program side, rigctld side)
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const auto &pair : pairs) {
                fds.push_back({pair.first, POLLIN, 0});
                fds.push_back({pair.second, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int program = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                const int rig = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(m_upstream);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                const int on = 1;
                ::setsockopt(rig, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                ::setsockopt(program, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                if (program >= 0 && ::connect(rig, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                    pairs.emplace_back(program, rig);
                } else {
                    ::close(program);
                    ::close(rig);
                }
            }
            std::vector<size_t> closed;
            for (size_t i = 0; i < pairs.size(); ++i) {
                const pollfd &fromProgram = fds[1 + 2 * i];
                const pollfd &fromRig = fds[2 + 2 * i];
                bool ok = true;
                if (fromProgram.revents & (POLLIN | POLLHUP | POLLERR))
                    ok = forward(pairs[i].first, pairs[i].second, false);
                if (ok && (fromRig.revents & (POLLIN | POLLHUP | POLLERR)))
                    ok = forward(pairs[i].second, pairs[i].first, true);
                if (!ok)
                    closed.push_back(i);
            }
            for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
                ::close(pairs[*it].first);
                ::close(pairs[*it].second);
                pairs.erase(pairs.begin() + qsizetype(*it));
            }
        }
        for (const auto &pair : pairs) {
            ::close(pair.first);
            ::close(pair.second);
        }
    }
    bool forward(int from, int to, bool toProgram)
    {
        char buffer[4096];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        if (::send(to, buffer, size_t(n), MSG_NOSIGNAL) != n)
            return false;
        if (toProgram) {
            const qint64 at = g_clock.nsecsElapsed();
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_readAt && !m_awaited.isEmpty() && QByteArray(buffer, int(n)).contains(m_awaited))
                m_readAt = at;
        }
        return true;
    }

    int m_listen = -1;
    quint16 m_port = 0;
    quint16 m_upstream = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    QByteArray m_awaited;
    qint64 m_readAt = 0;
};

// The dummy's frequency moved by rigctl, each round at another moment of
// the program's poll period.
Latencies knobRounds(testsupport::Rigctld &rig, Relay &relay, Arrivals &arrivals, int pages, int base)
{
    Latencies result;
    runBeside([&] {
        for (int i = 0; i < KnobRounds; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds((i * 137) % PollMs));
            const qint64 hz = 7000000 + qint64(base + i) * 1000;
            arrivals.expect(double(hz) / 1000, pages);
            relay.await(hz);
            QString error;
            rig.rigctl({QStringLiteral("F"), QString::number(hz)}, &error);
            const qint64 moved = g_clock.nsecsElapsed();
            const std::vector<qint64> at = arrivals.wait(10000);
            const qint64 read = relay.readAt();
            if (!error.isEmpty() || at.empty() || !read) {
                ++result.failures;
                continue;
            }
            for (qint64 t : at) {
                result.fromStart.push_back(t - moved);
                result.fromKnown.push_back(t - read);
            }
            result.lastPage.push_back(*std::max_element(at.begin(), at.end()) - moved);
        }
    });
    return result;
}

// --- Page load in chromium --------------------------------------------------

struct PageLoad
{
    std::vector<qint64> shownNs, loadedNs;
    QString note;
};

PageLoad pageLoad(quint16 port, const QString &expected)
{
    PageLoad result;
    if (!QFile::exists(QStringLiteral("/usr/bin/chromium")) || !QFile::exists(QStringLiteral("/usr/bin/chromedriver"))) {
        result.note = QStringLiteral("chromium or chromedriver missing");
        return result;
    }
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(MAREND_PAGELOAD_SCRIPT), QString::number(port), QString::fromUtf8(Listener), expected,
                  QString::number(PageLoads)});
    waitUntil([&] { return script.state() == QProcess::NotRunning; }, 300000);
    for (const QByteArray &line : script.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 4 && words[0] == "shown_ms") {
            result.shownNs.push_back(qint64(words[1].toDouble() * 1e6));
            result.loadedNs.push_back(qint64(words[3].toDouble() * 1e6));
        }
    }
    if (result.shownNs.empty())
        result.note = QStringLiteral("the browser script failed (exit %1)").arg(script.exitCode());
    return result;
}

// CPU share of a core over the idle window.
double idleCpuPercent(const Program &program)
{
    const qint64 before = program.cpuNs();
    QElapsedTimer wall;
    wall.start();
    waitUntil([] { return false; }, IdleWindowMs);
    return 100.0 * double(program.cpuNs() - before) / double(wall.nsecsElapsed());
}

void printLatencies(const char *what, const Latencies &l, const char *knownWhat)
{
    std::printf("  %-44s p50 %7.2f ms  p99 %7.2f ms\n", what, percentile(l.fromStart, 0.5), percentile(l.fromStart, 0.99));
    std::printf("  %-44s p50 %7.2f ms  p99 %7.2f ms\n", knownWhat, percentile(l.fromKnown, 0.5),
                percentile(l.fromKnown, 0.99));
    if (l.lastPage.size() * 2 <= l.fromStart.size())
        std::printf("  %-44s p50 %7.2f ms  p99 %7.2f ms\n", "  the last page of each change",
                    percentile(l.lastPage, 0.5), percentile(l.lastPage, 0.99));
    if (l.failures)
        std::printf("  (%d rounds failed)\n", l.failures);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_clock.start();
    XServer x;
    if (!x.start()) {
        std::fprintf(stderr, "bench_web: Xvfb does not start\n");
        return 1;
    }
    SessionBus bus;
    if (bus.start())
        g_bus = &bus;

    // 1. The built-in receiver on the simulator.
    QTemporaryDir fifoDir;
    SimLog simLog;
    const QString fifo = fifoDir.filePath(QStringLiteral("sim.log"));
    if (!simLog.start(fifo)) {
        std::fprintf(stderr, "bench_web: cannot make the FIFO %s\n", qPrintable(fifo));
        return 1;
    }
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(MAREND_RECEIVER_SIM), {QStringLiteral("--log"), fifo});
    if (!sim.waitForStarted(5000) || !waitUntil([&] { return sim.canReadLine(); })) {
        std::fprintf(stderr, "bench_web: the receiver simulator does not start\n");
        return 1;
    }
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    Arrivals arrivals;
    {
        Program program;
        if (!program.start(x.display(), QStringLiteral("[Ports]\nCOM1=%1\n").arg(device))) {
            std::fprintf(stderr, "bench_web: the program does not serve its page\n");
            return 1;
        }
        const QByteArray cookie = logIn(program.webPort);
        if (cookie.isEmpty()) {
            std::fprintf(stderr, "bench_web: the log-in fails\n");
            return 1;
        }
        Pages pages(program.webPort, cookie, arrivals);
        // One tuning first, so that the page has a frequency to show.
        portRounds(program.rigctlPort, arrivals, 0, 0);
        const QString shown = QString::number(14000.0 + (PortRounds + 9) * 0.01, 'f', 2);   // its last
        const PageLoad load = pageLoad(program.webPort, shown);

        const double idleNone = idleCpuPercent(program);
        const qint64 rssNone = program.rssKb();
        const Latencies none = portRounds(program.rigctlPort, arrivals, 0, 1000);
        if (!pages.openUpTo(1)) {
            std::fprintf(stderr, "bench_web: a page does not open\n");
            return 1;
        }
        const Latencies one = portRounds(program.rigctlPort, arrivals, 1, 2000);
        const Latencies windowOne = windowRounds(x.display(), simLog, arrivals, 1, 0);
        if (!pages.openUpTo(ManyPages)) {
            std::fprintf(stderr, "bench_web: %d pages do not open\n", ManyPages);
            return 1;
        }
        const double idleMany = idleCpuPercent(program);
        const qint64 rssMany = program.rssKb();
        const Latencies many = portRounds(program.rigctlPort, arrivals, ManyPages, 3000);
        const Latencies windowMany = windowRounds(x.display(), simLog, arrivals, ManyPages, 100);
        pages.closeAll();
        const Latencies after = portRounds(program.rigctlPort, arrivals, 0, 4000);

        std::printf("bench_web: the built program under Xvfb, built-in receiver on receiver-sim\n");
        std::printf("Page load to the frequency shown (headless chromium, %d loads, loopback):\n", PageLoads);
        if (load.note.isEmpty()) {
            std::printf("  frequency shown                              p50 %7.2f ms  p99 %7.2f ms  (goal < 300 ms)\n",
                        percentile(load.shownNs, 0.5), percentile(load.shownNs, 0.99));
            std::printf("  load event                                   p50 %7.2f ms  p99 %7.2f ms\n",
                        percentile(load.loadedNs, 0.5), percentile(load.loadedNs, 0.99));
        } else {
            std::printf("  not measured: %s\n", qPrintable(load.note));
        }
        std::printf("Idle, %d s each:\n", IdleWindowMs / 1000);
        std::printf("  CPU of the program, no page:                 %6.3f %% of a core\n", idleNone);
        std::printf("  CPU of the program, %d idle pages:           %6.3f %% of a core (goal < 1 %%)\n", ManyPages,
                    idleMany);
        std::printf("  RSS no page / %d pages:                      %lld kB / %lld kB: %.1f kB a page\n", ManyPages,
                    rssNone, rssMany, double(rssMany - rssNone) / ManyPages);
        std::printf("The rigctl port's \"F\" to \"RPRT 0\", %d rounds each:\n", PortRounds);
        const double base = percentile(none.roundTrip, 0.5);
        const std::pair<const char *, const Latencies *> rows[] = {
            {"no page", &none}, {"1 page", &one}, {"32 pages", &many}, {"no page again", &after}};
        for (const auto &[label, l] : rows) {
            std::printf("  %-14s p50 %7.3f ms  p99 %7.3f ms  p50 / no page %.2fx\n", label, percentile(l->roundTrip, 0.5),
                        percentile(l->roundTrip, 0.99), percentile(l->roundTrip, 0.5) / base);
        }
        std::printf("A tune through the control interface (rigctl \"F\") to the pages:\n");
        std::printf(" 1 page\n");
        printLatencies("\"F\" sent to the page", one, "\"RPRT 0\" (program knows) to the page");
        std::printf(" %d pages (every page)\n", ManyPages);
        printLatencies("\"F\" sent to the page", many, "\"RPRT 0\" (program knows) to the page");
        std::printf("A frequency typed in the window (xdotool), the receiver's command (program knows) to the pages, "
                    "%d tunes each:\n",
                    WindowRounds);
        std::printf("  1 page          p50 %7.2f ms  p99 %7.2f ms\n", percentile(windowOne.fromKnown, 0.5),
                    percentile(windowOne.fromKnown, 0.99));
        std::printf("  %d pages        p50 %7.2f ms  p99 %7.2f ms (every page); the last page p50 %7.2f ms  p99 %7.2f ms\n",
                    ManyPages, percentile(windowMany.fromKnown, 0.5), percentile(windowMany.fromKnown, 0.99),
                    percentile(windowMany.lastPage, 0.5), percentile(windowMany.lastPage, 0.99));
        if (windowOne.failures || windowMany.failures)
            std::printf("  (%d and %d tunes failed)\n", windowOne.failures, windowMany.failures);
        std::fflush(stdout);
    }
    sim.terminate();
    sim.waitForFinished(5000);

    // 2. Hamlib's dummy behind rigctld, moved from outside.
    testsupport::Rigctld rig;
    Relay relay;
    QString error;
    if (!rig.start(1, &error) || !relay.start(rig.port())) {
        std::fprintf(stderr, "bench_web: %s\n", qPrintable(error));
        return 1;
    }
    Program program;
    if (!program.start(x.display(), QStringLiteral("[Communication]\nRECEIVER=2\nRIG_PATH=127.0.0.1:%1\n").arg(relay.port()))) {
        std::fprintf(stderr, "bench_web: the program does not serve its page (Hamlib)\n");
        return 1;
    }
    Pages pages(program.webPort, logIn(program.webPort), arrivals);
    if (!pages.openUpTo(1)) {
        std::fprintf(stderr, "bench_web: a page does not open (Hamlib)\n");
        return 1;
    }
    const Latencies knobOne = knobRounds(rig, relay, arrivals, 1, 0);
    pages.openUpTo(ManyPages);
    const Latencies knobMany = knobRounds(rig, relay, arrivals, ManyPages, 100);
    pages.closeAll();
    std::printf("The receiver's own knob (rigctld -m 1, moved by rigctl; RIG_POLL_MS %d; goal %d ms), %d moves each:\n",
                PollMs, PollMs + 50, KnobRounds);
    std::printf(" 1 page\n");
    printLatencies("rigctl returned to the page", knobOne, "the program's read to the page");
    std::printf(" %d pages (every page)\n", ManyPages);
    printLatencies("rigctl returned to the page", knobMany, "the program's read to the page");
    return 0;
}
