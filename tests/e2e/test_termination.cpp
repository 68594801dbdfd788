// The built program under Xvfb ends on SIGTERM as its close boxes would:
// what the windows show is in VELM.INI, the serial port's lock file is gone
// and the exit status is 0; idle, during a scan and with the search window
// open.

#include "accessibility.h"
#include "controls.h"
#include "desktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace e2e;

// Runs the built program once per data row under the shared X display, puts it in one situation,
// sends SIGTERM and checks that the exit status, VELM.INI and the serial lock files match a clean
// close.
class TerminationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Four rows, each named by its situation: idle after a typed frequency, mid-scan, search
    // window open with typed text, and input box open.
    void sigtermSavesWhatIsShown_data();
    void sigtermSavesWhatIsShown();

private:
    QString iniValue(const QString &key) const;
    // The serial port's lock files that name this test's device.
    QStringList lockFiles() const;

    Desktop m_desktop;
    // Replaced at the start of each row, so every row gets a fresh directory for the program copy,
    // its files and the simulator's link.
    std::unique_ptr<QTemporaryDir> m_dir;
    // What the search window's name field holds is read through it.
    std::unique_ptr<AccessibilityBus> m_accessibility;
};

void TerminationTest::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
}

QString TerminationTest::iniValue(const QString &key) const
{
    const QString ini = readFile(m_dir->filePath(QStringLiteral("VELM.INI")));
    for (const QString &line : ini.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // The key is matched together with its '=', so "FRQ" matches "FRQ=7425.00" and returns
        // "7425.00" but never matches "FRQ_FROM=12000"; the match ignores case.
        if (trimmed.startsWith(key + QLatin1Char('='), Qt::CaseInsensitive))
            return trimmed.mid(key.size() + 1);
    }
    // Returning a marker rather than an empty string makes a failed QCOMPARE show that the key was
    // absent.
    return QStringLiteral("<missing>");
}

QStringList TerminationTest::lockFiles() const
{
    // Only lock files whose names contain this row's temporary directory name are counted, so
    // locks for other devices are ignored.
    const QString tag = QFileInfo(m_dir->path()).fileName();
    QStringList found;
    // /var/lock is usually a link to /run/lock: each directory once.
    QStringList dirs;
    for (const QString &dir : {QStringLiteral("/var/lock"), QStringLiteral("/run/lock")}) {
        // canonicalFilePath is empty for a directory that does not exist, so such a directory is
        // skipped.
        const QString canonical = QFileInfo(dir).canonicalFilePath();
        if (!canonical.isEmpty() && !dirs.contains(canonical))
            dirs << canonical;
    }
    for (const QString &dir : dirs) {
        for (const QString &name : QDir(dir).entryList({QStringLiteral("LCK..*")}, QDir::Files))
            if (name.contains(tag))
                found << dir + u'/' + name;
    }
    return found;
}

void TerminationTest::sigtermSavesWhatIsShown_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("idle") << "idle";
    QTest::newRow("during a scan") << "scan";
    QTest::newRow("search window open") << "search";
    QTest::newRow("input box open") << "input";
}

