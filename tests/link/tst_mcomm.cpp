/*
 * Checks the D-Bus port switcher wrappers against the switcher simulator, then drives
 * ReceiverLink::COM_INIT through them. Each case first starts a BusSim with scripted answers,
 * faults or callbacks, and a ReceiverSim where one is needed. Only after that does it build a
 * DBusPortSwitcher or a Window and make its calls. Results are checked three ways: the values
 * returned, the VbError number caught by errorOf, and the call log the simulator keeps. The
 * per-user store, the program directory and the VelmCode values are reset in init, so no case sees
 * settings or timeouts left by another.
 */
#include "app/inifile.h"
#include "app/usersettings.h"
#include "app/vberror.h"
#include "app/velmcode.h"
#include "link/class_mcomm.h"
#include "link/mcomm.h"
#include "link/receiverlink.h"
#include "link/serialport.h"
#include "tests/support/bussim.h"
#include "tests/support/portmapping.h"
#include "tests/support/receiversim.h"

#include "tests/support/vberrorof.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using testsupport::BusSim;
using testsupport::ReceiverSim;

using testsupport::errorOf;

namespace {

// Matches the "--port 3" the switcher simulator is told to hand out. comInitSharedPort maps this
// number to the receiver's pseudo-terminal, so a granted demand opens the simulator's device.
constexpr qint16 SharedPort = 3;
const QString Frequency = QStringLiteral("1500050");
// The line the receiver simulator logs when the command for Frequency reaches it. Waiting for it
// proves the bytes went out on the port COM_INIT opened.
const QString FrequencyLog = QStringLiteral("FRQ C2 14 15 00 05 00 15000.50 kHz");
// Entries as the switcher simulator records them. COM_DEMAND and COM_LEAVE carry the port number 3
// that the wrappers pass.
const QString GetPortCall = QStringLiteral("CALL GET_MCOMM_Portnummer");
const QString DemandCall = QStringLiteral("CALL COM_DEMAND 3");
const QString LeaveCall = QStringLiteral("CALL COM_LEAVE 3");

// Lets failuresAreRaised run any wrapper inside errorOf from a row's text. Any name other than
// GET_PORT or DEMAND falls through to LEAVE.
void callWrapper(PortSwitcher &switcher, const QString &wrapper)
{
    if (wrapper == u"GET_PORT")
        switcher.MCOMM_GET_PORT();
    else if (wrapper == u"DEMAND")
        switcher.MCOMM_DEMAND();
    else
        switcher.MCOMM_LEAVE();
}

// The main window's part in the shared-port start: its serial port, the
// link over it with the switcher on the bus, and status panel 1.
struct Window
{
    // timeoutMs goes straight to the switcher, so comInitWithHungSwitcher can cut short its wait
    // on an unanswered call.
    explicit Window(VelmCode &values, int timeoutMs = AutomationObject::DefaultTimeoutMs)
        : link(port, values), switcher(timeoutMs)
    {
        // Each text the link would put on status panel 1 is appended in order, so an empty list
        // means COM_INIT showed nothing.
        link.setStatusSink([this](const QString &text) { status << text; });
        link.setSwitcher(&switcher);
    }

    // port is declared before link, so it is constructed first and outlives the link that holds a
    // reference to it.
    SerialPort port;
    ReceiverLink link;
    DBusPortSwitcher switcher;
    QStringList status;
};

} // namespace

// The port switcher's calls over the test's private bus, against the real
// switcher simulator, and COM_INIT's shared-port start through them onto a
// receiver simulator's pseudo-terminal mapped to COM3.
class TestMcomm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void wrappersCallTheSwitcher();
    void answersComeBackUnexamined_data();
    void answersComeBackUnexamined();
    void failuresAreRaised_data();
    void failuresAreRaised();
    void noSwitcherIsKeptBetweenCalls();

    void comInitSharedPort_data();
    void comInitSharedPort();
    void comInitWithoutSwitcher();
    void comInitWithHungSwitcher();
    void switcherCallsBackDuringDemand_data();
    void switcherCallsBackDuringDemand();

private:
    void setUser(const QString &key, const QString &value);

    std::unique_ptr<QTemporaryDir> m_programDir;
    VelmCode m_values;
};

void TestMcomm::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "no session bus: run this test under dbus-run-session (ctest does)");
    // Called once for the whole run. init then clears the store before every case, so settings
    // written by setUser never leak from one case into the next.
    testsupport::isolateUserStore();
}

