// The window as the program's one control interface: tuning, steps and
// scans asked for by the control port or a page take the window's own
// paths to the receiver simulator, and every change is published with
// what made it.

#include "tests/support/mainwindowfixture.h"
#include "tuning/scanloop.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(ChangeOrigin)

class ControlHostTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tuneCarriesItsOrigin_data();
    void tuneCarriesItsOrigin();
    void stepsAndPresets();
    void scanFromAPageRunsWithItsOwnValues();
    void pageHoldsAndStopsTheScan();

private:
    void load(const QString &frq = QStringLiteral("15000"));
    QStringList sentFrequencies();
    RigctlHost &host() { return *m_fx->form(); }

    MainWindowFixture *m_fx = nullptr;
};

void ControlHostTest::init()
{
    qRegisterMetaType<ChangeOrigin>();
    m_fx = new MainWindowFixture;
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
}

void ControlHostTest::cleanup()
{
    delete m_fx;
    m_fx = nullptr;
}

void ControlHostTest::load(const QString &frq)
{
    m_fx->writeIni("FRQ", frq);
    m_fx->writeIni("FRQ_FROM", "10000");
    m_fx->writeIni("FRQ_TO", "10010");
    m_fx->writeIni("SCAN_STEP", "1000");
    m_fx->writeIni("SCAN_DWELL", "0");
    m_fx->load();
    QTRY_COMPARE(m_fx->sim().commands().size(), 1);
}

// The kHz text of every frequency command after the one at load.
QStringList ControlHostTest::sentFrequencies()
{
    QStringList result;
    for (const QString &line : m_fx->sim().commands().mid(1))
        result << line.section(' ', 7, 7);
    return result;
}

void ControlHostTest::tuneCarriesItsOrigin_data()
{
    QTest::addColumn<ChangeOrigin>("origin");
    QTest::newRow("page") << ChangeOrigin::Page;
    QTest::newRow("control port") << ChangeOrigin::Rigctl;
    QTest::newRow("window") << ChangeOrigin::Window;
}

void ControlHostTest::tuneCarriesItsOrigin()
{
    QFETCH(ChangeOrigin, origin);
    load();
    QSignalSpy changes(&host().events(), &ControlEvents::stateChanged);
    if (origin == ChangeOrigin::Window)
        m_fx->typeFrequency("12345.6", true);
    else if (origin == ChangeOrigin::Rigctl)
        QCOMPARE(host().setFrequencyHz(12345600), int(RigctlHost::Acknowledged));
    else
        QCOMPARE(host().tune(12345600, origin), int(RigctlHost::Acknowledged));
    QTRY_COMPARE(sentFrequencies(), QStringList{"12345.60"});
    QVERIFY(!changes.isEmpty());
    for (const QList<QVariant> &change : changes)
        QCOMPARE(change.at(0).value<ChangeOrigin>(), origin);
    const ControlState state = host().controlState();
    QCOMPARE(state.display, QString("12345.60"));
    QCOMPARE(state.receiver.frequencyHz, 12345600);
    QCOMPARE(state.linkText, QString("ON LINE"));
    QCOMPARE(state.lastOrigin, origin);
}

void ControlHostTest::stepsAndPresets()
{
    load();
    QVERIFY(host().selectStepPreset(0, ChangeOrigin::Page));
    QCOMPARE(host().controlState().step, 900);
    QCOMPARE(host().controlState().stepPreset, 0);
    QCOMPARE(host().step(1, ChangeOrigin::Page), int(RigctlHost::Acknowledged));
    QVERIFY(host().setStep(5, ChangeOrigin::Page));
    QCOMPARE(m_fx->field("FRQ_STEP")->text(), QString("5"));
    QCOMPARE(host().step(-1, ChangeOrigin::Page), int(RigctlHost::Acknowledged));
    QVERIFY(!host().setStep(0, ChangeOrigin::Page));
    QVERIFY(!host().selectStepPreset(4, ChangeOrigin::Page));
    QCOMPARE(host().controlState().step, 5);
    QTRY_COMPARE(sentFrequencies(), (QStringList{"15009.00", "15008.95"}));
    QCOMPARE(host().controlState().lastOrigin, ChangeOrigin::Page);
}