void TerminationTest::sigtermSavesWhatIsShown()
{
    QFETCH(QString, situation);
    // The previous row's directory is deleted when the pointer is replaced.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());

    if (situation == "scan") {
        QFile ini(m_dir->filePath(QStringLiteral("VELM.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[MAREND]\nFRQ_FROM=12000\nFRQ_TO=12100\nSCAN_STEP=1000\nSCAN_DWELL=200\n");
    }
    // Gives the program an existing RECEIVE table with no rows.
    if (situation == "search") {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
            db.setDatabaseName(m_dir->filePath(QStringLiteral("VELM.MDB")));
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral(
                "CREATE TABLE RECEIVE (Number INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, FREQUENCY REAL,"
                " COUNTRY TEXT, MODE TEXT, BANDWITH TEXT, BFO TEXT, AGC TEXT, RF_GAIN TEXT, SQUELCH TEXT,"
                " NOISE_BLANKER TEXT, DATE TEXT)")));
        }
        // The connection is removed only after its QSqlDatabase handle has gone out of scope,
        // since Qt warns when a connection is removed while still in use.
        QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
    }

    const QString simLog = m_dir->filePath(QStringLiteral("receiver.log"));
    const QString tty = m_dir->filePath(QStringLiteral("receiver-tty"));
    QProcess sim;
    sim.start(QStringLiteral(MAREND_RECEIVER_SIM),
              {QStringLiteral("--link"), tty, QStringLiteral("--log"), simLog});
    QVERIFY(sim.waitForStarted(5000));
    // COM1 is pointed at the link below, so the link must exist before the program starts.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tty), 20000);

    // A copy of the program in a directory of its own keeps its files there.
    const QString exe = m_dir->filePath(QStringLiteral("marend"));
    QVERIFY(QFile::copy(QStringLiteral(MAREND_EXE), exe));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("config/MAREND"))));
    QFile conf(m_dir->filePath(QStringLiteral("config/MAREND/MAREND.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("[Ports]\nCOM1=" + tty.toUtf8() + "\n");
    conf.close();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_desktop.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // Only the search row reads a field's text, so only that row starts the accessibility bus and
    // turns accessibility on in the program.
    if (situation == "search") {
        m_accessibility = std::make_unique<AccessibilityBus>();
        QString error;
        QVERIFY2(m_accessibility->start(m_desktop.display(), &error), qPrintable(error));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
    program.setProcessEnvironment(env);
    // The program's output goes straight to the test's own output.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(exe, {});
    QVERIFY(program.waitForStarted(5000));
    // Runs on every exit from the row, including failed checks. It kills a program still running,
    // stops the simulator and deletes any leftover lock files so that the next row starts with
    // none.
    const auto cleanup = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(3000);
        }
        sim.terminate();
        sim.waitForFinished(3000);
        m_accessibility.reset();
        for (const QString &lock : lockFiles())
            QFile::remove(lock);
    });
    const QString window = m_desktop.waitForWindow(QStringLiteral("MAREND V7712"));
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    // Once the simulator has logged this command, the program has opened the port, so exactly one
    // lock file should exist.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(simLog).contains(QStringLiteral("C2 14 00 01 00 00")), 10000);
    // The program holds the port: its lock file is there.
    QCOMPARE(lockFiles().size(), 1);

    QString expectedFrq;
    if (situation == "idle") {
        m_desktop.click(window, FrqDispCentre.x(), FrqDispCentre.y());
        m_desktop.type(QStringLiteral("7425"));
        m_desktop.key(QStringLiteral("Return"));
        // The display shows two decimals, so typing 7425 is expected to be saved as "7425.00".
        QTRY_VERIFY_WITH_TIMEOUT(readFile(simLog).contains(QStringLiteral("C2 14 07 42 50 00")), 10000);
        expectedFrq = QStringLiteral("7425.00");
    } else if (situation == "scan") {
        m_desktop.click(window, StartScan.x(), StartScan.y());
        // Waiting for this logged command makes the SIGTERM arrive while the scan is still
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(simLog).contains(QStringLiteral("C2 14 12 00 20 00")), 10000);
    } else if (situation == "input") {
        // "S&ave station as ..": the box is cancelled, nothing is saved.
        m_desktop.click(window, SaveAsButton.x(), SaveAsButton.y());
        // The box stays open when the signal is sent.
        QVERIFY2(!m_desktop.waitForWindow(QStringLiteral("MAREND")).isEmpty(), "the input box did not appear");
        expectedFrq = QStringLiteral("10.00");
    } else {
        m_desktop.click(window, DatabaseButton.x(), DatabaseButton.y());
        const QString search = m_desktop.waitForWindow(QStringLiteral("Database"));
        QVERIFY2(!search.isEmpty(), "the search window did not appear");
        m_desktop.click(search, SearchName.x(), SearchName.y());
        m_desktop.key(QStringLiteral("ctrl+a"));
        m_desktop.type(QStringLiteral("Welle"));
        expectedFrq = QStringLiteral("10.00");
        // The typed text is in the field before the signal comes.
        QString field;
        // The assignment inside the macro keeps the field's path for the text check that follows.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(field = m_accessibility->pathOf(QStringLiteral("MAREND"), {QStringLiteral("Station name")})).isEmpty(),
            20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_accessibility->textAt(field), QStringLiteral("Welle"), 20000);
    }

    ::kill(pid_t(program.processId()), SIGTERM);
    // NormalExit with code 0 shows that the program handled SIGTERM itself; if the signal had
    // killed it, QProcess would report a crash exit.
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    if (situation == "scan") {
        // The scan stopped on the frequency shown last: the last one sent.
        const QRegularExpression sent(QStringLiteral("FRQ C2 14 .. .. .. .. (\\d+\\.\\d\\d) kHz"));
        QString last;
        // Walks every logged frequency and keeps the last one; the scan row expects exactly this
        // value in FRQ.
        for (auto it = sent.globalMatch(readFile(simLog)); it.hasNext();)
            last = it.next().captured(1);
        QVERIFY(last.startsWith(QStringLiteral("120")));
        expectedFrq = last;
        QCOMPARE(iniValue(QStringLiteral("FRQ_FROM")), QStringLiteral("12000"));
        QCOMPARE(iniValue(QStringLiteral("SCAN_DWELL")), QStringLiteral("200"));
    }
    QCOMPARE(iniValue(QStringLiteral("FRQ")), expectedFrq);
    QCOMPARE(iniValue(QStringLiteral("FRQ_STEP")), QStringLiteral("100"));
    if (situation == "search")
        QCOMPARE(iniValue(QStringLiteral("NAME")), QStringLiteral("Welle"));
    // A row count of zero shows that the cancelled input box saved no station.
    if (situation == "input") {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(m_dir->filePath(QStringLiteral("VELM.MDB")));
        QVERIFY(db.open());
        QSqlQuery count(QStringLiteral("SELECT COUNT(*) FROM RECEIVE"), db);
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 0);
    }
    // Removing a connection name that was never added does nothing, so this line runs in every
    // row.
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    // Checked before the cleanup guard runs, so it shows that the program deleted its own lock
    // file.
    QCOMPARE(lockFiles(), QStringList());
}

QTEST_GUILESS_MAIN(TerminationTest)
#include "test_termination.moc"
