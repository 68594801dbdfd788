// The main window in shared-port mode and with the preselector, on a
// private session bus with the switcher and preselector simulators as
// processes and the receiver simulator on a pseudo-terminal.

#include "link/mcomm.h"
#include "link/serialport.h"
#include "tests/support/bussim.h"
#include "tests/support/mainwindowfixture.h"
#include "ui/statusbar.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using testsupport::BusSim;

// init gives each slot a fresh MainWindowFixture, and cleanup frees it. Switcher and preselector
// simulators are local BusSim objects, so each lives only for the slot that starts it.
class PortSharingTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void panelClickHandsPortBackAndAsksAgain();
    void refusedStartLeavesOwnPictureAndClickCallsNothing();
    void sharedModeTwoDoesNotEnableTheClick();
    void connectionKindReadOneWay_data();
    void connectionKindReadOneWay();
    void lostPortTurnsPlugRedAndClickAsksAgain();
    void preselectorFollowsTypedFrequency();
    void preselectorFollowsEveryScanStep();

private:
    void setRsOrOle(const QString &value);
    void loadShared();
    // The tests expect panel4() to show pic_com(0) while MSComm1 is open and pic_com(1) after the
    // port was handed back or lost.
    void clickPanel4() { QTest::mouseClick(m_fx->form()->findChild<QLabel *>("panel4"), Qt::LeftButton); }
    PicturePtr panel4() { return m_fx->control<StatusBar>("StatusBar1")->panelPicture(4); }

    MainWindowFixture *m_fx = nullptr;
    // loadShared hands this switcher to each new form. As a member of the test object, it outlives
    // every fixture deleted in cleanup.
    DBusPortSwitcher m_switcher;
};

void PortSharingTest::init()
{
    m_fx = new MainWindowFixture;
    QString error;
    // If setUp fails, it fills error, which becomes the failure message.
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
}

void PortSharingTest::cleanup()
{
    delete m_fx;
    m_fx = nullptr;
}

void PortSharingTest::setRsOrOle(const QString &value)
{
    // This writes the store that the form reads. Each slot calls it before loadShared, and the
    // expected switcher calls after loading show that the value takes effect on load.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "MAREND", "MAREND");
    store.setValue("Communication/RS_OR_OLE", value);
}

void PortSharingTest::loadShared()
{
    // The callback puts the switcher into the form as part of load. The start-up
    // GET_MCOMM_Portnummer and COM_DEMAND calls checked afterwards go through it.
    m_fx->load([this](MAREND_FRM &form) { form.setPortSwitcher(&m_switcher); });
}

// With RS_OR_OLE 1, each click on panel 4 alternates between COM_LEAVE with the port closed and
// COM_DEMAND with the port open again. The picture follows each change.
void PortSharingTest::panelClickHandsPortBackAndAsksAgain()
{
    BusSim switcher(BusSim::Switcher);
    QVERIFY2(switcher.start({"--port", "1"}), qPrintable(switcher.errorText()));
    setRsOrOle("1");
    loadShared();
    QVERIFY(m_fx->form()->MSComm1().portOpen());
    QCOMPARE(panel4(), m_fx->form()->pic_com(0));
    QCOMPARE(switcher.calls(), QStringList({"CALL GET_MCOMM_Portnummer", "CALL COM_DEMAND 3"}));

    clickPanel4();
    QVERIFY(!m_fx->form()->MSComm1().portOpen());
    QCOMPARE(panel4(), m_fx->form()->pic_com(1));
    QCOMPARE(switcher.calls().last(), QString("CALL COM_LEAVE 3"));

    clickPanel4();
    QCOMPARE(switcher.calls().last(), QString("CALL COM_DEMAND 3"));
    QVERIFY(m_fx->form()->MSComm1().portOpen());
    QCOMPARE(panel4(), m_fx->form()->pic_com(0));

    // A refused hand-back keeps the port.
    QVERIFY(switcher.control("leave NO"));
    clickPanel4();
    QVERIFY(m_fx->form()->MSComm1().portOpen());
    QCOMPARE(panel4(), m_fx->form()->pic_com(0));
}