void TestMcomm::init()
{
    testsupport::clearUserStore();
    // A fresh directory per case. INI_FILE points at a VELM.INI inside it that no case here
    // writes, so COM_INIT reads no settings from a file.
    m_programDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_programDir->isValid());
    setProgramDirectory(m_programDir->path());
    // Resetting drops fields such as COM_TIMEOUT that an earlier COM_INIT stored.
    m_values = VelmCode();
    m_values.INI_FILE = programFilePath(programDirectory(), QStringLiteral("VELM.INI"));
}

void TestMcomm::setUser(const QString &key, const QString &value)
{
    // COM_INIT reads RS_OR_OLE and COM from this Communication section, as the cases below rely
    // on.
    SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Communication"), key, value);
}

void TestMcomm::wrappersCallTheSwitcher()
{
    BusSim sim(BusSim::Switcher);
    // All three answers are scripted at start. The call log then shows that each wrapper made
    // exactly one call, in this order.
    QVERIFY2(sim.start({"--port", "3", "--demand", "OK", "--leave", "DONE"}),
             qPrintable(sim.errorText()));
    DBusPortSwitcher switcher;
    QCOMPARE(switcher.MCOMM_GET_PORT(), qint16(3));
    QCOMPARE(switcher.MCOMM_DEMAND(), QStringLiteral("OK"));
    QCOMPARE(switcher.MCOMM_LEAVE(), QStringLiteral("DONE"));
    // The simulator refuses anything but a 16-bit integer for COM_DEMAND
    // and COM_LEAVE, so their answers above prove the argument's type.
    QCOMPARE(sim.calls(), (QStringList{GetPortCall, DemandCall, LeaveCall}));
}

void TestMcomm::answersComeBackUnexamined_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("OK") << "OK";
    QTest::newRow("lower case") << "ok";
    QTest::newRow("ERROR") << "ERROR";
    QTest::newRow("garbage") << "#?%\t x";
    QTest::newRow("blanks") << " OK ";
    QTest::newRow("empty") << "";
}

void TestMcomm::answersComeBackUnexamined()
{
    QFETCH(QString, answer);

    BusSim sim(BusSim::Switcher);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // control changes the answers of the running simulator. Every row, including the empty and
    // blank-padded ones, must come back unchanged, so the wrappers neither trim nor judge the
    // text.
    QVERIFY(sim.control(QStringLiteral("demand ") + answer));
    QVERIFY(sim.control(QStringLiteral("leave ") + answer));
    DBusPortSwitcher switcher;
    QCOMPARE(switcher.MCOMM_DEMAND(), answer);
    QCOMPARE(switcher.MCOMM_LEAVE(), answer);
}

void TestMcomm::failuresAreRaised_data()
{
    QTest::addColumn<QStringList>("simArguments");   // empty: no switcher at all
    QTest::addColumn<QString>("wrapper");
    QTest::addColumn<int>("error");

    QTest::newRow("no switcher, GET_PORT") << QStringList() << "GET_PORT"
                                           << int(VbError::CannotCreateObject);
    QTest::newRow("no switcher, DEMAND") << QStringList() << "DEMAND"
                                         << int(VbError::CannotCreateObject);
    QTest::newRow("no switcher, LEAVE") << QStringList() << "LEAVE"
                                        << int(VbError::CannotCreateObject);
    // Error answers, calls with no reply and a simulator exiting mid-call all surface as
    // AutomationError.
    QTest::newRow("error answer") << QStringList{"--error", "COM_DEMAND"} << "DEMAND"
                                  << int(VbError::AutomationError);
    QTest::newRow("no answer") << QStringList{"--hang", "COM_LEAVE"} << "LEAVE"
                               << int(VbError::AutomationError);
    QTest::newRow("exits during the call") << QStringList{"--crash", "GET_MCOMM_Portnummer"}
                                           << "GET_PORT" << int(VbError::AutomationError);
    // A text port cannot become a number, giving TypeMismatch. 65539 is above 32767, the largest
    // qint16, giving Overflow.
    QTest::newRow("port is no number") << QStringList{"--port-type", "s", "--port", "COM3"}
                                       << "GET_PORT" << int(VbError::TypeMismatch);
    QTest::newRow("port beyond 16 bits") << QStringList{"--port-type", "i", "--port", "65539"}
                                         << "GET_PORT" << int(VbError::Overflow);
}

