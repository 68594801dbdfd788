// soak: long runs that a leak would show. Prints resident memory (VmRSS)
// and open descriptors before and after each run, after a warm-up that
// fills the caches a first use fills:
//  (a) a scan of 10,000 steps at dwell 0 through the main window against
//      the receiver simulator, with the preselector on and the preselector
//      simulator answering every step's two calls;
//  (b) 1,000 searches in the station search window (REC_TAB::Command1_Click)
//      over 2,000 stations, criteria changing every time.
// Targets: growth under 2 MB, no descriptor left open.
//
// Needs a session bus for the preselector: without one it runs itself
// again under dbus-run-session (a private bus that ends with it).
//
// Usage: soak [SCAN_STEPS] [SEARCHES]     (defaults 10000 and 1000)

#include "app/inifile.h"
#include "app/marend_frm.h"
#include "app/velmcode.h"
#include "bench/benchsupport.h"
#include "link/serialport.h"
#include "stations/rec_tab.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

// Counts for the warm-up runs (300 scan steps, 50 searches), which run before the first sample so
// that caches filled on first use are not counted as growth.
constexpr int WarmUpSteps = 300;
constexpr int WarmUpSearches = 50;
constexpr int Stations = 2000;
// Marks the process as already running on the private bus. main sets it before the re-exec, so the
// child skips the re-exec instead of starting itself again and again.
constexpr const char *OnBus = "MAREND_SOAK_ON_PRIVATE_BUS";

// Finds the line starting with VmRSS in /proc/self/status and returns its first word after the
// label. For example, "VmRSS:   12345 kB" is cut to "   12345 kB", trimmed and split, giving
// 12345. It returns -1 if the file cannot be opened or has no such line.
qint64 residentKiB()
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

// Counts the entries of /proc/self/fd. QDir::System is needed because links to sockets and pipes
// point at no real file and are listed only with it. Both samples count the same way, so only the
// difference is compared.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs)
                   .size());
}

struct Sample
{
    qint64 rssKiB;
    int fds;
    static Sample now() { return {residentKiB(), openDescriptors()}; }
};

// Prints one aligned line: milliseconds shown as seconds, and the signed difference in resident
// memory, so 50000 -> 51000 KiB prints +1000 KiB.
void report(const char *what, int count, const Sample &before, const Sample &after, qint64 ms)
{
    std::printf("%-32s %6d in %6.1f s | resident %7lld -> %7lld KiB (%+lld KiB) | descriptors %d -> %d\n",
                what, count, double(ms) / 1000.0, before.rssKiB, after.rssKiB,
                after.rssKiB - before.rssKiB, before.fds, after.fds);
    // Flushes at once, so the line shows up even when stdout is a pipe and the run later stops
    // early.
    std::fflush(stdout);
}

// Makes the range steps wide, both ends included: 1000 with 300 gives 1000..1299.
void scan(MAREND_FRM &form, int firstKHz, int steps)
{
    form.findChild<QLineEdit *>(QStringLiteral("FRQ_FROM"))->setText(QString::number(firstKHz));
    form.findChild<QLineEdit *>(QStringLiteral("FRQ_TO"))->setText(QString::number(firstKHz + steps - 1));
    form.SCAN_START_Click();   // returns when the pass has ended
}

