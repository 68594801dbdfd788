// The scanner on the main window against the receiver simulator: what each
// pass sends, pause and stop from inside the running scan, the locked
// controls, and the ends of a scan that the window must survive.

#include "tests/support/mainwindowfixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <ctime>

// Runs each scan against a fresh MainWindowFixture built in init() and deleted in cleanup(). The
// fixture's receiver simulator records every frequency command the window sends.
class ScannerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void passSendsItsFrequencies_data();
    void passSendsItsFrequencies();
    void pauseHoldsTheFrequencyAndStopEndsIt();
    void controlsLockedDuringScan();
    void zeroStepHoldsStartUntilStop();
    void emptyLoopingPassWaitsWithoutSpinning();
    void closingTheWindowEndsTheScanFirst();

private:
    void loadWithScan(const QString &from, const QString &to, const QString &step, const QString &dwell);
    QStringList sentFrequencies(int skip = 1);
    QPushButton *button(const char *name) { return m_fx->control<QPushButton>(name); }
    // Runs fn once the scan handler is running, after delayMs.
    void during(int delayMs, std::function<void()> fn) { QTimer::singleShot(delayMs, Qt::PreciseTimer, m_fx->form(), fn); }

    // Owned by the test; null between test functions.
    MainWindowFixture *m_fx = nullptr;
};

void ScannerTest::init()
{
    m_fx = new MainWindowFixture;
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
}

void ScannerTest::cleanup()
{
    delete m_fx;
    m_fx = nullptr;
}

void ScannerTest::loadWithScan(const QString &from, const QString &to, const QString &step,
                               const QString &dwell)
{
    // Writes the scan range, step and dwell, plus the working frequency 15000, then loads the
    // window. The load sends one frequency command, and waiting for it keeps that command apart
    // from the counts below.
    m_fx->writeIni("FRQ_FROM", from);
    m_fx->writeIni("FRQ_TO", to);
    m_fx->writeIni("SCAN_STEP", step);
    m_fx->writeIni("SCAN_DWELL", dwell);
    m_fx->writeIni("FRQ", "15000");
    m_fx->load();
    QTRY_COMPARE(m_fx->sim().commands().size(), 1);
}

// The kHz text of every frequency command after the first skip ones.
QStringList ScannerTest::sentFrequencies(int skip)
{
    QStringList result;
    for (const QString &line : m_fx->sim().commands().mid(skip))
        result << line.section(' ', 7, 7);
    return result;
}

void ScannerTest::passSendsItsFrequencies_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // The step column is in Hz, as the row names read: 100 gives 10.00, 10.10 and so on. -1000000
    // walks down 1000 kHz at a time, from 20000 to 10000 in 11 sends.
    QTest::newRow("10 to 11 by 100 Hz") << "10" << "11" << "100" << 10 << "10.00" << "10.90";
    QTest::newRow("both ends of the top") << "29999" << "30000" << "1000" << 2 << "29999.00" << "30000.00";
    QTest::newRow("103 steps at 20 MHz") << "20000" << "20001" << "10" << 103 << "20000.00" << "20001.00";
    // 1 to 12 kHz: 1..9 are shown but not sent.
    QTest::newRow("below 10 kHz not sent") << "1" << "12" << "1000" << 3 << "10.00" << "12.00";
    QTest::newRow("downward") << "20000" << "10000" << "-1000000" << 11 << "20000.00" << "10000.00";
}

void ScannerTest::passSendsItsFrequencies()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, step);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    loadWithScan(from, to, step, "0");
    QTest::mouseClick(button("SCAN_START"), Qt::LeftButton);   // returns when the pass has ended
    // count is the number of sends after the load's one. first and last check the ends of the
    // pass, and the buttons must return to the idle layout.
    QTRY_COMPARE(m_fx->sim().commands().size(), 1 + count);
    const QStringList sent = sentFrequencies();
    QCOMPARE(sent.first(), first);
    QCOMPARE(sent.last(), last);
    QVERIFY(button("SCAN_START")->isVisible());
    QVERIFY(!button("SCAN_STOP")->isVisible());
}

void ScannerTest::pauseHoldsTheFrequencyAndStopEndsIt()
{
    loadWithScan("10000", "10010", "1000", "300");
    QString captionWhilePaused;
    int sentWhilePaused = -1;
    // These timers fire while the click on SCAN_START below is still running the scan, so both
    // actions happen from inside it.
    during(100, [&] { QTest::mouseClick(button("SCAN_SUSPEND"), Qt::LeftButton); });   // inside the first dwell
    during(900, [&] {
        captionWhilePaused = button("SCAN_SUSPEND")->text();
        sentWhilePaused = m_fx->sim().commands().size();
        QTest::mouseClick(button("SCAN_STOP"), Qt::LeftButton);
    });
    QTest::mouseClick(button("SCAN_START"), Qt::LeftButton);
    QCOMPARE(captionWhilePaused, QString("Continue"));
    // Two commands: the load's and 10000.00. The pause kept the scan on that frequency well past
    // its 300 ms dwell.
    QCOMPARE(sentWhilePaused, 2);   // the dwell ended, the scan held 10000.00
    // Stopping from the paused state resets the caption and sends nothing more.
    QCOMPARE(button("SCAN_SUSPEND")->text(), QString("Pause"));
    QCOMPARE(m_fx->sim().commands().size(), 2);
    QCOMPARE(m_fx->field("FRQDISP")->text(), QString("10000.00"));
}

