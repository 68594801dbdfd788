/*
 * Exports class_mcomm on the session bus and calls its methods from separate dbus-send processes,
 * while this process keeps serving its events. The object acts on a SerialPort over a ReceiverSim
 * pseudo-terminal mapped to COM3. class_mcomm is built with a callback that plays the host: it
 * returns the port to act on, returns nullptr, or throws, and m_hostCalls counts how often it is
 * asked. init registers a fresh object before each test. cleanup destroys the object first, then
 * the port, then the simulator, so the object never outlives the port its callback hands out.
 */
#include "app/vberror.h"
#include "link/class_mcomm.h"
#include "link/serialport.h"
#include "tests/support/bussim.h"
#include "tests/support/portmapping.h"
#include "tests/support/receiversim.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::BusSim;
using testsupport::ReceiverSim;

namespace {

// COM3 is the number the simulator's device is mapped to. Settings is passed to setSettings and
// must read back unchanged after each method.
constexpr qint16 SimPort = 3;
const QString Settings = QStringLiteral("4800,e,7,2");

// One call of the program's class from another process, the way the port
// switcher makes it: dbus-send, while this process keeps serving its events.
struct OutsideAnswer
{
    bool ok = false;
    QString text;    // the answer, or the error dbus-send printed
};

// Runs dbus-send against the program's bus name at object path /, calling busName().method. On
// success it returns the literal reply, trimmed. On a failed or abnormal exit it returns ok false
// with the trimmed standard error.
OutsideAnswer callFromOutside(const QString &method)
{
    QProcess client;
    client.start(QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                  QStringLiteral("--reply-timeout=5000"),
                  QStringLiteral("--dest=") + class_mcomm::busName(), QStringLiteral("/"),
                  class_mcomm::busName() + u'.' + method});
    // The wait goes through a QSignalSpy rather than waitForFinished because the spy's wait runs
    // the event loop. This process needs that loop to answer the very call dbus-send is making. A
    // blocking wait would stall until dbus-send's own 5 s reply timeout.
    QSignalSpy finished(&client, &QProcess::finished);
    // 10 s is longer than dbus-send's 5 s reply timeout, so a call that gets no answer still comes
    // back with dbus-send's error text.
    if (!client.waitForStarted() || !finished.wait(10000))
        return {false, QStringLiteral("dbus-send did not finish")};
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return {false, QString::fromLocal8Bit(client.readAllStandardError()).trimmed()};
    return {true, QString::fromLocal8Bit(client.readAllStandardOutput()).trimmed()};
}

} // namespace

// The program's public class on the test's private bus, called from other
// processes, acting on a serial port over a receiver simulator's
// pseudo-terminal (mapped to COM3).
class TestClassMcomm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void programNameWhateverTheState_data();
    void programNameWhateverTheState();
    void closeCom_data();
    void closeCom();
    void openCom_data();
    void openCom();
    void openComOnPortHeldElsewhere();
    void hostFailuresAnswerError_data();
    void hostFailuresAnswerError();
    void windowIsCreatedOnFirstUse();
    void nameOwnedElsewhere();

private:
    // A port over the simulator with the number and settings of a COM_INIT.
    bool preparePort(bool open);

    std::unique_ptr<ReceiverSim> m_receiver;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<class_mcomm> m_exported;
    // Counted by the callback installed in init, so a test can tell whether a method needed the
    // host's port at all.
    int m_hostCalls = 0;
};

void TestClassMcomm::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "no session bus: run this test under dbus-run-session (ctest does)");
    testsupport::isolateUserStore();
}

void TestClassMcomm::init()
{
    testsupport::clearUserStore();
    m_hostCalls = 0;
    // The callback reads m_port at call time, so a port made after registration is still found; it
    // returns nullptr until preparePort runs.
    m_exported = std::make_unique<class_mcomm>([this] {
        ++m_hostCalls;
        return m_port.get();
    });
    QVERIFY2(m_exported->registerOnBus(), qPrintable(m_exported->registrationError()));
}

void TestClassMcomm::cleanup()
{
    m_exported.reset();
    m_port.reset();
    m_receiver.reset();
}

// Starts a fresh receiver simulator and maps COM3 to its device path. It then sets the settings
// before the port number and opens the port only when asked. It returns false when the simulator
// fails to start or the port did not end up in the requested state.
bool TestClassMcomm::preparePort(bool open)
{
    m_receiver = std::make_unique<ReceiverSim>();
    if (!m_receiver->start())
        return false;
    testsupport::mapPort(SimPort, m_receiver->devicePath());
    m_port = std::make_unique<SerialPort>();
    m_port->setSettings(Settings);
    m_port->setCommPort(SimPort);
    if (open)
        m_port->setPortOpen(true);
    return m_port->portOpen() == open;
}

