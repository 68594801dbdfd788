/*
 * Runs the automation proxy, AutomationObject, against simulator processes (BusSim) on the session
 * bus the test runs under. The tests cover creation, answers converted to text and to a 16-bit
 * integer, argument types, error numbers with their descriptions, and the timeout bound. Each test
 * starts its own simulator, whose command-line options script the answer, its bus type, an error,
 * a crash or a hang. It then creates the proxy by bus name and calls through it. errorOf runs a
 * lambda and yields the VbError number it raised (0 for none), and optionally its description.
 */
#include "app/vberror.h"
#include "link/automation.h"
#include "tests/support/bussim.h"

#include "tests/support/vberrorof.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <functional>

using testsupport::BusSim;

using testsupport::errorOf;

namespace {

// The proxy is created from these strings as they stand, and the simulators started as
// BusSim::Preselector and BusSim::Switcher answer under them, so a program ID is used directly as
// a bus name.
const QString Preselector = QStringLiteral("HARMOSTAT.FRQ_SET");
const QString Switcher = QStringLiteral("MCOMM.Class_mcomm");
// Started by the test bus from its service folder (tests/support/CMakeLists.txt).
const QString Activated = QStringLiteral("MAREND.test.ActivatedPreselector");

// Asks the bus daemon whether any connection owns the name; value() waits for the daemon's reply
// and gives false if the query itself failed.
bool owned(const QString &name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

} // namespace

// The automation proxy against the simulators on the test's private session
// bus: creation, answers of every type, errors and the timeout bound.
class TestAutomation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void missingServerCannotBeCreated_data();
    void missingServerCannotBeCreated();
    void serverGoneBeforeTheCall();
    void activatableServerIsStarted();

    void textAnswers_data();
    void textAnswers();
    void int16Answers_data();
    void int16Answers();
    void argumentsKeepTheirTypes();

    void failedCalls_data();
    void failedCalls();
    void hungServerIsBounded_data();
    void hungServerIsBounded();
    void blockingCallProcessesNoEvents();

    void simulatorEndsWithItsBus_data();
    void simulatorEndsWithItsBus();
};

// Guards the whole run. Without a session bus every creation would fail with CannotCreateObject,
// and the tests below would then pass or fail for the wrong reason.
void TestAutomation::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "no session bus: run this test under dbus-run-session (ctest does)");
}

// Four ways a name can fail: a valid name nobody owns, a valid name with no service file to start
// it, a string with a blank that is no bus name, and an empty string. Each must give the same
// error number and a description that ends in the name as given. For the empty row that is the
// text with its trailing blank.
void TestAutomation::missingServerCannotBeCreated_data()
{
    QTest::addColumn<QString>("progId");
    QTest::newRow("nobody owns it") << Preselector;
    QTest::newRow("no such service file") << QStringLiteral("MAREND.test.Nobody");
    QTest::newRow("not a bus name") << QStringLiteral("HARMOSTAT FRQ_SET");
    QTest::newRow("empty") << QString();
}

void TestAutomation::missingServerCannotBeCreated()
{
    QFETCH(QString, progId);

    QElapsedTimer clock;
    clock.start();
    QString description;
    // The object is built inside the lambda, so a throw from its constructor is what errorOf
    // catches.
    QCOMPARE(errorOf([&] { AutomationObject object(progId); }, &description),
             int(VbError::CannotCreateObject));
    QCOMPARE(description, QStringLiteral("Cannot create object ") + progId);
    // The bus answers at once; the timeout is not waited out.
    QVERIFY2(clock.elapsed() < AutomationObject::DefaultTimeoutMs,
             qPrintable(QString::number(clock.elapsed())));
}

// The proxy is created while the simulator owns the name, and then the simulator is killed.
// QTRY_VERIFY polls until the daemon has dropped the name, so the call below surely finds no
// owner. The test expects that call to raise the same CannotCreateObject that creation would.
void TestAutomation::serverGoneBeforeTheCall()
{
    BusSim sim(BusSim::Preselector);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    const AutomationObject object(Preselector);
    sim.kill();
    QTRY_VERIFY(!owned(Preselector));

    QString description;
    QCOMPARE(errorOf([&] { object.callText(QStringLiteral("PUT_FRQ"), {QStringLiteral("1")}); },
                     &description),
             int(VbError::CannotCreateObject));
    QCOMPARE(description, QStringLiteral("Cannot create object HARMOSTAT.FRQ_SET"));
}

