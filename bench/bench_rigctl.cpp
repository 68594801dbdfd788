// bench_rigctl: what tuning over the network control port costs, measured
// side by side in one run against the receiver simulator.
//  (a) a network client on its own thread sends "F <Hz>" and waits for
//      "RPRT 0": the time through the real main window (the port, the
//      display, the knob, the frequency command and its acknowledgement)
//      against the raw POSIX exchange of the same six bytes over another
//      simulator's pseudo-terminal, interleaved round by round; then "f"
//      alone on the same connection: what the port and the event loop cost;
//  (b) the same tuning started in the window itself (display text and its
//      tuning, as a typed entry), so the port's share can be told apart.
// The window runs offscreen; settings live in a temporary directory.

#include "app/inifile.h"
#include "app/marend_frm.h"
#include "app/velmcode.h"
#include "bench/benchsupport.h"
#include "bench/portclient.h"
#include "link/serialport.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Rounds = 500;
constexpr int WarmUp = 20;

const char *const Frequencies[2] = {"14230000", "14230010"};
const QByteArray RawCommands[2] = {QByteArray::fromHex("C21414230000"), QByteArray::fromHex("C21414230010")};
const QString DisplayTexts[2] = {QStringLiteral("14230.00"), QStringLiteral("14230.01")};

struct Timings
{
    std::vector<qint64> setNs, getNs, rawNs;
    int failures = 0;
    bool connected = false;
};

// The client's side of (a), on its own thread while the window's event
// loop runs on the main thread: first the tunings, each followed by the raw
// exchange and a pause, then the reads alone.
void runClient(quint16 port, RawExchange &raw, Timings &timings)
{
    PortClient client;
    timings.connected = client.connectTo(port);
    QElapsedTimer clock;
    for (int i = 0; timings.connected && i < WarmUp + Rounds; ++i) {
        const int which = i % 2;
        clock.start();
        const QByteArray set = client.ask(QByteArray("F ") + Frequencies[which] + '\n');
        const qint64 setNs = clock.nsecsElapsed();
        clock.start();
        const bool rawOk = raw.roundTrip(RawCommands[which], true);
        const qint64 rawNs = clock.nsecsElapsed();
        if (set != "RPRT 0" || !rawOk)
            ++timings.failures;
        if (i >= WarmUp) {
            timings.setNs.push_back(setNs);
            timings.rawNs.push_back(rawNs);
        }
        // Clients poll far more slowly than this; the pause lets the window
        // repaint after the tuning, so the next "F" meets an idle window.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; timings.connected && i < WarmUp + Rounds; ++i) {
        clock.start();
        const QByteArray get = client.ask("f\n");
        const qint64 getNs = clock.nsecsElapsed();
        if (get != Frequencies[(WarmUp + Rounds - 1) % 2])
            ++timings.failures;
        if (i >= WarmUp)
            timings.getNs.push_back(getNs);
    }
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QString ini = useBenchDirectory(home.path());

    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("RIGCTL_PORT"), QString::number(port), ini);
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("TIMEOUT"), QStringLiteral("5000"), ini);

    QString windowDevice, rawDevice;
    auto windowSim = startSimulator({}, &windowDevice);
    auto rawSim = startSimulator({}, &rawDevice);
    RawExchange raw;
    if (!windowSim || !rawSim || !raw.open(rawDevice)) {
        std::fprintf(stderr, "bench_rigctl: cannot start the receiver simulator\n");
        return 1;
    }
    mapBenchPort(1, windowDevice);

    VelmCode values;
    ScriptedDialogs dialogs;
    MAREND_FRM form(values, dialogs);
    form.Form_Load();
    form.show();
    if (!form.MSComm1().portOpen()) {
        std::fprintf(stderr, "bench_rigctl: the window could not open the simulator's port\n");
        return 1;
    }

    // (a) The network client, while the window's event loop runs here.
    Timings network;
    std::thread client(runClient, port, std::ref(raw), std::ref(network));
    app.exec();
    client.join();
    if (!network.connected) {
        std::fprintf(stderr, "bench_rigctl: cannot connect to the control port %u\n", unsigned(port));
        return 1;
    }

    // (b) The same tuning started in the window, interleaved with the raw
    // exchange again.
    QLineEdit *display = form.findChild<QLineEdit *>(QStringLiteral("FRQDISP"));
    std::vector<qint64> windowNs, rawAgainNs;
    QElapsedTimer clock;
    int windowFailures = 0;
    for (int i = 0; i < WarmUp + Rounds; ++i) {
        const int which = i % 2;
        clock.start();
        display->setText(DisplayTexts[which]);
        form.SET_FRQ_UPDOWN();
        const qint64 ns = clock.nsecsElapsed();
        clock.start();
        const bool rawOk = raw.roundTrip(RawCommands[which], true);
        const qint64 rawNs = clock.nsecsElapsed();
        if (form.lastLinkState() != 0 || !rawOk)
            ++windowFailures;
        if (i < WarmUp)
            continue;
        windowNs.push_back(ns);
        rawAgainNs.push_back(rawNs);
    }

    const double setUs = medianMicroseconds(network.setNs);
    const double getUs = medianMicroseconds(network.getNs);
    const double rawUs = medianMicroseconds(network.rawNs);
    const double windowUs = medianMicroseconds(windowNs);
    const double rawAgainUs = medianMicroseconds(rawAgainNs);
    std::printf("Tuning over the control port, %d interleaved rounds each (median):\n", Rounds);
    std::printf("  network \"F\" to \"RPRT 0\" through the window:  %8.1f us\n", setUs);
    std::printf("  raw POSIX round trip, 6 one-byte writes:     %8.1f us\n", rawUs);
    std::printf("  network \"f\" answered (port and event loop): %8.1f us\n", getUs);
    std::printf("  network F / raw round trip = %.1fx\n", setUs / rawUs);
    std::printf("Tuning started in the window itself (display text and its tuning):\n");
    std::printf("  window tuning:                               %8.1f us\n", windowUs);
    std::printf("  raw POSIX round trip, 6 one-byte writes:     %8.1f us\n", rawAgainUs);
    std::printf("  window tuning / raw round trip = %.1fx; network F / window tuning = %.2fx\n",
                windowUs / rawAgainUs, setUs / windowUs);
    if (network.failures || windowFailures)
        std::printf("  (%d network and %d window rounds without the expected answer)\n", network.failures,
                    windowFailures);

    form.close();
    stopSimulator(*windowSim);
    stopSimulator(*rawSim);
    return 0;
}