// Counts the lines starting with the given prefix in one of the simulators' logs. It returns -1
// when the log cannot be read.
int countLines(const QString &path, const QByteArray &start)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        n += line.startsWith(start) ? 1 : 0;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    // Replaces this process with "dbus-run-session -- argv0 argv1 ...". execvp returns only on
    // failure, which is why perror and exit 1 follow it.
    if (!qEnvironmentVariableIsSet(OnBus)) {
        setenv(OnBus, "1", 1);
        std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::perror("soak: dbus-run-session");
        return 1;
    }

    // Set before QApplication is constructed, since the platform plugin is picked then; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi yields 0 for text that is not a number.
    const int scanSteps = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int searches = argc > 2 ? std::atoi(argv[2]) : 1000;

    // The temporary directory, which holds the settings file and both logs, is removed when home
    // is destroyed.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QString ini = useBenchDirectory(home.path());
    const QString receiverLog = home.filePath(QStringLiteral("receiver.log"));
    const QString preselectorLog = home.filePath(QStringLiteral("preselector.log"));

    QString device;
    auto receiver = startSimulator({QStringLiteral("--log"), receiverLog}, &device);
    QProcess preselector;
    preselector.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    preselector.start(QStringLiteral(MAREND_PRESELECTOR_SIM), {QStringLiteral("--log"), preselectorLog});
    // The three checks short-circuit in order: the process must start within 5 s, write something
    // within 5 s, and its first line must be READY.
    const bool ready = preselector.waitForStarted(5000) && preselector.waitForReadyRead(5000)
                       && preselector.readLine().trimmed() == "READY";
    if (!receiver || !ready) {
        std::fprintf(stderr, "soak: cannot start the simulators\n");
        return 1;
    }
    mapBenchPort(1, device);
    const QString section = QStringLiteral("MAREND");
    INI_WRITE(section, QStringLiteral("SCAN_STEP"), QStringLiteral("1000"), ini);
    INI_WRITE(section, QStringLiteral("SCAN_DWELL"), QStringLiteral("0"), ini);
    INI_WRITE(section, QStringLiteral("PRESELECTOR"), QStringLiteral("1"), ini);
    INI_WRITE(section, QStringLiteral("PRESELECTORnr"), QStringLiteral("0"), ini);

    VelmCode values;
    ScriptedDialogs dialogs;
    MAREND_FRM form(values, dialogs);
    form.Form_Load();
    form.show();
    // Checked after Form_Load. Without the open port, the scan would never reach the simulator, so
    // the run stops with exit code 1.
    if (!form.MSComm1().portOpen()) {
        std::fprintf(stderr, "soak: the window could not open the simulator's port\n");
        return 1;
    }

    // (a) The scan.
    scan(form, 1000, WarmUpSteps);
    // Sampled after the warm-up pass at 1000. The measured pass starts at 10000, so its steps
    // differ from the warm-up's.
    const Sample scanBefore = Sample::now();
    QElapsedTimer clock;
    clock.start();
    scan(form, 10000, scanSteps);
    const qint64 scanMs = clock.elapsed();
    const Sample scanAfter = Sample::now();
    report("scan steps, preselector on", scanSteps, scanBefore, scanAfter, scanMs);
    // These counts come from the whole logs, so they include the warm-up pass as well.
    std::printf("  receiver got %d frequency commands, preselector %d PUT_FRQ calls in all\n",
                countLines(receiverLog, "FRQ "), countLines(preselectorLog, "CALL PUT_FRQ"));

    // (b) The searches, over stations added in one transaction.
    {
        // All 2000 rows are inserted under one commit. Frequencies run from 100.0 to 29885.1 (100
        // + 1999 × 14.9). Rows where i % 3 is 0 get country A and the rest D; odd rows get AM and
        // even rows USB.
        QSqlDatabase db = form.Data1().database();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE, DATE) "
                                      "VALUES (?, ?, ?, ?, '2026-12-12')"));
        for (int i = 0; i < Stations; ++i) {
            insert.addBindValue(QStringLiteral("Station %1 Kurzwelle").arg(i));
            insert.addBindValue(100.0 + i * 14.9);
            insert.addBindValue(i % 3 ? QStringLiteral("D") : QStringLiteral("A"));
            insert.addBindValue(i % 2 ? QStringLiteral("AM") : QStringLiteral("USB"));
            insert.exec();
        }
        db.commit();
    }
    values.CALLING_FORM = &form;
    REC_TAB search(values, dialogs, form.Data1(), &form);
    search.show();
    // Lets the window finish showing before the first search.
    QApplication::processEvents();
    const auto runSearches = [&](int count, int offset) {
        for (int i = 0; i < count; ++i) {
            // Criteria differ on each call. With offset 50 and i = 0, from is 1850, so the window
            // is 1850..4850. The names alternate between "*kurz*" and "Station N*", with N = i %
            // 10. The measured run passes offset WarmUpSearches so it continues the warm-up's
            // sequence instead of repeating it.
            const int from = ((i + offset) * 37) % 29000;
            search.FRQ1()->setText(QString::number(from));
            search.FRQ2()->setText(QString::number(from + 3000));
            search.SE_NAME()->setText(i % 2 ? QStringLiteral("*kurz*") : QStringLiteral("Station %1*").arg(i % 10));
            search.Command1_Click();
            // Lets the events queued by the search run before the next search, inside the timed
            // loop.
            QApplication::processEvents();
        }
    };
    runSearches(WarmUpSearches, 0);
    const Sample searchBefore = Sample::now();
    clock.restart();
    runSearches(searches, WarmUpSearches);
    const qint64 searchMs = clock.elapsed();
    const Sample searchAfter = Sample::now();
    report("searches in the search window", searches, searchBefore, searchAfter, searchMs);
    search.close();

    stopSimulator(*receiver);
    stopSimulator(preselector);
    // The targets are met only if both runs grew by less than 2048 KiB and neither ended with more
    // descriptors than it began with. The exit code follows the verdict.
    const bool met = scanAfter.rssKiB - scanBefore.rssKiB < 2048 && scanAfter.fds <= scanBefore.fds
                     && searchAfter.rssKiB - searchBefore.rssKiB < 2048 && searchAfter.fds <= searchBefore.fds;
    std::printf("targets (growth under 2 MB, no descriptor leak): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