// Activated has a service file in the test bus's service folder, so the bus starts its program on
// demand. The first check holds only while nothing earlier in this bus session has activated the
// name.
void TestAutomation::activatableServerIsStarted()
{
    QVERIFY(!owned(Activated));
    const AutomationObject object(Activated);
    QVERIFY(owned(Activated));
    QCOMPARE(object.callText(QStringLiteral("PUT_FRQ"), {QStringLiteral("15000,5")}),
             QStringLiteral("OK"));
}

// Each row scripts the simulator's PUT_FRQ reply with --frq and, through --type METHOD=CODE, its
// D-Bus type code (i int32, t uint64, d double, v variant, b boolean; a string without --type).
// Strings must come back unchanged, including case, blanks, emptiness and non-Latin-1 characters.
// Numbers come back as decimal text, and a boolean raises TypeMismatch.
void TestAutomation::textAnswers_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("expected");     // null: raises Type mismatch

    QTest::newRow("OK") << QStringList{"--frq", "OK"} << "OK";
    QTest::newRow("lower case kept") << QStringList{"--frq", "ok"} << "ok";
    QTest::newRow("blanks kept") << QStringList{"--frq", " OK "} << " OK ";
    QTest::newRow("empty") << QStringList{"--frq", ""} << "";
    QTest::newRow("not Latin-1") << QStringList{"--frq", "Größe ✓"} << "Größe ✓";
    QTest::newRow("int32 as decimal") << QStringList{"--frq", "-42", "--type", "PUT_FRQ=i"} << "-42";
    QTest::newRow("uint64 as decimal")
        << QStringList{"--frq", "18446744073709551615", "--type", "PUT_FRQ=t"}
        << "18446744073709551615";
    QTest::newRow("double") << QStringList{"--frq", "2.5", "--type", "PUT_FRQ=d"} << "2.5";
    QTest::newRow("string in a variant") << QStringList{"--frq", "OK", "--type", "PUT_FRQ=v"} << "OK";
    // A null QString marks the row that expects TypeMismatch; the empty row above passes "", which
    // is empty but not null.
    QTest::newRow("boolean") << QStringList{"--frq", "true", "--type", "PUT_FRQ=b"} << QString();
}

void TestAutomation::textAnswers()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, expected);

    BusSim sim(BusSim::Preselector);
    QVERIFY2(sim.start(simArguments), qPrintable(sim.errorText()));
    const AutomationObject object(Preselector);
    QString answer;
    const int error = errorOf(
        [&] { answer = object.callText(QStringLiteral("PUT_FRQ"), {QStringLiteral("1")}); });
    // isNull, not isEmpty, separates the boolean row from the empty-string row.
    if (expected.isNull()) {
        QCOMPARE(error, int(VbError::TypeMismatch));
    } else {
        QCOMPARE(error, 0);
        QCOMPARE(answer, expected);
    }
}

// The rows follow the range of a 16-bit signed integer, -32768 to 32767. So 32768 from a uint16,
// 40000 or -32769 from an int32, and the largest uint32 and uint64 all overflow. Doubles round
// half to even: 2.5 gives 2 and 3.5 gives 4. Strings are trimmed and may use the &H prefix (&H10
// is 16). Text that is not wholly a number, empty text and booleans give TypeMismatch.
void TestAutomation::int16Answers_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("error");      // VbError number, 0: none

    QTest::newRow("int16") << "n" << "3" << 3 << 0;
    QTest::newRow("int16 negative") << "n" << "-32768" << -32768 << 0;
    QTest::newRow("byte") << "y" << "255" << 255 << 0;
    QTest::newRow("uint16 in range") << "q" << "32767" << 32767 << 0;
    QTest::newRow("uint16 beyond") << "q" << "32768" << 0 << int(VbError::Overflow);
    QTest::newRow("int32") << "i" << "3" << 3 << 0;
    QTest::newRow("int32 beyond") << "i" << "40000" << 0 << int(VbError::Overflow);
    QTest::newRow("int32 below") << "i" << "-32769" << 0 << int(VbError::Overflow);
    QTest::newRow("uint32") << "u" << "3" << 3 << 0;
    QTest::newRow("uint32 largest") << "u" << "4294967295" << 0 << int(VbError::Overflow);
    QTest::newRow("int64") << "x" << "-7" << -7 << 0;
    QTest::newRow("uint64 largest") << "t" << "18446744073709551615" << 0 << int(VbError::Overflow);
    QTest::newRow("double half to even") << "d" << "2.5" << 2 << 0;
    QTest::newRow("double 3.5") << "d" << "3.5" << 4 << 0;
    QTest::newRow("string") << "s" << "3" << 3 << 0;
    QTest::newRow("string with blanks") << "s" << " 3 " << 3 << 0;
    QTest::newRow("string hexadecimal") << "s" << "&H10" << 16 << 0;
    QTest::newRow("string beyond") << "s" << "70000" << 0 << int(VbError::Overflow);
    QTest::newRow("string not a number") << "s" << "COM3" << 0 << int(VbError::TypeMismatch);
    QTest::newRow("string trailing text") << "s" << "3x" << 0 << int(VbError::TypeMismatch);
    QTest::newRow("string empty") << "s" << "" << 0 << int(VbError::TypeMismatch);
    QTest::newRow("number in a variant") << "v" << "5" << 5 << 0;
    QTest::newRow("boolean") << "b" << "true" << 0 << int(VbError::TypeMismatch);
}