void TestClassMcomm::programNameWhateverTheState_data()
{
    QTest::addColumn<int>("state");   // 0 no window yet, 1 port closed, 2 port open
    QTest::newRow("no window yet") << 0;
    QTest::newRow("port closed") << 1;
    QTest::newRow("port open") << 2;
}

void TestClassMcomm::programNameWhateverTheState()
{
    QFETCH(int, state);
    // State 0 leaves m_port null; states 1 and 2 prepare a closed or an open port.
    if (state > 0)
        QVERIFY(preparePort(state == 2));

    const OutsideAnswer answer = callFromOutside(QStringLiteral("GET_PRGM_NAME"));
    QVERIFY2(answer.ok, qPrintable(answer.text));
    QCOMPARE(answer.text, QStringLiteral("MAREND"));
    // The name needs no window: none is created for it.
    QCOMPARE(m_hostCalls, 0);
}

void TestClassMcomm::closeCom_data()
{
    QTest::addColumn<bool>("openBefore");
    QTest::newRow("open port is closed") << true;
    QTest::newRow("closed port stays closed") << false;
}

// CLOSE_COM must answer OK whether the port was open or already closed, and leave the number and
// settings as they were. The host is asked exactly once.
void TestClassMcomm::closeCom()
{
    QFETCH(bool, openBefore);
    QVERIFY(preparePort(openBefore));

    const OutsideAnswer answer = callFromOutside(QStringLiteral("CLOSE_COM"));
    QVERIFY2(answer.ok, qPrintable(answer.text));
    QCOMPARE(answer.text, QStringLiteral("OK"));
    QVERIFY(!m_port->portOpen());
    QCOMPARE(m_port->commPort(), SimPort);
    QCOMPARE(m_port->settings(), Settings);
    QCOMPARE(m_hostCalls, 1);
}

void TestClassMcomm::openCom_data()
{
    QTest::addColumn<bool>("openBefore");
    QTest::newRow("closed port is reopened") << false;
    QTest::newRow("open port stays open") << true;
}

void TestClassMcomm::openCom()
{
    QFETCH(bool, openBefore);
    QVERIFY(preparePort(openBefore));

    const OutsideAnswer answer = callFromOutside(QStringLiteral("OPEN_COM"));
    QVERIFY2(answer.ok, qPrintable(answer.text));
    QCOMPARE(answer.text, QStringLiteral("OK"));
    QVERIFY(m_port->portOpen());
    QCOMPARE(m_port->commPort(), SimPort);
    QCOMPARE(m_port->settings(), Settings);
    // It is the receiver's line that is open again.
    m_port->output(QByteArray::fromHex("C214150005" "00"));
    // The receiver simulator logs each frame it reads, so this wait shows the bytes crossed the
    // reopened line.
    QVERIFY2(m_receiver->waitForLog(QStringLiteral("FRQ C2 14 15 00 05 00 15000.50 kHz")),
             qPrintable(m_receiver->errorText()));
}

void TestClassMcomm::openComOnPortHeldElsewhere()
{
    QVERIFY(preparePort(false));
    // The other program's hold on the device is its lock file, which this
    // second port leaves just as another process would.
    QSerialPort holder;
    holder.setPortName(m_receiver->devicePath());
    QVERIFY(holder.open(QIODevice::ReadWrite));

    const OutsideAnswer answer = callFromOutside(QStringLiteral("OPEN_COM"));
    QVERIFY2(answer.ok, qPrintable(answer.text));
    // A refused open is not a bus error: the call succeeds and answers ERROR, with the port closed
    // and its number kept.
    QCOMPARE(answer.text, QStringLiteral("ERROR"));
    QVERIFY(!m_port->portOpen());
    QCOMPARE(m_port->commPort(), SimPort);

    holder.close();
    // Once the holder lets go, the same object opens the port, so the earlier failure left no
    // stale state behind.
    QCOMPARE(callFromOutside(QStringLiteral("OPEN_COM")).text, QStringLiteral("OK"));
    QVERIFY(m_port->portOpen());
}

// Two kinds of host failure for each port method: the callback returns nullptr, or it throws a
// VbError. Both must become the ERROR answer, not a bus error.
void TestClassMcomm::hostFailuresAnswerError_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("raises");   // false: the host has no port to give
    QTest::newRow("CLOSE_COM, no port") << "CLOSE_COM" << false;
    QTest::newRow("OPEN_COM, no port") << "OPEN_COM" << false;
    QTest::newRow("CLOSE_COM, window load fails") << "CLOSE_COM" << true;
    QTest::newRow("OPEN_COM, window load fails") << "OPEN_COM" << true;
}

