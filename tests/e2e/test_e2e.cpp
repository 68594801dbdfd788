// The built program under a real X server, driven with real key presses and
// clicks, against the receiver simulator on a pseudo-terminal.

#include "accessibility.h"
#include "controls.h"
#include "desktop.h"
#include "tests/support/bussim.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace e2e;

// Each test gets a fresh temporary directory, simulator and program from init, and cleanup tears
// them down. The X server started by initTestCase lasts for all tests.
class E2ETest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void typedFrequencyReachesReceiverAndExitSaves();
    void trafficLightsBringControlCenterToFront();
    void knobClickAndShortScan();
    void stationSavedAndRecalledThroughQuickKey();
    void optionsDialogMovesLinkToAnotherPort();
    void preselectorReceivesTypedFrequency();
    void searchWindowFindsAndTunes();
    void searchResultScannedStationByStation();

private:
    void startSimulator();
    void startProgram();
    void prepareIni(const QByteArray &contents);
    void prepareStations(const QList<std::pair<const char *, double>> &stations);
    // Counts frequency commands in the simulator log, one per occurrence of the prefix.
    int commandCount() const { return readFile(m_simLog).count(QStringLiteral("FRQ C2")); }
    // The kHz of every frequency command the simulator received, in order.
    QStringList sentFrequencies() const;
    // What the program's windows show, read through the accessibility bus.
    QStringList shownTexts() { return m_accessibility->names(QStringLiteral("MAREND")); }
    // The log is read afresh on each call, so these helpers suit QTRY polling.
    bool logHas(const QString &bytes) const { return readFile(m_simLog).contains(bytes); }
    QString iniValue(const QString &key) const;

    Desktop m_desktop;
    // Owned here. A new directory is made per test and deleted in cleanup, which removes
    // everything in it.
    QTemporaryDir *m_dir = nullptr;
    QProcess m_sim;
    QProcess m_program;
    // Set only for preselectorReceivesTypedFrequency.
    std::unique_ptr<testsupport::BusSim> m_preselector;
    // Set only for searchResultScannedStationByStation; its presence makes startProgram turn
    // accessibility on.
    std::unique_ptr<AccessibilityBus> m_accessibility;
    QString m_simLog;
    // The main window's id, found by startProgram.
    QString m_window;
};

void E2ETest::initTestCase()
{
    QString error;
    // A display that cannot start fails the whole run before any test.
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
}

void E2ETest::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // Per-test files and services must be ready before startProgram, which launches the program
    // that reads them.
    if (QByteArray(QTest::currentTestFunction()) == "preselectorReceivesTypedFrequency") {
        prepareIni("[MAREND]\nPRESELECTOR=1\nPRESELECTORnr=0\n");
        m_preselector = std::make_unique<testsupport::BusSim>(testsupport::BusSim::Preselector);
        QVERIFY2(m_preselector->start(), qPrintable(m_preselector->errorText()));
    }
    if (QByteArray(QTest::currentTestFunction()) == "searchWindowFindsAndTunes")
        prepareStations({{"Radio Alpha", 5955.0}, {"Deutsche Welle", 6075.0}, {"BBC", 9410.0}});
    if (QByteArray(QTest::currentTestFunction()) == "searchResultScannedStationByStation") {
        prepareStations({{"Radio Alpha", 5955.0}, {"Deutsche Welle", 6075.0},
                         {"Beyond the top", 30000.5}, {"BBC", 9410.0}});
        prepareIni("[MAREND]\nSCAN_DWELL=500\nLOOP=1\n");
        // Started before the program, so startProgram sees it and sets
        // QT_LINUX_ACCESSIBILITY_ALWAYS_ON. The bus launcher runs on the same display.
        m_accessibility = std::make_unique<AccessibilityBus>();
        QString error;
        QVERIFY2(m_accessibility->start(m_desktop.display(), &error), qPrintable(error));
    }
    if (QByteArray(QTest::currentTestFunction()) == "knobClickAndShortScan")
        prepareIni("[MAREND]\nFRQ_FROM=12000\nFRQ_TO=12010\nSCAN_STEP=1000\nSCAN_DWELL=300\n");
    // The simulator's link must exist before the program opens the port mapped to it.
    startSimulator();
    startProgram();
}