void TestAutomation::int16Answers()
{
    QFETCH(QString, type);
    QFETCH(QString, answer);
    QFETCH(int, expected);
    QFETCH(int, error);

    BusSim sim(BusSim::Switcher);
    QVERIFY2(sim.start({"--port-type", type, "--port", answer}), qPrintable(sim.errorText()));
    const AutomationObject object(Switcher);
    qint16 port = 0;
    QCOMPARE(errorOf([&] { port = object.callInt16(QStringLiteral("GET_MCOMM_Portnummer")); }),
             error);
    if (error == 0)
        QCOMPARE(int(port), expected);
    // The simulator logs each reply it sends, so this wait confirms the answer really went out
    // with the requested value. That holds also in the rows where the conversion failed.
    QVERIFY2(sim.waitForLog(QStringLiteral("REPLY GET_MCOMM_Portnummer ") + answer),
             qPrintable(sim.errorText()));
}

void TestAutomation::argumentsKeepTheirTypes()
{
    // The simulators refuse arguments of another type than the contract's
    // ("REFUSED ..." and an InvalidArgs error).
    BusSim switcher(BusSim::Switcher);
    QVERIFY2(switcher.start({"--demand", "OK"}), qPrintable(switcher.errorText()));
    const AutomationObject object(Switcher);
    // A qint16 QVariant goes out as D-Bus n, the signature COM_DEMAND expects. The plain int below
    // goes out as i and is refused, and the proxy reports that refusal as AutomationError.
    QCOMPARE(object.callText(QStringLiteral("COM_DEMAND"), {QVariant::fromValue<qint16>(3)}),
             QStringLiteral("OK"));
    QCOMPARE(errorOf([&] { object.callText(QStringLiteral("COM_DEMAND"), {3}); }),
             int(VbError::AutomationError));
    // Both calls are logged by the simulator, the refused one too, so the failure comes from the
    // signature and not from a call that never arrived.
    QCOMPARE(switcher.calls(), (QStringList{"CALL COM_DEMAND 3", "CALL COM_DEMAND 3"}));
    QVERIFY(switcher.log().contains(
        QStringLiteral("REFUSED COM_DEMAND signature \"i\", expected \"n\"")));

    BusSim preselector(BusSim::Preselector);
    QVERIFY2(preselector.start(), qPrintable(preselector.errorText()));
    const AutomationObject frequency(Preselector);
    // A QString argument goes out as a D-Bus string, with the comma kept inside one argument.
    QCOMPARE(frequency.callText(QStringLiteral("PUT_FRQ"), {QStringLiteral("15000,5")}),
             QStringLiteral("OK"));
    QCOMPARE(preselector.calls(), QStringList{"CALL PUT_FRQ 15000,5"});
}

void TestAutomation::failedCalls_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("description");

    // Three ways a call fails after creation: a scripted error reply, a method the interface
    // lacks, and the server exiting during the call. Each must give AutomationError, with the bus
    // error message as the description.
    QTest::newRow("error answer") << QStringList{"--error", "PUT_FRQ"} << "PUT_FRQ"
                                  << "Scripted error in PUT_FRQ";
    QTest::newRow("no such method") << QStringList{} << "PUT_FREQ"
                                    << "No method PUT_FREQ in interface HARMOSTAT.FRQ_SET";
    QTest::newRow("server exits during the call")
        << QStringList{"--crash", "PUT_FRQ"} << "PUT_FRQ"
        << "Message recipient disconnected from message bus without replying";
}

void TestAutomation::failedCalls()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, method);
    QFETCH(QString, description);

    BusSim sim(BusSim::Preselector);
    QVERIFY2(sim.start(simArguments), qPrintable(sim.errorText()));
    const AutomationObject object(Preselector);
    QString raised;
    QCOMPARE(errorOf([&] { object.callText(method, {QStringLiteral("1")}); }, &raised),
             int(VbError::AutomationError));
    QCOMPARE(raised, description);
}