// With the switcher started with these arguments, the port stays closed at start-up and panel 4
// shows neither port picture. A click then sends no switcher call and opens no dialog.
void PortSharingTest::refusedStartLeavesOwnPictureAndClickCallsNothing()
{
    BusSim switcher(BusSim::Switcher);
    QVERIFY2(switcher.start({"--demand", "ok"}), qPrintable(switcher.errorText()));
    setRsOrOle("1");
    loadShared();
    QVERIFY(!m_fx->form()->MSComm1().portOpen());
    QVERIFY(panel4() != m_fx->form()->pic_com(0));
    QVERIFY(panel4() != m_fx->form()->pic_com(1));
    const int calls = switcher.calls().size();
    clickPanel4();
    QCOMPARE(switcher.calls().size(), calls);
    QVERIFY(m_fx->dialogs().shown.isEmpty());
}

// RS_OR_OLE 2 still opens the port through the switcher at start, but the click adds no call and
// leaves the port open.
void PortSharingTest::sharedModeTwoDoesNotEnableTheClick()
{
    BusSim switcher(BusSim::Switcher);
    QVERIFY2(switcher.start(), qPrintable(switcher.errorText()));
    setRsOrOle("2");
    loadShared();
    QVERIFY(m_fx->form()->MSComm1().portOpen());   // shared for the start
    const int calls = switcher.calls().size();
    clickPanel4();
    QCOMPARE(switcher.calls().size(), calls);
    QVERIFY(m_fx->form()->MSComm1().portOpen());
}

void PortSharingTest::connectionKindReadOneWay_data()
{
    QTest::addColumn<QString>("rsOrOle");
    QTest::addColumn<bool>("clickHandsBack");

    // Any number but 0 is the switcher for the start and for panel 4; only
    // exactly 1 makes the panel's click hand the port over.
    QTest::newRow("1") << "1" << true;
    // 1.0 must count as exactly 1; 0.4 and 70000 use the switcher at start but do not hand the
    // port back.
    QTest::newRow("1.0") << "1.0" << true;
    QTest::newRow("0.4") << "0.4" << false;
    QTest::newRow("70000") << "70000" << false;
}

void PortSharingTest::connectionKindReadOneWay()
{
    QFETCH(QString, rsOrOle);
    QFETCH(bool, clickHandsBack);

    BusSim switcher(BusSim::Switcher);
    QVERIFY2(switcher.start({"--port", "1"}), qPrintable(switcher.errorText()));
    setRsOrOle(rsOrOle);
    loadShared();
    QCOMPARE(switcher.calls(), QStringList({"CALL GET_MCOMM_Portnummer", "CALL COM_DEMAND 3"}));
    QVERIFY(m_fx->form()->MSComm1().portOpen());
    // No text containing Fehler may appear in panel 1, showing that the value was read at load
    // without an error.
    QVERIFY2(!m_fx->panel1().contains(QLatin1String("Fehler")), qPrintable(m_fx->panel1()));
    QCOMPARE(panel4(), m_fx->form()->pic_com(0));

    clickPanel4();
    QCOMPARE(!m_fx->form()->MSComm1().portOpen(), clickHandsBack);
    // A hand-back adds COM_LEAVE as a third call after the two from loading.
    QCOMPARE(switcher.calls().size(), clickHandsBack ? 3 : 2);
}

