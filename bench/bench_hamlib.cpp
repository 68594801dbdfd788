// bench_hamlib: the frequency command through Hamlib beside the built-in
// receiver's, measured side by side in one run:
//  (a) round trip of SENDFRQ, medians over interleaved rounds: the built-in
//      receiver on a pseudo-terminal against the simulator; Hamlib's
//      TS-480 model on a pseudo-terminal against the simulator's Kenwood
//      command set; Hamlib's network model 2 to a local rigctld (dummy);
//  (b) CPU time of the program while it follows a receiver (rigctld)
//      every 500 ms for 10 s, against the wall time;
//  (c) following the TS-480 model every 500 ms with frequency commands in
//      between: the poll period and the command time against a simulated
//      radio that answers every query, and one that refuses the filter
//      width (FW, part of Hamlib's mode read), one after the other.
// The per-user store and the settings file live in a temporary directory.

#include "app/inifile.h"
#include "app/usersettings.h"
#include "app/velmcode.h"
#include "bench/benchsupport.h"
#include "link/builtinreceiver.h"
#include "link/hamlibreceiver.h"
#include "link/receiverlink.h"
#include "link/serialport.h"
#include "tests/support/rigctld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Rounds = 200;
const QString App = QStringLiteral("MAREND");
const QString Section = QStringLiteral("Communication");

qint64 timed(Receiver &receiver, const QString &frequency)
{
    QElapsedTimer clock;
    clock.start();
    receiver.SENDFRQ(frequency);
    return clock.nsecsElapsed();
}

struct Following
{
    double periodMs = 0;      // median time between two reads
    double commandMs = 0;     // median frequency command
    double slowestCommandMs = 0;
    int reads = 0;
};