void E2ETest::cleanup()
{
    if (m_program.state() != QProcess::NotRunning) {
        // The program is killed, not asked to stop. Tests that exit it themselves leave it
        // NotRunning.
        m_program.kill();
        m_program.waitForFinished(3000);
    }
    m_sim.terminate();
    m_sim.waitForFinished(3000);
    m_preselector.reset();
    m_accessibility.reset();
    // Deleting the QTemporaryDir removes its files, so no INI, database or log outlives the test.
    delete m_dir;
    m_dir = nullptr;
}

void E2ETest::startSimulator()
{
    m_simLog = m_dir->filePath(QStringLiteral("receiver.log"));
    // MAREND_RECEIVER_SIM is the simulator's path from the build. It creates the link at
    // receiver-tty and logs what it receives to receiver.log.
    m_sim.start(QStringLiteral(MAREND_RECEIVER_SIM),
                {QStringLiteral("--link"), m_dir->filePath(QStringLiteral("receiver-tty")),
                 QStringLiteral("--log"), m_simLog});
    QVERIFY(m_sim.waitForStarted(5000));
    // The program must not start before the link file exists.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir->filePath(QStringLiteral("receiver-tty"))), 5000);
}

// The program runs from a directory of its own, so VELM.INI is written
// there, with a per-user store that maps COM1 to the simulator.
void E2ETest::startProgram()
{
    const QString exe = m_dir->filePath(QStringLiteral("marend"));
    // Copying the executable makes its own directory the temporary one.
    QVERIFY(QFile::copy(QStringLiteral(MAREND_EXE), exe));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("config/MAREND"))));
    QFile conf(m_dir->filePath(QStringLiteral("config/MAREND/MAREND.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    const QByteArray simulator = m_dir->filePath(QStringLiteral("receiver-tty")).toUtf8();
    // For this test COM1 points at a path that does not exist, and only COM3 reaches the
    // simulator.
    if (QByteArray(QTest::currentTestFunction()) == "optionsDialogMovesLinkToAnotherPort")
        conf.write("[Ports]\nCOM1=" + m_dir->filePath(QStringLiteral("no-such-tty")).toUtf8()
                   + "\nCOM3=" + simulator + "\n");
    else
        conf.write("[Ports]\nCOM1=" + simulator + "\n");
    conf.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_desktop.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The per-user store is the config directory written above, so the MAREND/MAREND.conf made
    // here is the one read.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    // preselectorReceivesTypedFrequency relies on the C locale for its decimal separator.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    if (m_accessibility)
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    m_program.start(exe, {});
    QVERIFY(m_program.waitForStarted(5000));
    // Waits up to 20 s by default; every test starts from this window id.
    m_window = m_desktop.waitForWindow(QStringLiteral("MAREND V7712"));
    QVERIFY2(!m_window.isEmpty(), "the main window did not appear");
}

QStringList E2ETest::sentFrequencies() const
{
    QStringList sent;
    for (const QString &line : readFile(m_simLog).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("FRQ C2 14 ")))
            sent << line.section(QLatin1Char(' '), 7, 7);
    return sent;
}

QString E2ETest::iniValue(const QString &key) const
{
    const QString ini = readFile(m_dir->filePath(QStringLiteral("VELM.INI")));
    for (const QString &line : ini.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // The key is matched case-insensitively and must be followed by '='. Key FRQ takes
        // "frq=15000.50" but not "FRQ_FROM=1".
        if (trimmed.startsWith(key + QLatin1Char('='), Qt::CaseInsensitive))
            return trimmed.mid(key.size() + 1);
    }
    // A value no real entry has, so a missing key fails the comparison visibly instead of passing
    // as empty.
    return QStringLiteral("<missing>");
}

void E2ETest::typedFrequencyReachesReceiverAndExitSaves()
{
    // Without VELM.INI the program starts on 10.00 kHz.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 00 01 00 00")), 10000);

    // The frequency display gets the focus before the typing.
    m_desktop.click(m_window, FrqDispCentre.x(), FrqDispCentre.y());
    m_desktop.type(QStringLiteral("15000,5"));
    m_desktop.key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 15 00 05 00")), 10000);

    // The exit code must be 0, so a killed or crashed program fails here.
    m_desktop.click(m_window, ExitCentre.x(), ExitCentre.y());
    QVERIFY(m_program.waitForFinished(10000));
    QCOMPARE(m_program.exitCode(), 0);

    QCOMPARE(iniValue(QStringLiteral("FRQ")), QStringLiteral("15000.50"));
    // This test never set these keys, so they are what the program writes on exit when it started
    // without an INI.
    QCOMPARE(iniValue(QStringLiteral("FRQ_FROM")), QStringLiteral("1"));
    QCOMPARE(iniValue(QStringLiteral("FRQ_TO")), QStringLiteral("29999"));
    QCOMPARE(iniValue(QStringLiteral("SCAN_STEP")), QStringLiteral("10"));
    QCOMPARE(iniValue(QStringLiteral("SCAN_DWELL")), QStringLiteral("10"));
    QCOMPARE(iniValue(QStringLiteral("FRQ_STEP")), QStringLiteral("100"));
    QCOMPARE(iniValue(QStringLiteral("LOOP")), QStringLiteral("0"));
}

void E2ETest::trafficLightsBringControlCenterToFront()
{
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_desktop.display());
    other.setProcessEnvironment(env);
    // An xmessage window titled Control Center, placed apart from the main window at +500+400.
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), QStringLiteral("Control Center"),
                                             QStringLiteral("-geometry"), QStringLiteral("+500+400"),
                                             QStringLiteral("port switcher")});
    QVERIFY(other.waitForStarted(5000));
    const QString controlCenter = m_desktop.waitForWindow(QStringLiteral("Control Center"));
    QVERIFY(!controlCenter.isEmpty());

    // Clicking the display first gives the main window the focus. The later change of focus can
    // then only come from the status bar click.
    m_desktop.click(m_window, FrqDispCentre.x(), FrqDispCentre.y());
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.xdotool({QStringLiteral("getwindowfocus")}), m_window, 5000);
    m_desktop.click(m_window, TrafficLightsPanel.x(), TrafficLightsPanel.y());
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.xdotool({QStringLiteral("getwindowfocus")}), controlCenter, 5000);

    other.kill();
    other.waitForFinished(3000);
}