// --hang makes the simulator hold back the reply to that method. The rows cover the default bound,
// a shorter explicit bound, and a ServingCalls wait on another method.
void TestAutomation::hungServerIsBounded_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<bool>("servingCalls");
    QTest::addColumn<QString>("method");
    QTest::newRow("default bound") << int(AutomationObject::DefaultTimeoutMs) << false << "PUT_FRQ";
    QTest::newRow("300 ms") << 300 << false << "PUT_FRQ";
    QTest::newRow("300 ms, serving calls meanwhile") << 300 << true << "SET_PRE_CHANNEL";
}

void TestAutomation::hungServerIsBounded()
{
    QFETCH(int, bound);
    QFETCH(bool, servingCalls);
    QFETCH(QString, method);

    BusSim sim(BusSim::Preselector);
    QVERIFY2(sim.start({"--hang", method}), qPrintable(sim.errorText()));
    // The second and third arguments set the timeout in milliseconds and how the caller waits
    // while the reply is pending.
    const AutomationObject object(Preselector, bound,
                                  servingCalls ? AutomationObject::Wait::ServingCalls
                                               : AutomationObject::Wait::Blocking);

    QElapsedTimer clock;
    clock.start();
    QString description;
    QCOMPARE(errorOf([&] { object.callText(method, {QStringLiteral("A")}); }, &description),
             int(VbError::AutomationError));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(description.startsWith(QStringLiteral("Did not receive a reply")),
             qPrintable(description));
    // About the bound, and far from the bus's own 25 s. The bus library's
    // timer is a coarse one, which may fire up to 5 % early.
    QVERIFY2(elapsed >= bound * 9 / 10 && elapsed < bound + 8000,
             qPrintable(QString::number(elapsed)));
    // The simulator's HANG entry shows the call really reached it, so the timeout was not caused
    // by something earlier.
    QVERIFY2(sim.waitForLog(QStringLiteral("HANG ") + method), qPrintable(sim.errorText()));
    // The hung call does not block the server's other methods.
    QVERIFY(sim.control(QStringLiteral("normal ") + method));
    // The same proxy object keeps working after a timeout.
    QCOMPARE(object.callText(method, {QStringLiteral("A")}), QStringLiteral("OK"));
}

// A zero-delay timer is queued before a call that times out after 300 ms. If the Blocking wait ran
// the event loop, the timer would fire during the call, so fired must still be false right after
// it. QTRY_VERIFY then spins the loop to show the timer was only delayed.
void TestAutomation::blockingCallProcessesNoEvents()
{
    BusSim sim(BusSim::Preselector);
    QVERIFY2(sim.start({"--hang", "PUT_FRQ"}), qPrintable(sim.errorText()));
    const AutomationObject object(Preselector, 300);
    bool fired = false;
    QTimer::singleShot(0, this, [&fired] { fired = true; });
    errorOf([&] { object.callText(QStringLiteral("PUT_FRQ"), {QStringLiteral("1")}); });
    QVERIFY(!fired);
    QTRY_VERIFY(fired);
}

void TestAutomation::simulatorEndsWithItsBus_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("switcher-sim") << int(BusSim::Switcher);
    QTest::newRow("preselector-sim") << int(BusSim::Preselector);
}

// Starts a separate dbus-daemon, points the simulator at its address through
// DBUS_SESSION_BUS_ADDRESS, and then kills the daemon. The simulator must notice, log BUS GONE and
// exit with code 0 rather than linger.
void TestAutomation::simulatorEndsWithItsBus()
{
    QFETCH(int, kind);

    // A bus of its own, so that it can be taken away.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    QVERIFY2(daemon.waitForStarted(), qPrintable(daemon.errorString()));
    // --print-address=1 writes the address to standard output; the loop waits, up to 10 s per try,
    // until a whole line has arrived.
    while (!daemon.canReadLine())
        QVERIFY2(daemon.waitForReadyRead(10000), "dbus-daemon printed no address");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromLocal8Bit(daemon.readLine()).trimmed());

    BusSim sim{BusSim::Kind(kind)};
    sim.setEnvironment(environment);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // A ping answered before the kill shows the simulator is up and serving, so its later exit is
    // due to the lost bus.
    QVERIFY(sim.control(QStringLiteral("ping")));
    QVERIFY(sim.isRunning());

    daemon.kill();
    QVERIFY(daemon.waitForFinished());
    QVERIFY2(sim.waitForFinished(), "the simulator outlived its bus");
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(sim.log().contains(QStringLiteral("BUS GONE")));
}

QTEST_GUILESS_MAIN(TestAutomation)
#include "tst_automation.moc"