// A receiver that hangs up takes the port with it: the plug turns red, and
// a click then asks the switcher for the port again.
void PortSharingTest::lostPortTurnsPlugRedAndClickAsksAgain()
{
    BusSim switcher(BusSim::Switcher);
    QVERIFY2(switcher.start({"--port", "1"}), qPrintable(switcher.errorText()));
    setRsOrOle("1");
    loadShared();
    QCOMPARE(panel4(), m_fx->form()->pic_com(0));

    // The receiver simulator ends on this command, and the form notices later from its event loop,
    // hence QTRY_VERIFY.
    QVERIFY2(m_fx->sim().control(QStringLiteral("hangup")), qPrintable(m_fx->sim().errorText()));
    QVERIFY(m_fx->sim().waitForFinished());
    QTRY_VERIFY(!m_fx->form()->MSComm1().portOpen());
    QCOMPARE(panel4(), m_fx->form()->pic_com(1));

    const int calls = switcher.calls().size();
    clickPanel4();
    QCOMPARE(switcher.calls().size(), calls + 1);
    QCOMPARE(switcher.calls().last(), QString("CALL COM_DEMAND 3"));
    // Since the port was lost, not handed back, the click only demands it again; no COM_LEAVE may
    // appear in the log.
    QVERIFY(!switcher.calls().contains(QString("CALL COM_LEAVE 3")));
}

void PortSharingTest::preselectorFollowsTypedFrequency()
{
    BusSim preselector(BusSim::Preselector);
    QVERIFY2(preselector.start(), qPrintable(preselector.errorText()));
    m_fx->writeIni("PRESELECTOR", "1");
    m_fx->writeIni("PRESELECTORnr", "1");
    m_fx->load();
    QVERIFY(m_fx->control<QCheckBox>("CHK_PRESELECTOR")->isChecked());
    // The typed 15000,05 must reach the preselector with one decimal in the platform separator,
    // the half rounding up to 15000.1.
    m_fx->typeFrequency("15000,05", true);
    QVERIFY(preselector.waitForLog("CALL SET_PRE_CHANNEL B"));
    const QString sep = QLocale().decimalPoint();
    QVERIFY(preselector.waitForLog("CALL PUT_FRQ 15000" + sep + "1"));
    QCOMPARE(m_fx->control<QLabel>("LBL_PRESELECTOR_STATUS")->text(), QString("PRESELECTOR :       SETTING"));

    // Unticking writes the key at once and stops the updates.
    m_fx->control<QCheckBox>("CHK_PRESELECTOR")->click();
    QCOMPARE(m_fx->ini("PRESELECTOR"), QString("0"));
    const int calls = preselector.calls().size();
    m_fx->typeFrequency("7000", true);
    // Waiting until the receiver gets the new frequency proves the typed value was fully handled.
    // Only then is the preselector's unchanged call count meaningful.
    QTRY_VERIFY(m_fx->sim().commands().last().startsWith("FRQ C2 14 07 00 00 00"));
    QCOMPARE(preselector.calls().size(), calls);
    // After unticking, the status label keeps its last text.
    QCOMPARE(m_fx->control<QLabel>("LBL_PRESELECTOR_STATUS")->text(), QString("PRESELECTOR :       SETTING"));
}

void PortSharingTest::preselectorFollowsEveryScanStep()
{
    BusSim preselector(BusSim::Preselector);
    QVERIFY2(preselector.start(), qPrintable(preselector.errorText()));
    m_fx->writeIni("PRESELECTOR", "1");
    m_fx->writeIni("PRESELECTORnr", "5");   // frequency only
    m_fx->writeIni("FRQ_FROM", "10000");
    m_fx->writeIni("FRQ_TO", "10003");
    m_fx->writeIni("SCAN_STEP", "1000");
    m_fx->writeIni("SCAN_DWELL", "0");
    m_fx->load();
    const QString sep = QLocale().decimalPoint();
    QVERIFY(preselector.waitForLog("CALL PUT_FRQ 01000,0"));   // the start-up 10.00 kHz, below its range
    QTest::mouseClick(m_fx->control<QPushButton>("SCAN_START"), Qt::LeftButton);
    QStringList expected;
    // The scan must send one PUT_FRQ per step from FRQ_FROM to FRQ_TO, in order, with one decimal
    // and the locale separator. mid(1) skips the start-up call.
    for (const char *f : {"10000", "10001", "10002", "10003"})
        expected << "CALL PUT_FRQ " + QString(f) + sep + "0";
    QCOMPARE(preselector.calls().mid(1), expected);
}

QTEST_MAIN(PortSharingTest)
#include "tst_portsharing.moc"