void TestClassMcomm::hostFailuresAnswerError()
{
    QFETCH(QString, method);
    QFETCH(bool, raises);

    // The earlier object is destroyed before the new one registers, so only one object holds the
    // registration at a time.
    m_exported.reset();
    m_exported = std::make_unique<class_mcomm>([raises]() -> SerialPort * {
        if (raises)
            throw VbError(VbError::DeviceNotAvailable, QStringLiteral("No such file or directory"));
        return nullptr;
    });
    QVERIFY2(m_exported->registerOnBus(), qPrintable(m_exported->registrationError()));

    const OutsideAnswer answer = callFromOutside(method);
    QVERIFY2(answer.ok, qPrintable(answer.text));
    QCOMPARE(answer.text, QStringLiteral("ERROR"));
    // Still serving after the failure.
    QCOMPARE(callFromOutside(QStringLiteral("GET_PRGM_NAME")).text, QStringLiteral("MAREND"));
}

// The callback creates and opens the port only while m_port is null, counting each creation in
// loads. The two calls show the first port method creates it and the second reuses it.
void TestClassMcomm::windowIsCreatedOnFirstUse()
{
    m_receiver = std::make_unique<ReceiverSim>();
    QVERIFY2(m_receiver->start(), qPrintable(m_receiver->errorText()));
    testsupport::mapPort(SimPort, m_receiver->devicePath());

    // The host creates the window, whose load runs COM_INIT, on first use.
    int loads = 0;
    m_exported.reset();
    m_exported = std::make_unique<class_mcomm>([this, &loads] {
        if (!m_port) {
            ++loads;
            m_port = std::make_unique<SerialPort>();
            m_port->setSettings(Settings);
            m_port->setCommPort(SimPort);
            m_port->setPortOpen(true);
        }
        return m_port.get();
    });
    QVERIFY2(m_exported->registerOnBus(), qPrintable(m_exported->registrationError()));

    QCOMPARE(callFromOutside(QStringLiteral("CLOSE_COM")).text, QStringLiteral("OK"));
    QCOMPARE(loads, 1);
    QVERIFY(!m_port->portOpen());
    QCOMPARE(callFromOutside(QStringLiteral("OPEN_COM")).text, QStringLiteral("OK"));
    QCOMPARE(loads, 1);
    QVERIFY(m_port->portOpen());
}

// With the test's own object gone, a switcher simulator claims the program's bus name through
// --name. A second class_mcomm must then fail to register and explain, by process id and program
// name, who holds the name.
void TestClassMcomm::nameOwnedElsewhere()
{
    m_exported.reset();
    QDBusConnectionInterface *daemon = QDBusConnection::sessionBus().interface();
    QVERIFY(!daemon->isServiceRegistered(class_mcomm::busName()).value());

    // Another program holds the name, as a first instance of this one would.
    auto other = std::make_unique<BusSim>(BusSim::Switcher);
    QVERIFY2(other->start({"--name", class_mcomm::busName()}), qPrintable(other->errorText()));
    // The daemon's process id for the owner is matched below against the registration error text.
    const uint otherPid = daemon->servicePid(class_mcomm::busName());

    class_mcomm second([] { return nullptr; });
    QVERIFY(!second.registerOnBus());
    QVERIFY(!second.isRegistered());
    const QString why = second.registrationError();
    QVERIFY2(why.contains(QStringLiteral("MAREND.class_mcomm")), qPrintable(why));
    QVERIFY2(why.contains(QStringLiteral("process %1 (switcher-sim)").arg(otherPid)), qPrintable(why));
    QVERIFY2(why.contains(QStringLiteral("another instance")), qPrintable(why));
    // Calls still go to the owner.
    const OutsideAnswer answer = callFromOutside(QStringLiteral("GET_PRGM_NAME"));
    // The call reaches the simulator, which has no GET_PRGM_NAME, showing the failed registration
    // did not take the name over.
    QVERIFY(!answer.ok);
    QVERIFY2(answer.text.contains(QStringLiteral("No method GET_PRGM_NAME")), qPrintable(answer.text));

    // Once the name is free, the same instance can take it.
    other.reset();
    // Retried until it succeeds, because the daemon frees the name only after it sees the
    // simulator's connection close.
    QTRY_VERIFY(second.registerOnBus());
    QVERIFY(second.registrationError().isEmpty());
    QCOMPARE(callFromOutside(QStringLiteral("GET_PRGM_NAME")).text, QStringLiteral("MAREND"));
}

QTEST_GUILESS_MAIN(TestClassMcomm)
#include "tst_classmcomm.moc"
