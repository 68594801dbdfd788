// bench_link: what the frequency command costs, measured side by side in one
// run against the receiver simulator on pseudo-terminals.
//  (a) round trip: SENDFRQ (one write and flush per byte, then the wait for
//      the acknowledgement) against the raw POSIX exchange of the same six
//      bytes and one reply byte, the bytes once in one write and once in six
//      writes as SENDFRQ sends them; medians over interleaved rounds;
//  (b) CPU time spent by an unanswered SENDFRQ against its wall time, which
//      shows that the wait sleeps in the kernel instead of spinning.
// The per-user store and the settings file are redirected into a temporary
// directory, so the operator's own settings are never touched.

#include "app/inifile.h"
#include "app/velmcode.h"
#include "link/receiverlink.h"
#include "link/serialport.h"
#include "bench/benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>


namespace {

constexpr int Rounds = 500;
const QString Frequency = QStringLiteral("1500050");

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "bench_link: no temporary directory\n");
        return 1;
    }
    VelmCode values;
    values.INI_FILE = useBenchDirectory(home.path());
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("TIMEOUT"), QStringLiteral("5000"),
              values.INI_FILE);

    QString linkDevice;
    QString rawDevice;
    QString silentDevice;
    auto linkSim = startSimulator({}, &linkDevice);
    auto rawSim = startSimulator({}, &rawDevice);
    auto silentSim = startSimulator({QStringLiteral("--silent")}, &silentDevice);
    if (!linkSim || !rawSim || !silentSim) {
        std::fprintf(stderr, "bench_link: cannot start the receiver simulator\n");
        return 1;
    }
    {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MAREND"),
                        QStringLiteral("MAREND"));
        store.setValue(QStringLiteral("Ports/COM1"), linkDevice);
        store.setValue(QStringLiteral("Ports/COM2"), silentDevice);
        store.setValue(QStringLiteral("Communication/COM"), QStringLiteral("1"));
    }

    SerialPort port;
    ReceiverLink link(port, values);
    QString failure;
    link.setStatusSink([&failure](const QString &text) { failure = text; });
    link.COM_INIT();
    RawExchange raw;
    if (!port.portOpen() || !raw.open(rawDevice)) {
        std::fprintf(stderr, "bench_link: cannot open the pseudo-terminals: %s\n",
                     qPrintable(failure));
        return 1;
    }
    link.setStatusSink({});

    // (a) Interleaved rounds, after a few to warm up both sides.
    const QByteArray command = QByteArray::fromHex("C21415000500");
    for (int i = 0; i < 20; ++i) {
        link.SENDFRQ(Frequency);
        raw.roundTrip(command, false);
        raw.roundTrip(command, true);
    }
    std::vector<qint64> sendfrqNs;
    std::vector<qint64> rawNs;
    std::vector<qint64> rawPerByteNs;
    sendfrqNs.reserve(Rounds);
    rawNs.reserve(Rounds);
    rawPerByteNs.reserve(Rounds);
    int failures = 0;
    QElapsedTimer clock;
    for (int i = 0; i < Rounds; ++i) {
        clock.start();
        const qint16 state = link.SENDFRQ(Frequency);
        sendfrqNs.push_back(clock.nsecsElapsed());
        clock.start();
        const bool rawOk = raw.roundTrip(command, false);
        rawNs.push_back(clock.nsecsElapsed());
        clock.start();
        const bool rawPerByteOk = raw.roundTrip(command, true);
        rawPerByteNs.push_back(clock.nsecsElapsed());
        if (state != ReceiverLink::OnLine || !rawOk || !rawPerByteOk)
            ++failures;
    }
    const double sendfrqUs = medianMicroseconds(sendfrqNs);
    const double rawUs = medianMicroseconds(rawNs);
    const double rawPerByteUs = medianMicroseconds(rawPerByteNs);

    std::printf("Round trip over a pseudo-terminal, %d interleaved rounds each (median):\n", Rounds);
    std::printf("  raw POSIX, one write of 6 bytes, read 1:   %8.1f us\n", rawUs);
    std::printf("  raw POSIX, 6 one-byte writes, read 1:      %8.1f us\n", rawPerByteUs);
    std::printf("  SENDFRQ, 6 writes with flush each, wait:   %8.1f us\n", sendfrqUs);
    std::printf("  SENDFRQ / raw round trip = %.1fx (one write), %.1fx (a write per byte)\n",
                sendfrqUs / rawUs, sendfrqUs / rawPerByteUs);
    if (failures)
        std::printf("  (%d rounds without the expected acknowledgement)\n", failures);

    // (b) One unanswered command with the default 5 s timeout.
    port.setPortOpen(false);
    {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MAREND"),
                        QStringLiteral("MAREND"));
        store.setValue(QStringLiteral("Communication/COM"), QStringLiteral("2"));
    }
    link.COM_INIT();
    if (!port.portOpen()) {
        std::fprintf(stderr, "bench_link: cannot open the silent receiver\n");
        return 1;
    }
    const double cpuBefore = processCpuSeconds();
    clock.start();
    const qint16 state = link.SENDFRQ(Frequency);
    const double wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double cpuSeconds = processCpuSeconds() - cpuBefore;

    std::printf("Unanswered SENDFRQ, TIMEOUT 5000 (result %d):\n", int(state));
    std::printf("  wall time %.3f s, CPU time %.3f ms\n", wallSeconds, cpuSeconds * 1000);
    std::printf("  CPU during unanswered wait = %.3f %% of wall time\n",
                100.0 * cpuSeconds / wallSeconds);

    port.setPortOpen(false);
    stopSimulator(*linkSim);
    stopSimulator(*rawSim);
    stopSimulator(*silentSim);
    return 0;
}