// Follows a TS-480 at device every 500 ms for seconds, with a frequency
// command every 700 ms.
Following follow(VelmCode &values, const QString &device, int seconds)
{
    SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Communication"), QStringLiteral("RIG_PATH"), device);
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("RIG_POLL_MS"), QStringLiteral("500"), values.INI_FILE);
    HamlibReceiver receiver(2028, values);
    receiver.COM_INIT();
    std::vector<qint64> readAt;
    std::vector<qint64> commands;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&receiver, &Receiver::followed, &receiver, [&] { readAt.push_back(clock.nsecsElapsed()); });
    QTimer command;
    int turn = 0;
    QObject::connect(&command, &QTimer::timeout, &receiver, [&] {
        commands.push_back(timed(receiver, ++turn % 2 ? QStringLiteral("710000") : QStringLiteral("1423000")));
    });
    command.start(700);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    command.stop();

    Following result;
    result.reads = int(readAt.size());
    std::vector<qint64> gaps;
    for (size_t i = 1; i < readAt.size(); ++i)
        gaps.push_back(readAt[i] - readAt[i - 1]);
    result.periodMs = gaps.empty() ? 0 : medianMicroseconds(gaps) / 1000;
    result.commandMs = commands.empty() ? 0 : medianMicroseconds(commands) / 1000;
    result.slowestCommandMs = commands.empty() ? 0 : double(*std::max_element(commands.begin(), commands.end())) / 1e6;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    VelmCode values;
    values.INI_FILE = useBenchDirectory(home.path());
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("TIMEOUT"), QStringLiteral("2000"), values.INI_FILE);
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("SETTINGS"), QStringLiteral("9600,n,8,1"), values.INI_FILE);
    // No following during the round trips: only the commands are measured.
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("RIG_POLL_MS"), QStringLiteral("0"), values.INI_FILE);

    QString builtInDevice;
    QString kenwoodDevice;
    auto builtInSim = startSimulator({}, &builtInDevice);
    auto kenwoodSim = startSimulator({QStringLiteral("--kenwood")}, &kenwoodDevice);
    testsupport::Rigctld rigctld;
    QString error;
    if (!builtInSim || !kenwoodSim || !rigctld.start(1, &error)) {
        std::fprintf(stderr, "bench_hamlib: cannot start the simulators: %s\n", qPrintable(error));
        return 1;
    }
    mapBenchPort(1, builtInDevice);
    SaveSetting(App, Section, QStringLiteral("COM"), QStringLiteral("1"));

    SerialPort port;
    ReceiverLink link(port, values);
    link.COM_INIT();
    BuiltInReceiver builtIn(link, port);

    SaveSetting(App, Section, QStringLiteral("RIG_PATH"), kenwoodDevice);
    HamlibReceiver kenwood(2028, values);
    kenwood.COM_INIT();
    SaveSetting(App, Section, QStringLiteral("RIG_PATH"), rigctld.address());
    HamlibReceiver network(2, values);
    network.COM_INIT();
    if (!port.portOpen() || !kenwood.portOpen() || !network.portOpen()) {
        std::fprintf(stderr, "bench_hamlib: a receiver did not open\n");
        return 1;
    }

    // (a) Interleaved rounds after a warm-up; two frequencies in turn so
    // that every command changes something.
    std::vector<qint64> builtInTimes, kenwoodTimes, networkTimes;
    for (int round = -10; round < Rounds; ++round) {
        const QString frequency = round % 2 ? QStringLiteral("710000") : QStringLiteral("1423000");
        const qint64 b = timed(builtIn, frequency);
        const qint64 k = timed(kenwood, frequency);
        const qint64 n = timed(network, frequency);
        if (round < 0)
            continue;
        builtInTimes.push_back(b);
        kenwoodTimes.push_back(k);
        networkTimes.push_back(n);
    }
    const double b = medianMicroseconds(builtInTimes);
    const double k = medianMicroseconds(kenwoodTimes);
    const double n = medianMicroseconds(networkTimes);
    std::printf("(a) frequency command round trip, medians of %d interleaved rounds\n", Rounds);
    std::printf("    built-in receiver, pseudo-terminal:            %9.1f us\n", b);
    std::printf("    Hamlib TS-480 model, pseudo-terminal:          %9.1f us  (%.1fx built-in)\n", k, k / b);
    std::printf("    Hamlib network model 2 to a local rigctld:     %9.1f us  (%.1fx built-in)\n", n, n / b);

    // (b) Following at 500 ms for 10 s.
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("RIG_POLL_MS"), QStringLiteral("500"), values.INI_FILE);
    network.COM_INIT();
    int polls = 0;
    QObject::connect(&network, &Receiver::followed, &app, [&polls] { ++polls; });
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = processCpuSeconds() - cpuBefore;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    std::printf("(b) following a receiver every 500 ms: %d reads in %.1f s, CPU %.1f ms = %.3f %% of a core; "
                "target under 1 %%\n",
                polls, seconds, cpu * 1000, 100.0 * cpu / seconds);

    // (c) The same radio answering everything, then refusing FW.
    QString refusingDevice;
    auto refusingSim = startSimulator({QStringLiteral("--kenwood"), QStringLiteral("--refuse"), QStringLiteral("FW")},
                                      &refusingDevice);
    if (!refusingSim) {
        std::fprintf(stderr, "bench_hamlib: cannot start the refusing simulator\n");
        return 1;
    }
    constexpr int FollowSeconds = 8;
    const Following answering = follow(values, kenwoodDevice, FollowSeconds);
    const Following refusing = follow(values, refusingDevice, FollowSeconds);
    std::printf("(c) following the TS-480 model every 500 ms for %d s, a frequency command every 700 ms\n",
                FollowSeconds);
    std::printf("    radio answering every query: %2d reads, period %6.1f ms, command %6.1f ms (slowest %6.1f ms)\n",
                answering.reads, answering.periodMs, answering.commandMs, answering.slowestCommandMs);
    std::printf("    radio refusing FW:           %2d reads, period %6.1f ms (%.2fx), command %6.1f ms (%.2fx, "
                "slowest %6.1f ms)\n",
                refusing.reads, refusing.periodMs, refusing.periodMs / answering.periodMs, refusing.commandMs,
                refusing.commandMs / answering.commandMs, refusing.slowestCommandMs);
    stopSimulator(*refusingSim);
    stopSimulator(*builtInSim);
    stopSimulator(*kenwoodSim);
    return 0;
}