void E2ETest::prepareIni(const QByteArray &contents)
{
    // Must run before startProgram. The QFile closes when it goes out of scope.
    QFile ini(m_dir->filePath(QStringLiteral("VELM.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(contents);
}

// A station file as an operator brings it along, made by the engine itself.
void E2ETest::prepareStations(const QList<std::pair<const char *, double>> &stations)
{
    {
        // A named connection, inside an inner scope. db and query are destroyed before
        // removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
        db.setDatabaseName(m_dir->filePath(QStringLiteral("VELM.MDB")));
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The AUTOINCREMENT Number gives the stations 1, 2, 3 in insertion order. Later tests
        // compare ACTREC and QUICK_NR0 with these numbers.
        QVERIFY(query.exec(QStringLiteral(
            "CREATE TABLE RECEIVE (Number INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, FREQUENCY REAL,"
            " COUNTRY TEXT, MODE TEXT, BANDWITH TEXT, BFO TEXT, AGC TEXT, RF_GAIN TEXT, SQUELCH TEXT,"
            " NOISE_BLANKER TEXT, DATE TEXT)")));
        for (const auto &[name, frequency] : stations) {
            // Only NAME and FREQUENCY are filled; the other columns stay NULL.
            query.prepare(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES (?, ?)"));
            query.addBindValue(QString::fromUtf8(name));
            query.addBindValue(frequency);
            QVERIFY(query.exec());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
}

void E2ETest::searchWindowFindsAndTunes()
{
    // Nothing is clicked until the start-up command has reached the simulator.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 00 01 00 00")), 10000);
    m_desktop.click(m_window, DatabaseButton.x(), DatabaseButton.y());
    const QString search = m_desktop.waitForWindow(QStringLiteral("Database"));
    QVERIFY2(!search.isEmpty(), "the search window did not appear");
    m_desktop.click(search, SearchName.x(), SearchName.y());
    // ctrl+a selects what the field holds, so the typed text replaces it.
    m_desktop.key(QStringLiteral("ctrl+a"));
    m_desktop.type(QStringLiteral("deutsche welle"));   // the whole name, in other case
    m_desktop.click(search, SearchButton.x(), SearchButton.y());
    m_desktop.click(search, TuneToStation.x(), TuneToStation.y());
    // Tuning to the found station reaches the receiver.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 06 07 50 00")), 10000);
    // The window tunes before it closes; a click on EXIT while it is still
    // up would go to a window that a modal one blocks.
    QVERIFY(m_desktop.waitForWindowGone(QStringLiteral("Database")));

    m_desktop.click(m_window, ExitCentre.x(), ExitCentre.y());
    QVERIFY(m_program.waitForFinished(10000));
    // The stored name keeps the typed lower case. ACTREC is 2, Deutsche Welle's Number from
    // prepareStations.
    QCOMPARE(iniValue(QStringLiteral("NAME")), QStringLiteral("deutsche welle"));
    QCOMPARE(iniValue(QStringLiteral("ACTREC")), QStringLiteral("2"));
}

// Four stations found, one beyond the tuning range, scanned with Loop at a
// 500 ms dwell; one station is deleted by another program mid-scan. The
// station line is read through the accessibility bus, where a label's
// text is its name.
void E2ETest::searchResultScannedStationByStation()
{
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 00 01 00 00")), 10000);
    // The main window's title among the names shows the program is on the accessibility bus. Until
    // then the walk finds nothing.
    QTRY_VERIFY_WITH_TIMEOUT(shownTexts().contains(QStringLiteral("MAREND V7712")), 10000);
    // No station name is shown before the scan starts.
    QVERIFY(!shownTexts().contains(QStringLiteral("Radio Alpha")));
    m_desktop.click(m_window, DatabaseButton.x(), DatabaseButton.y());
    const QString search = m_desktop.waitForWindow(QStringLiteral("Database"));
    QVERIFY2(!search.isEmpty(), "the search window did not appear");
    m_desktop.click(search, ScanList.x(), ScanList.y());   // from the first row
    QVERIFY(m_desktop.waitForWindowGone(QStringLiteral("Database")));

    // The first pass in grid order without the station beyond the range,
    // each station named in the station line while it is tuned; then Loop
    // starts over at the first row.
    const QStringList names{"Radio Alpha", "Deutsche Welle", "BBC"};
    QString stationLine;
    // Polls until the walk finds an object named after any of the three stations. From then on
    // that path is read with nameAt, one call instead of a walk.
    QTRY_VERIFY_WITH_TIMEOUT(
        !(stationLine = m_accessibility->pathOf(QStringLiteral("MAREND"), names)).isEmpty(), 10000);
    for (const QString &name : names)
        QTRY_COMPARE_WITH_TIMEOUT(m_accessibility->nameAt(stationLine), name, 10000);
    // 10.00 is the start-up tuning. Two passes follow, neither with 30000.5.
    const QStringList passes{"10.00", "5955.00", "6075.00", "9410.00", "5955.00", "6075.00", "9410.00"};
    // Five commands: the start-up one, one full pass, and the first row of the next pass.
    QTRY_VERIFY_WITH_TIMEOUT(sentFrequencies().size() >= 5, 10000);
    QCOMPARE(sentFrequencies().mid(0, 5), passes.mid(0, 5));

    // Deleted by another program at the start of a pass: skipped when its
    // turn comes.
    const int seen = int(sentFrequencies().size());
    // Waits for a new pass to begin: more commands than seen, the newest being 5955.00. If seen is
    // 5, that next 5955.00 is at index 7.
    QTRY_VERIFY_WITH_TIMEOUT(sentFrequencies().size() > seen && sentFrequencies().last() == "5955.00",
                             10000);
    // The index of the first command of that pass.
    const int passStart = int(sentFrequencies().size()) - 1;
    // Everything before it must still follow passes. Past index 7 the list has no more entries to
    // compare.
    QCOMPARE(sentFrequencies().mid(0, qMin(passStart, 7)), passes.mid(0, qMin(passStart, 7)));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(m_dir->filePath(QStringLiteral("VELM.MDB")));
        // The busy timeout lets the delete wait up to 5 s for a lock instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("DELETE FROM RECEIVE WHERE NAME = 'BBC'")));
        // Exactly one row, BBC, is removed.
        QCOMPARE(query.numRowsAffected(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // Four commands from the pass start: two short passes without BBC.
    QTRY_VERIFY_WITH_TIMEOUT(sentFrequencies().size() >= passStart + 4, 10000);
    const QStringList afterDelete = sentFrequencies().mid(passStart, 4);
    // On failure the message lists every frequency sent.
    QVERIFY2(afterDelete == QStringList({"5955.00", "6075.00", "5955.00", "6075.00"}),
             qPrintable(sentFrequencies().join(' ')));
    QVERIFY2(!readFile(m_simLog).contains(QStringLiteral("30000.50")), "beyond the range was sent");

    // Pause: the station in hand stays tuned.
    m_desktop.click(m_window, PauseScan.x(), PauseScan.y());
    // Holding is proved by no new command during the next 800 ms.
    QTest::qWait(1000);   // the running dwell ends, then the scan holds
    const QStringList atPause = sentFrequencies();
    QTest::qWait(800);
    QCOMPARE(sentFrequencies(), atPause);

    // Stop: the station in hand is the current one, and the controls work
    // again: the quick key panel stores it on its first key.
    m_desktop.click(m_window, StopScan.x(), StopScan.y());
    QTest::qWait(300);
    // Stop sends nothing further.
    QCOMPARE(sentFrequencies(), atPause);
    const QString inHand = atPause.last();
    // The station in hand follows from the last frequency sent; the next check confirms it is one
    // of the two left.
    const QString inHandName = inHand == QLatin1String("5955.00") ? QStringLiteral("Radio Alpha")
                                                                    : QStringLiteral("Deutsche Welle");
    QVERIFY2(inHand == QLatin1String("5955.00") || inHand == QLatin1String("6075.00"), qPrintable(inHand));
    QCOMPARE(m_accessibility->nameAt(stationLine), inHandName);
    m_desktop.click(m_window, QuickKeyButton.x(), QuickKeyButton.y());
    const QString panel = m_desktop.waitForWindow(
        QStringLiteral("QUICK KEY      Rechte Maustaste = aktuelle Station speichern"));
    QVERIFY2(!panel.isEmpty(), "the quick key panel did not open after Stop");
    // Button 3, a right click, stores the current station on the first key.
    m_desktop.click(panel, FirstQuickKey.x(), FirstQuickKey.y(), 3);
    QVERIFY(m_desktop.waitForWindowGone(
        QStringLiteral("QUICK KEY      Rechte Maustaste = aktuelle Station speichern")));

    m_desktop.click(m_window, ExitCentre.x(), ExitCentre.y());
    QVERIFY(m_program.waitForFinished(10000));
    // Nothing was sent after the pause, through Stop, the quick key and exit.
    QCOMPARE(sentFrequencies(), atPause);
    QCOMPARE(iniValue(QStringLiteral("QUICK_TXT0")), inHandName);
    // Radio Alpha and Deutsche Welle are Numbers 1 and 2 from prepareStations. ACTREC and
    // QUICK_NR0 must both name the station in hand.
    const QString number = inHandName == QLatin1String("Radio Alpha") ? QStringLiteral("1") : QStringLiteral("2");
    QCOMPARE(iniValue(QStringLiteral("QUICK_NR0")), number);
    QCOMPARE(iniValue(QStringLiteral("ACTREC")), number);
    // The stored frequency equals the last one sent, in the same format.
    QCOMPARE(iniValue(QStringLiteral("FRQ")), inHand);
}

void E2ETest::knobClickAndShortScan()
{
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 00 01 00 00")), 10000);
    m_desktop.click(m_window, KnobCentre.x(), KnobCentre.y());   // left: up by the 1 kHz step
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 00 01 10 00")), 10000);

    // A scan from 12000 kHz in 1 kHz steps, 300 ms on each.
    m_desktop.click(m_window, StartScan.x(), StartScan.y());
    // The first scan command has arrived; Stop follows at once.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 12 00 10 00")), 10000);
    m_desktop.click(m_window, StopScan.x(), StopScan.y());
    // Waits longer than the 300 ms dwell, so a command already under way lands before the count.
    QTest::qWait(800);
    const int afterStop = commandCount();
    QTest::qWait(800);
    // A second 800 ms without a new command shows the scan has stopped.
    QCOMPARE(commandCount(), afterStop);

    m_desktop.click(m_window, ExitCentre.x(), ExitCentre.y());   // usable again after the scan
    QVERIFY(m_program.waitForFinished(10000));
}

void E2ETest::stationSavedAndRecalledThroughQuickKey()
{
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 00 01 00 00")), 10000);
    m_desktop.click(m_window, FrqDispCentre.x(), FrqDispCentre.y());
    m_desktop.type(QStringLiteral("7100"));
    m_desktop.key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 07 10 00 00")), 10000);

    m_desktop.click(m_window, SaveAsButton.x(), SaveAsButton.y());
    // The exact title MAREND matches the input box, not the main window titled MAREND V7712.
    const QString inputBox = m_desktop.waitForWindow(QStringLiteral("MAREND"));
    QVERIFY2(!inputBox.isEmpty(), "the input box did not appear");
    m_desktop.type(QStringLiteral("Radio Test"));
    m_desktop.key(QStringLiteral("Return"));
    QVERIFY(m_desktop.waitForWindowGone(QStringLiteral("MAREND")));

    // Store the current station on the first quick key with a right click.
    m_desktop.click(m_window, QuickKeyButton.x(), QuickKeyButton.y());
    QString panel = m_desktop.waitForWindow(
        QStringLiteral("QUICK KEY      Rechte Maustaste = aktuelle Station speichern"));
    QVERIFY2(!panel.isEmpty(), "the quick key panel did not appear");
    // A right click stores the current station on the first key.
    m_desktop.click(panel, FirstQuickKey.x(), FirstQuickKey.y(), 3);
    QVERIFY(m_desktop.waitForWindowGone(
        QStringLiteral("QUICK KEY      Rechte Maustaste = aktuelle Station speichern")));

    // Tune elsewhere, then recall the key.
    m_desktop.click(m_window, FrqDispCentre.x(), FrqDispCentre.y());
    m_desktop.type(QStringLiteral("9000"));
    m_desktop.key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 09 00 00 00")), 10000);
    // Counted after the 9000 command, so the recall must add exactly one command.
    const int before = commandCount();
    m_desktop.click(m_window, QuickKeyButton.x(), QuickKeyButton.y());
    panel = m_desktop.waitForWindow(QStringLiteral("QUICK KEY      Rechte Maustaste = aktuelle Station speichern"));
    QVERIFY(!panel.isEmpty());
    // A left click on the key recalls its station.
    m_desktop.click(panel, FirstQuickKey.x(), FirstQuickKey.y());
    QTRY_COMPARE_WITH_TIMEOUT(commandCount(), before + 1, 10000);
    QVERIFY(readFile(m_simLog).trimmed().endsWith(QStringLiteral("REPLY 02")));
    // The last 7100 command comes after the last 9000 command, so the recall retuned to the stored
    // frequency.
    QVERIFY(readFile(m_simLog).lastIndexOf(QStringLiteral("C2 14 07 10 00 00"))
            > readFile(m_simLog).lastIndexOf(QStringLiteral("C2 14 09 00 00 00")));
    // The panel recalls, then closes: EXIT is clicked once it is gone.
    QVERIFY(m_desktop.waitForWindowGone(
        QStringLiteral("QUICK KEY      Rechte Maustaste = aktuelle Station speichern")));

    m_desktop.click(m_window, ExitCentre.x(), ExitCentre.y());
    QVERIFY(m_program.waitForFinished(10000));

    // Read from the INI written on exit.
    QCOMPARE(iniValue(QStringLiteral("QUICK_TXT0")), QStringLiteral("Radio Test"));
    QCOMPARE(iniValue(QStringLiteral("QUICK_NR0")), QStringLiteral("1"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e"));
        db.setDatabaseName(m_dir->filePath(QStringLiteral("VELM.MDB")));
        QVERIFY(db.open());
        // Exactly one row must exist: Save As stored the station once, with the typed name and
        // 7100.
        QSqlQuery query(QStringLiteral("SELECT NAME, FREQUENCY FROM RECEIVE"), db);
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("Radio Test"));
        QCOMPARE(query.value(1).toDouble(), 7100.0);
        QVERIFY(!query.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e"));
}

void E2ETest::optionsDialogMovesLinkToAnotherPort()
{
    // Port 1 leads nowhere: nothing reaches the receiver at start-up.
    QTest::qWait(500);
    // With COM1 on a missing path, half a second passes without a frequency command.
    QCOMPARE(commandCount(), 0);

    m_desktop.click(m_window, OptionsButton.x(), OptionsButton.y());
    const QString options = m_desktop.waitForWindow(QStringLiteral("Optionen"));
    QVERIFY2(!options.isEmpty(), "the options dialog did not appear");
    m_desktop.click(options, OptionsComNumber.x(), OptionsComNumber.y());
    // ctrl+a selects the port number, so the typed 3 replaces it.
    m_desktop.key(QStringLiteral("ctrl+a"));
    m_desktop.type(QStringLiteral("3"));
    m_desktop.click(options, OptionsOk.x(), OptionsOk.y());
    // Until the modal dialog is gone the main window takes no input.
    QVERIFY(m_desktop.waitForWindowGone(QStringLiteral("Optionen")));

    m_desktop.click(m_window, FrqDispCentre.x(), FrqDispCentre.y());
    m_desktop.type(QStringLiteral("6000"));
    m_desktop.key(QStringLiteral("Return"));
    // The frequency reaches the simulator, so the link now runs over COM3.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 06 00 00 00")), 10000);
    // The chosen port was written to the per-user store.
    QVERIFY(readFile(m_dir->filePath(QStringLiteral("config/MAREND/MAREND.conf"))).contains(QStringLiteral("COM=3")));

    m_desktop.click(m_window, ExitCentre.x(), ExitCentre.y());
    QVERIFY(m_program.waitForFinished(10000));
}

void E2ETest::preselectorReceivesTypedFrequency()
{
    // The preselector's calls are read from its own log through BusSim, and the receiver's
    // commands from the simulator's log.
    QVERIFY(m_preselector->waitForLog(QStringLiteral("CALL PUT_FRQ 01000,0")));   // 10.00 kHz at start
    m_desktop.click(m_window, FrqDispCentre.x(), FrqDispCentre.y());
    // Typed with a comma, like the frequency in the first test.
    m_desktop.type(QStringLiteral("15000,05"));
    m_desktop.key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("C2 14 15 00 00 50")), 10000);
    QVERIFY(m_preselector->waitForLog(QStringLiteral("CALL SET_PRE_CHANNEL A")));
    // The program runs in the C locale: a full stop as the separator.
    QVERIFY(m_preselector->waitForLog(QStringLiteral("CALL PUT_FRQ 15000.1")));

    m_desktop.click(m_window, ExitCentre.x(), ExitCentre.y());
    QVERIFY(m_program.waitForFinished(10000));
}

// The test process needs no GUI of its own; the program under test draws on Xvfb.
QTEST_GUILESS_MAIN(E2ETest)
#include "test_e2e.moc"
