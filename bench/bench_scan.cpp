// bench_scan: how fast the scanner steps and what a long dwell costs,
// measured side by side in one run against the receiver simulator.
//  (a) scan rate at dwell 0 through the main window (each step: display,
//      tuning value, frequency command with its acknowledgement, events)
//      against the limit that the raw POSIX round trip over the same kind of
//      pseudo-terminal sets (one step per round trip);
//  (b) CPU time during a 3 s dwell against its wall time: the dwell waits in
//      the event loop with a timer, it does not spin;
//  (c) a station scan of as many stations at dwell 0 against (a): what
//      looking up each station in the database costs a step.
// The window runs offscreen; settings live in a temporary directory.

#include "app/inifile.h"
#include "app/marend_frm.h"
#include "app/velmcode.h"
#include "bench/benchsupport.h"
#include "link/serialport.h"
#include "stations/stationstore.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int ScanSteps = 2000;
constexpr int RawRounds = 500;

void writeScan(const QString &ini, int steps, const QString &dwellMs)
{
    const QString section = QStringLiteral("MAREND");
    INI_WRITE(section, QStringLiteral("FRQ_FROM"), QStringLiteral("10000"), ini);
    INI_WRITE(section, QStringLiteral("FRQ_TO"), QString::number(10000 + steps - 1), ini);
    INI_WRITE(section, QStringLiteral("SCAN_STEP"), QStringLiteral("1000"), ini);
    INI_WRITE(section, QStringLiteral("SCAN_DWELL"), dwellMs, ini);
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

    QString windowDevice, rawDevice;
    auto windowSim = startSimulator({}, &windowDevice);
    auto rawSim = startSimulator({}, &rawDevice);
    RawExchange raw;
    if (!windowSim || !rawSim || !raw.open(rawDevice)) {
        std::fprintf(stderr, "bench_scan: cannot start the receiver simulator\n");
        return 1;
    }
    mapBenchPort(1, windowDevice);

    writeScan(ini, ScanSteps, QStringLiteral("0"));
    VelmCode values;
    ScriptedDialogs dialogs;
    MAREND_FRM form(values, dialogs);
    form.Form_Load();
    form.show();
    if (!form.MSComm1().portOpen()) {
        std::fprintf(stderr, "bench_scan: the window could not open the simulator's port\n");
        return 1;
    }

    // (a) The raw limit first, then the scan.
    const QByteArray command = QByteArray::fromHex("C21410000000");
    std::vector<qint64> rawNs;
    QElapsedTimer clock;
    for (int i = 0; i < RawRounds; ++i) {
        clock.start();
        raw.roundTrip(command, true);
        rawNs.push_back(clock.nsecsElapsed());
    }
    const double rawUs = medianMicroseconds(rawNs);
    clock.start();
    form.SCAN_START_Click();
    const double scanSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double stepsPerSecond = ScanSteps / scanSeconds;
    const double limit = 1e6 / rawUs;
    std::printf("Scan at dwell 0, %d steps through the main window:\n", ScanSteps);
    std::printf("  %8.0f steps/s (%.1f us a step)\n", stepsPerSecond, 1e6 / stepsPerSecond);
    std::printf("  raw round trip %.1f us: limit %8.0f steps/s\n", rawUs, limit);
    std::printf("  scan rate / raw limit = %.2f\n", stepsPerSecond / limit);

    // (b) One step with a 3 s dwell.
    form.findChild<QLineEdit *>(QStringLiteral("FRQ_TO"))->setText(QStringLiteral("10000"));
    form.findChild<QLineEdit *>(QStringLiteral("SCAN_DWELL"))->setText(QStringLiteral("3000"));
    const double cpuBefore = processCpuSeconds();
    clock.start();
    form.SCAN_START_Click();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpuBefore;
    std::printf("Scan of one step with a 3000 ms dwell:\n");
    std::printf("  wall time %.3f s, CPU time %.3f ms\n", wall, cpu * 1000);
    std::printf("  CPU during the dwell = %.3f %% of a core\n", 100.0 * cpu / wall);

    // (c) The same number of steps as stations, looked up one by one.
    QSqlDatabase db = form.Data1().database();
    QList<qint64> numbers;
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES (?, ?)"));
    for (int i = 0; i < ScanSteps; ++i) {
        insert.addBindValue(QStringLiteral("Station %1").arg(i));
        insert.addBindValue(10000.0 + i);
        if (!insert.exec()) {
            std::fprintf(stderr, "bench_scan: cannot store the stations\n");
            return 1;
        }
        numbers << insert.lastInsertId().toLongLong();
    }
    db.commit();
    form.findChild<QLineEdit *>(QStringLiteral("SCAN_DWELL"))->setText(QStringLiteral("0"));
    clock.start();
    form.scan_stations(numbers, 0);
    const double stationSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double stationsPerSecond = ScanSteps / stationSeconds;
    std::printf("Station scan at dwell 0, %d stations:\n", ScanSteps);
    std::printf("  %8.0f steps/s (%.1f us a step)\n", stationsPerSecond, 1e6 / stationsPerSecond);
    std::printf("  station scan rate / range scan rate = %.2f\n", stationsPerSecond / stepsPerSecond);

    form.close();
    stopSimulator(*windowSim);
    stopSimulator(*rawSim);
    return 0;
}