// The scan runs in the program's event loop once the page's call has
// returned; what a page does during it is done from the changes it sees.
void ControlHostTest::scanFromAPageRunsWithItsOwnValues()
{
    load();
    ScanRequest request;
    request.fromKHz = "12000";
    request.toKHz = "12002";
    request.stepHz = "1000";
    request.dwellMs = "0";
    QList<ChangeOrigin> origins;
    bool sawScan = false, secondRefused = false;
    connect(&host().events(), &ControlEvents::stateChanged, this, [&](ChangeOrigin origin) {
        origins << origin;
        if (host().controlState().scanning && !sawScan) {
            sawScan = true;
            secondRefused = !host().startScan(request, ChangeOrigin::Page);   // one scan at a time
        }
    });
    QVERIFY(host().startScan(request, ChangeOrigin::Page));
    QTRY_VERIFY_WITH_TIMEOUT(sawScan && !m_fx->form()->isScanning(), 20000);
    QVERIFY(secondRefused);
    QTRY_COMPARE(sentFrequencies(), (QStringList{"12000.00", "12001.00", "12002.00"}));
    // The window's own scan values stay as they were.
    QCOMPARE(m_fx->field("FRQ_FROM")->text(), QString("10000"));
    QCOMPARE(m_fx->field("FRQ_TO")->text(), QString("10010"));
    QVERIFY(m_fx->control<QPushButton>("SCAN_START")->isVisible());
    QCOMPARE(origins, QList<ChangeOrigin>(origins.size(), ChangeOrigin::Page));
}

void ControlHostTest::pageHoldsAndStopsTheScan()
{
    load();
    ScanRequest request;
    request.fromKHz = "12000";
    request.toKHz = "13000";
    request.stepHz = "1000";
    // No dwell: the pause asked for at the first step holds the scan at once,
    // and the stop comes while it is held.
    request.dwellMs = "0";
    bool paused = false, stopped = false, refused = false;
    QString captionWhilePaused;
    ControlState whilePaused;
    connect(&host().events(), &ControlEvents::stateChanged, this, [&] {
        const ControlState state = host().controlState();
        if (paused || !state.scanning || state.scanKHz < 12000)
            return;
        paused = true;
        // While the scan owns the frequency a page neither steps nor recalls.
        refused = host().step(1, ChangeOrigin::Page) == RigctlHost::Refused
                  && !host().recallStation(1, ChangeOrigin::Page);
        host().setScanPaused(true, ChangeOrigin::Page);
        QTimer::singleShot(0, this, [&] {
            whilePaused = host().controlState();
            captionWhilePaused = m_fx->control<QPushButton>("SCAN_SUSPEND")->text();
            host().stopScan(ChangeOrigin::Page);
            stopped = true;
        });
    });
    QVERIFY(host().startScan(request, ChangeOrigin::Page));
    QTRY_VERIFY_WITH_TIMEOUT(stopped && !m_fx->form()->isScanning(), 20000);
    QVERIFY(refused);
    QVERIFY(whilePaused.scanning && whilePaused.scanPaused && !whilePaused.scanHeldBySignal);
    QCOMPARE(whilePaused.scanKHz, 12000.0);
    QCOMPARE(captionWhilePaused, QString("Continue"));
    QTRY_COMPARE(sentFrequencies(), QStringList{"12000.00"});
    QCOMPARE(m_fx->control<QPushButton>("SCAN_SUSPEND")->text(), QString("Pause"));
    const ControlState state = host().controlState();
    QVERIFY(!state.scanning && !state.scanPaused);
    QCOMPARE(state.scanKHz, 0.0);
}

QTEST_MAIN(ControlHostTest)
#include "tst_controlhost.moc"