void TestMcomm::failuresAreRaised()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, wrapper);
    QFETCH(int, error);

    BusSim sim(BusSim::Switcher);
    // With empty arguments no simulator runs, so no switcher is on the bus and each wrapper raises
    // CannotCreateObject.
    if (!simArguments.isEmpty())
        QVERIFY2(sim.start(simArguments), qPrintable(sim.errorText()));
    // 300 ms keeps the no-answer row short, since that call fails only when this timeout runs out.
    DBusPortSwitcher switcher(300);
    QCOMPARE(errorOf([&] { callWrapper(switcher, wrapper); }), error);
}

void TestMcomm::noSwitcherIsKeptBetweenCalls()
{
    // Built before either simulator exists and kept across both. The switcher therefore answers
    // from whichever simulator is on the bus at the time of each call.
    DBusPortSwitcher switcher;
    {
        BusSim first(BusSim::Switcher);
        QVERIFY2(first.start({"--port", "3"}), qPrintable(first.errorText()));
        QCOMPARE(switcher.MCOMM_GET_PORT(), qint16(3));
    }
    // QTRY_COMPARE retries because the first simulator's exit and the release of its bus name take
    // time after its scope ends.
    QTRY_COMPARE(errorOf([&] { switcher.MCOMM_GET_PORT(); }), int(VbError::CannotCreateObject));

    BusSim second(BusSim::Switcher);
    QVERIFY2(second.start({"--port", "5"}), qPrintable(second.errorText()));
    // 5 rather than 3 shows the second call reached the new simulator and not a kept connection.
    QCOMPARE(switcher.MCOMM_GET_PORT(), qint16(5));
}

void TestMcomm::comInitSharedPort_data()
{
    QTest::addColumn<QString>("rsOrOle");
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("open");

    // Rows where GET_PORT gives 0 or less make no demand at all. A demand opens the port only on
    // the exact answer "OK", so case and blanks count. A port sent as text "3" or as uint32 is
    // accepted, unlike the "COM3" text in failuresAreRaised.
    const QStringList both{GetPortCall, DemandCall};
    const QStringList getOnly{GetPortCall};
    QTest::newRow("port 3 granted") << "1" << QStringList{"--port", "3", "--demand", "OK"} << both
                                    << true;
    QTest::newRow("RS_OR_OLE 2 is shared too") << "2" << QStringList{"--port", "3"} << both << true;
    QTest::newRow("port as text") << "1" << QStringList{"--port-type", "s", "--port", "3"} << both
                                  << true;
    QTest::newRow("port as uint32") << "1" << QStringList{"--port-type", "u", "--port", "3"} << both
                                    << true;
    QTest::newRow("port 0 opens nothing") << "1" << QStringList{"--port", "0"} << getOnly << false;
    QTest::newRow("negative port opens nothing") << "1" << QStringList{"--port", "-1"} << getOnly
                                                 << false;
    QTest::newRow("lower-case ok is a refusal") << "1" << QStringList{"--port", "3", "--demand", "ok"}
                                                << both << false;
    QTest::newRow("ERROR is a refusal") << "1" << QStringList{"--port", "3", "--demand", "ERROR"}
                                        << both << false;
    QTest::newRow("OK with a blank is a refusal")
        << "1" << QStringList{"--port", "3", "--demand", "OK "} << both << false;
}

void TestMcomm::comInitSharedPort()
{
    QFETCH(QString, rsOrOle);
    QFETCH(QStringList, simArguments);
    QFETCH(QStringList, calls);
    QFETCH(bool, open);

    ReceiverSim receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorText()));
    testsupport::mapPort(SharedPort, receiver.devicePath());
    BusSim switcher(BusSim::Switcher);
    QVERIFY2(switcher.start(simArguments), qPrintable(switcher.errorText()));
    setUser(QStringLiteral("RS_OR_OLE"), rsOrOle);
    // Set to a number other than SharedPort, so opening on 3 shows the switcher's port won.
    setUser(QStringLiteral("COM"), QStringLiteral("9"));   // not used in shared mode

    Window window(m_values);
    window.link.COM_INIT();
    // Refusals and non-positive ports are silent: nothing appears on status panel 1.
    QCOMPARE(window.status, QStringList());
    QCOMPARE(window.port.portOpen(), open);
    QCOMPARE(switcher.calls(), calls);
    if (!open)
        return;
    QCOMPARE(window.port.commPort(), SharedPort);
    // OnLine together with the receiver's log proves the opened port is the simulator's
    // pseudo-terminal.
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OnLine));
    QVERIFY2(receiver.waitForLog(FrequencyLog), qPrintable(receiver.errorText()));
}