void ScannerTest::controlsLockedDuringScan()
{
    loadWithScan("10000", "10100", "1000", "50");
    // Controls that must be disabled while scanning. free lists those that must stay usable, the
    // scan range and loop settings among them.
    const char *locked[] = {"Picture1", "FRQDISP", "FRQSTEPDEFAULT_0", "FRQSTEPDEFAULT_3", "UpDown1",
                            "UpDown3", "FRQ_STEP", "MANUAL_BUTTON", "EXIT_BUTTON", "Database",
                            "QUICK_BUTTON", "Command_save_P", "Command_saveas_P"};
    const char *free[] = {"FRQ_FROM", "FRQ_TO", "SCAN_STEP", "SCAN_DWELL", "UpDown5", "UpDown6",
                          "UpDown7", "UpDown8", "CHK_LOOP", "CHK_PRESELECTOR", "CMD_Einstellungen"};
    QStringList wrong;
    during(120, [&] {
        for (const char *name : locked)
            if (m_fx->control<QWidget>(name)->isEnabled())
                wrong << QString("%1 enabled").arg(name);
        for (const char *name : free)
            if (!m_fx->control<QWidget>(name)->isEnabled())
                wrong << QString("%1 disabled").arg(name);
        if (button("SCAN_START")->isVisible() || !button("SCAN_STOP")->isVisible()
            || !button("SCAN_SUSPEND")->isVisible())
            wrong << "scan buttons";
        QTest::mouseClick(button("SCAN_STOP"), Qt::LeftButton);
    });
    QTest::mouseClick(button("SCAN_START"), Qt::LeftButton);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    // After stop, each locked control must be enabled again.
    for (const char *name : locked)
        QVERIFY2(m_fx->control<QWidget>(name)->isEnabled(), name);
}

void ScannerTest::zeroStepHoldsStartUntilStop()
{
    // A zero step never moves off the start, so with a 20 ms dwell the scan keeps resending
    // 12000.00 until stop. At least two sends within 400 ms shows that it repeats.
    loadWithScan("12000", "13000", "0", "20");
    during(400, [&] { QTest::mouseClick(button("SCAN_STOP"), Qt::LeftButton); });
    QTest::mouseClick(button("SCAN_START"), Qt::LeftButton);
    const QStringList sent = sentFrequencies();
    QVERIFY(sent.size() >= 2);
    QCOMPARE(sent, QStringList(sent.size(), "12000.00"));
}

// CPU time used by the whole process, not wall-clock time. A blocking wait adds little to it,
// while a busy loop adds about as long as it runs.
static double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void ScannerTest::emptyLoopingPassWaitsWithoutSpinning()
{
    // Going from 20000 down to 10000 with a positive step sends nothing. Looping makes that empty
    // pass repeat until stop.
    loadWithScan("20000", "10000", "1000", "0");
    m_fx->control<QCheckBox>("CHK_LOOP")->setChecked(true);
    double cpuAtStart = 0, cpuAfterSecond = 0;
    bool stillResponsive = false;
    during(200, [&] { cpuAtStart = processCpuSeconds(); });
    during(1200, [&] {
        cpuAfterSecond = processCpuSeconds();
        stillResponsive = true;
        QTest::mouseClick(button("SCAN_STOP"), Qt::LeftButton);
    });
    QTest::mouseClick(button("SCAN_START"), Qt::LeftButton);
    QVERIFY(stillResponsive);
    // A spinning loop would use the whole second; waiting uses next to nothing.
    QVERIFY2(cpuAfterSecond - cpuAtStart < 0.3, qPrintable(QString::number(cpuAfterSecond - cpuAtStart)));
    // Only the load's command: the empty pass never sent.
    QCOMPARE(m_fx->sim().commands().size(), 1);
    QVERIFY(button("SCAN_START")->isVisible());
}

void ScannerTest::closingTheWindowEndsTheScanFirst()
{
    // At 250 ms, with a 100 ms dwell, the scan is in mid-range when the window closes.
    loadWithScan("10000", "20000", "1000", "100");
    int sentAtClose = -1;
    during(250, [&] {
        sentAtClose = m_fx->sim().commands().size();
        m_fx->form()->close();   // the close box
    });
    QTest::mouseClick(button("SCAN_START"), Qt::LeftButton);
    QTRY_VERIFY(!m_fx->form()->isVisible());
    // The scan start stays as written, and FRQ matches the frequency on the display once the
    // window is closed.
    QCOMPARE(m_fx->ini("FRQ_FROM"), QString("10000"));
    QCOMPARE(m_fx->ini("FRQ"), m_fx->field("FRQDISP")->text());
    // The scan is over with the window, not merely slow to send.
    QVERIFY(!m_fx->form()->isScanning());
    // Waiting past several 100 ms dwells would show further sends if the scan had outlived the
    // close.
    QTest::qWait(300);
    QCOMPARE(m_fx->sim().commands().size(), sentAtClose);
}

QTEST_MAIN(ScannerTest)
#include "tst_scanner.moc"