void TestMcomm::comInitWithoutSwitcher()
{
    setUser(QStringLiteral("RS_OR_OLE"), QStringLiteral("1"));
    Window window(m_values);
    window.link.COM_INIT();
    // The expected text carries whatever port number the link shows after failing to reach the
    // switcher.
    const QString failure = ReceiverLink::failureText(
        VbError::CannotCreateObject, QStringLiteral("Cannot create object MCOMM.Class_mcomm"),
        window.port.commPort());
    QCOMPARE(window.status, QStringList{failure});
    QVERIFY(!window.port.portOpen());
}

void TestMcomm::comInitWithHungSwitcher()
{
    ReceiverSim receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorText()));
    testsupport::mapPort(SharedPort, receiver.devicePath());
    BusSim switcher(BusSim::Switcher);
    QVERIFY2(switcher.start({"--port", "3", "--hang", "COM_DEMAND"}), qPrintable(switcher.errorText()));
    setUser(QStringLiteral("RS_OR_OLE"), QStringLiteral("1"));

    // The switcher waits 300 ms. The 8000 ms margin only catches a COM_INIT that waits far past
    // that.
    Window window(m_values, 300);
    QElapsedTimer clock;
    clock.start();
    window.link.COM_INIT();
    QVERIFY2(clock.elapsed() < 300 + 8000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!window.port.portOpen());
    QCOMPARE(window.status.size(), 1);
    QVERIFY2(window.status.first().startsWith(QStringLiteral("440   Did not receive a reply")),
             qPrintable(window.status.first()));
    // COM=3 is the port GET_PORT returned before COM_DEMAND hung.
    QVERIFY(window.status.first().endsWith(
        QStringLiteral(" COM=3     Fehler bei der Initialisierung ")));
}

void TestMcomm::switcherCallsBackDuringDemand_data()
{
    QTest::addColumn<bool>("openBefore");
    QTest::addColumn<QString>("callback");
    QTest::addColumn<bool>("openAfter");

    // COM_INIT closes the port first; a nested OPEN_COM opens it and the
    // granted demand then finds it open already: no second open, no error.
    QTest::newRow("OPEN_COM inside COM_DEMAND") << true << "OPEN_COM" << true;
    // A nested CLOSE_COM finds the port closed already; the grant opens it.
    QTest::newRow("CLOSE_COM inside COM_DEMAND") << true << "CLOSE_COM" << true;
    // The port starts closed; a nested GET_PRGM_NAME answers the program name and the granted
    // demand then opens the port.
    QTest::newRow("GET_PRGM_NAME inside COM_DEMAND") << false << "GET_PRGM_NAME" << true;
}

void TestMcomm::switcherCallsBackDuringDemand()
{
    QFETCH(bool, openBefore);
    QFETCH(QString, callback);
    QFETCH(bool, openAfter);

    ReceiverSim receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorText()));
    testsupport::mapPort(SharedPort, receiver.devicePath());
    setUser(QStringLiteral("RS_OR_OLE"), QStringLiteral("1"));

    Window window(m_values);
    // The exported object hands the switcher the window's own SerialPort, so a callback during
    // COM_DEMAND acts on the port COM_INIT is working with.
    class_mcomm exported([&window] { return &window.port; });
    QVERIFY2(exported.registerOnBus(), qPrintable(exported.registrationError()));
    if (openBefore) {
        // Opened on SharedPort before COM_INIT, which closes it first, as the row comments
        // describe.
        window.port.setCommPort(SharedPort);
        window.port.setPortOpen(true);
    }

    BusSim switcher(BusSim::Switcher);
    // The simulator calls back into MAREND.class_mcomm while it is handling COM_DEMAND, that is,
    // while COM_INIT is still waiting for the demand's answer.
    QVERIFY2(switcher.start({"--port", "3", "--callback",
                             QStringLiteral("COM_DEMAND=MAREND.class_mcomm.") + callback}),
             qPrintable(switcher.errorText()));
    window.link.COM_INIT();
    QCOMPARE(window.status, QStringList());
    QCOMPARE(window.port.portOpen(), openAfter);
    // The simulator logs each callback's answer: the program name for GET_PRGM_NAME, and "OK" for
    // the port calls.
    const QString expected = callback == u"GET_PRGM_NAME" ? QStringLiteral("MAREND")
                                                          : QStringLiteral("OK");
    QVERIFY2(switcher.waitForLog(QStringLiteral("CALLBACK MAREND.class_mcomm.%1 %2")
                                     .arg(callback, expected)),
             qPrintable(switcher.errorText()));
    // After the nested calls the port must still carry a frequency command to the receiver.
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OnLine));
}

QTEST_GUILESS_MAIN(TestMcomm)
#include "tst_mcomm.moc"
