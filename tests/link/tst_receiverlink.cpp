/*
 * Runs ReceiverLink's COM_INIT and SENDFRQ against a receiver simulator on a real pseudo-terminal
 * mapped to a port number. Each case builds a Window that records the link's status texts and
 * preselector updates in one ordered list. Settings come from two places: TIMEOUT and SETTINGS go
 * into VELM.INI through writeIni, and COM and RS_OR_OLE go into the per-user store through
 * setUser. openOnSim is the common path: start the simulator, map the port, store COM and TIMEOUT,
 * run COM_INIT, and report success only for an open port with no status shown. Shared-port cases
 * replace the D-Bus switcher with an in-process ScriptedSwitcher. Every SENDFRQ is then checked by
 * its result, its events and, where useful, the simulator's command log.
 */
#include "app/inifile.h"
#include "app/usersettings.h"
#include "app/vberror.h"
#include "app/velmcode.h"
#include "link/receiverlink.h"
#include "link/serialport.h"
#include "tests/support/portmapping.h"
#include "tests/support/receiversim.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::ReceiverSim;

namespace {

// A number that is not the own-port default of 1, so a port opened on 7 shows the COM setting was
// read.
constexpr qint16 SimPort = 7;
const QString Frequency = QStringLiteral("1500050");
// The line the simulator logs when the command for Frequency arrives.
const QString FrequencyLog = QStringLiteral("FRQ C2 14 15 00 05 00 15000.50 kHz");
// The link's wait where the receiver answers: far beyond any answer, so that
// a busy machine only makes the answer late, never missing.
const QString AnswerWait = QStringLiteral("10000");

// The parts of the main window that the link writes to: status panel 1 and
// the preselector update, recorded in the order they happen.
struct Window
{
    // The link keeps a reference to port, which is declared first and so is constructed first.
    explicit Window(VelmCode &values) : link(port, values)
    {
        // The "status " prefix lets status texts and preselector updates share one list, so their
        // order can be checked.
        link.setStatusSink([this](const QString &text) { events << QStringLiteral("status ") + text; });
        link.setPreselectorUpdate([this] { events << QStringLiteral("preselector"); });
    }

    SerialPort port;
    ReceiverLink link;
    QStringList events;
};

// Stands in for the outside port switcher program: answers with a scripted
// port number and demand answer, or fails as an unreachable switcher does.
class ScriptedSwitcher : public PortSwitcher
{
public:
    // What GET_PORT returns. The rows use 0 and -2 to take the path where no demand is made.
    qint16 port = 0;
    QString demandAnswer = QStringLiteral("OK");
    bool unreachable = false;
    QStringList calls;

    qint16 MCOMM_GET_PORT() override
    {
        calls << QStringLiteral("GET_PORT");
        // Throws the same VbError number the D-Bus switcher raises when its call fails. COM_INIT
        // must catch it and show it as a failure text.
        if (unreachable)
            throw VbError(VbError::AutomationError, QStringLiteral("Automation error"));
        return port;
    }
    QString MCOMM_DEMAND() override
    {
        calls << QStringLiteral("DEMAND");
        // Returned exactly as scripted, so the link alone decides whether the answer is a grant.
        return demandAnswer;
    }
    QString MCOMM_LEAVE() override
    {
        calls << QStringLiteral("LEAVE");
        return QStringLiteral("OK");
    }
};

// What one SENDFRQ adds to events: its state on status panel 1 first, then the preselector update.
QStringList sendEvents(const QString &state)
{
    return {QStringLiteral("status ") + state, QStringLiteral("preselector")};
}

} // namespace

// COM_INIT and SENDFRQ on a real pseudo-terminal with the receiver simulator
// at the other end, with the settings file in a temporary program directory
// and an own per-user store.
class TestReceiverLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void failureTextLayout();
    void comInitOwnPortDefaults();
    void comInitOwnPortFromSettings();
    void comTimeout_data();
    void comTimeout();
    void comInitFailures_data();
    void comInitFailures();
    void comInitPortHeldElsewhere();
    void comInitOnOpenPort();
    void comInitSharedPort_data();
    void comInitSharedPort();

    void sendfrqReplies_data();
    void sendfrqReplies();
    void sendfrqTimeout_data();
    void sendfrqTimeout();
    void zeroTimeout();
    void staleByteIsTheNextReply();
    void lateReplyIsTheNextReply();
    void commandsArriveInOrder();
    void closedPortIsOffLineAtOnce();
    void receiverLost_data();
    void receiverLost();

private:
    void writeIni(const QString &key, const QString &value);
    void setUser(const QString &key, const QString &value);
    // Starts the simulator, maps SimPort to it (or to linkPath when given)
    // and opens the link on it with the given acknowledgement timeout.
    bool openOnSim(Window &window, ReceiverSim &sim, const QString &timeout,
                   const QStringList &simArguments = {});

    std::unique_ptr<QTemporaryDir> m_programDir;
    VelmCode m_values;
};

void TestReceiverLink::initTestCase()
{
    // Called once; init clears the store before each case.
    testsupport::isolateUserStore();
}

void TestReceiverLink::init()
{
    testsupport::clearUserStore();
    m_programDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_programDir->isValid());
    // Every case gets an empty program directory, so VELM.INI holds only what that case writes.
    setProgramDirectory(m_programDir->path());
    // The reset drops a COM_TIMEOUT left by an earlier case's COM_INIT.
    m_values = VelmCode();
    m_values.INI_FILE = programFilePath(programDirectory(), QStringLiteral("VELM.INI"));
}

void TestReceiverLink::writeIni(const QString &key, const QString &value)
{
    // Writes under the MAREND section of the case's VELM.INI, where COM_INIT reads TIMEOUT and
    // SETTINGS.
    INI_WRITE(QStringLiteral("MAREND"), key, value, m_values.INI_FILE);
}

void TestReceiverLink::setUser(const QString &key, const QString &value)
{
    SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Communication"), key, value);
}

bool TestReceiverLink::openOnSim(Window &window, ReceiverSim &sim, const QString &timeout,
                                 const QStringList &simArguments)
{
    // On a failed start nothing is mapped or written; callers see false and can read the
    // simulator's errorText.
    if (!sim.start(simArguments))
        return false;
    // With --link the simulator's device is reached under a path the test chose. Mapping that path
    // instead of devicePath keeps the port's name valid after the simulator is replaced, which
    // receiverLost needs.
    const int link = simArguments.indexOf(QStringLiteral("--link"));
    testsupport::mapPort(SimPort, link >= 0 ? simArguments.at(link + 1) : sim.devicePath());
    setUser(QStringLiteral("COM"), QString::number(SimPort));
    writeIni(QStringLiteral("TIMEOUT"), timeout);
    window.link.COM_INIT();
    // Any failure text from COM_INIT makes this false even if the port opened, so callers can
    // print the events to see why.
    return window.port.portOpen() && window.events.isEmpty();
}

void TestReceiverLink::failureTextLayout()
{
    // Layout: number, three blanks, message, " COM=" with the port, five blanks, then the fixed
    // text with a trailing blank. For example 8010, the message and 99 give the literal below.
    QCOMPARE(ReceiverLink::failureText(8010, QStringLiteral("No such file or directory"), 99),
             QStringLiteral("8010   No such file or directory COM=99     "
                            "Fehler bei der Initialisierung "));
}

void TestReceiverLink::comInitOwnPortDefaults()
{
    // No settings file, nothing in the per-user store: own port 1.
    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    testsupport::mapPort(1, sim.devicePath());
    Window window(m_values);

    window.link.COM_INIT();
    QCOMPARE(window.events, QStringList());
    QVERIFY(window.port.portOpen());
    QCOMPARE(window.port.commPort(), qint16(1));
    // The defaults without a settings file: 2400,n,8,1, DTR off and a 5 s acknowledgement timeout.
    QCOMPARE(window.port.settings(), QStringLiteral("2400,n,8,1"));
    QCOMPARE(window.port.dtrEnable(), false);
    QCOMPARE(m_values.COM_TIMEOUT, 5.0f);

    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OnLine));
    QVERIFY2(sim.waitForLog(FrequencyLog), qPrintable(sim.errorText()));
}

void TestReceiverLink::comInitOwnPortFromSettings()
{
    ReceiverSim sim;
    Window window(m_values);
    // Written before openOnSim, which writes only TIMEOUT, so the SETTINGS line stays. The TIMEOUT
    // of "1500" becomes 1.5 s, read as milliseconds and divided by 1000.
    writeIni(QStringLiteral("SETTINGS"), QStringLiteral("9600,e,7,2"));
    QVERIFY2(openOnSim(window, sim, QStringLiteral("1500")), qPrintable(window.events.join(u'\n')));
    QCOMPARE(window.port.commPort(), SimPort);
    QCOMPARE(window.port.settings(), QStringLiteral("9600,e,7,2"));
    QCOMPARE(m_values.COM_TIMEOUT, 1.5f);
}

void TestReceiverLink::comTimeout_data()
{
    QTest::addColumn<QString>("timeout");     // null: no key in the settings file
    QTest::addColumn<float>("seconds");

    // The leading number of the text is taken in milliseconds and divided by 1000. "1500 ms" gives
    // 1.5. "&H3E8" is read as hexadecimal 1000 and gives 1.0. "2,5" stops at the comma, so 2 gives
    // 0.002. No number or an empty value gives 0. Only a missing key gives the 5 s default.
    QTest::newRow("absent") << QString() << 5.0f;
    QTest::newRow("250") << "250" << 0.25f;
    QTest::newRow("5000") << "5000" << 5.0f;
    QTest::newRow("leading number with a unit") << "1500 ms" << 1.5f;
    QTest::newRow("fraction") << "333.3" << float(333.3 / 1000);
    QTest::newRow("hexadecimal") << "&H3E8" << 1.0f;
    QTest::newRow("no number") << "abc" << 0.0f;
    QTest::newRow("present but empty") << "" << 0.0f;
    QTest::newRow("comma is no decimal point") << "2,5" << 0.002f;
}

void TestReceiverLink::comTimeout()
{
    QFETCH(QString, timeout);
    QFETCH(float, seconds);

    if (!timeout.isNull())
        writeIni(QStringLiteral("TIMEOUT"), timeout);
    // The timeout is set before the port is touched, so a failing open
    // (nothing mapped behind port 99) does not matter here.
    setUser(QStringLiteral("COM"), QStringLiteral("99"));
    // Only COM_TIMEOUT is compared; the failure shown for port 99 goes unchecked.
    Window window(m_values);
    window.link.COM_INIT();
    QCOMPARE(m_values.COM_TIMEOUT, seconds);
}

void TestReceiverLink::comInitFailures_data()
{
    QTest::addColumn<QString>("rsOrOle");     // null: not stored
    QTest::addColumn<QString>("com");         // null: not stored
    QTest::addColumn<QString>("settings");    // null: not in the settings file
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("message");     // null: the system's text, not checked
    QTest::addColumn<int>("shownPort");

    const QString sim = QString::number(SimPort);
    // shownPort is the number in the failure text. It stays at 1 when COM, SETTINGS or RS_OR_OLE
    // is rejected before a port number is set. It is 99 or SimPort when the failure comes after
    // the number is set, as with the missing device or 1.5 stop bits.
    QTest::newRow("port 0") << QString() << "0" << QString() << int(VbError::InvalidPortNumber)
                            << "Invalid port number" << 1;
    QTest::newRow("port 99, no such device") << QString() << "99" << QString()
                                             << int(VbError::DeviceNotAvailable) << QString() << 99;
    QTest::newRow("port abc") << QString() << "abc" << QString() << int(VbError::TypeMismatch)
                              << QString() << 1;
    QTest::newRow("port beyond 16 bits") << QString() << "70000" << QString()
                                         << int(VbError::Overflow) << QString() << 1;
    QTest::newRow("RS_OR_OLE x") << "x" << sim << QString() << int(VbError::TypeMismatch)
                                 << QString() << 1;
    QTest::newRow("settings fast") << QString() << sim << "fast"
                                   << int(VbError::InvalidPropertyValue) << "Invalid property value"
                                   << 1;
    QTest::newRow("settings 2400,x,9,7") << QString() << sim << "2400,x,9,7"
                                         << int(VbError::InvalidPropertyValue)
                                         << "Invalid property value" << 1;
    QTest::newRow("1.5 stop bits") << QString() << sim << "2400,n,8,1.5"
                                   << int(VbError::CannotSetCommState) << QString() << int(SimPort);
    // Negative, fractional and large values select the switcher just as 1 and 2 do. With no
    // switcher set on the link, that fails with CannotCreateObject.
    QTest::newRow("RS_OR_OLE 2 without a switcher")
        << "2" << sim << QString() << int(VbError::CannotCreateObject)
        << "Cannot create object MCOMM.Class_mcomm" << 1;
    QTest::newRow("RS_OR_OLE -1 without a switcher")
        << "-1" << sim << QString() << int(VbError::CannotCreateObject)
        << "Cannot create object MCOMM.Class_mcomm" << 1;
    // Compared as a number as it stands: neither rounded to the own port
    // nor too large for a 16-bit integer.
    QTest::newRow("RS_OR_OLE 0.4 is the switcher")
        << "0.4" << sim << QString() << int(VbError::CannotCreateObject)
        << "Cannot create object MCOMM.Class_mcomm" << 1;
    QTest::newRow("RS_OR_OLE 70000 is the switcher")
        << "70000" << sim << QString() << int(VbError::CannotCreateObject)
        << "Cannot create object MCOMM.Class_mcomm" << 1;
}

void TestReceiverLink::comInitFailures()
{
    QFETCH(QString, rsOrOle);
    QFETCH(QString, com);
    QFETCH(QString, settings);
    QFETCH(int, number);
    QFETCH(QString, message);
    QFETCH(int, shownPort);

    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    testsupport::mapPort(SimPort, sim.devicePath());
    if (!rsOrOle.isNull())
        setUser(QStringLiteral("RS_OR_OLE"), rsOrOle);
    if (!com.isNull())
        setUser(QStringLiteral("COM"), com);
    if (!settings.isNull())
        writeIni(QStringLiteral("SETTINGS"), settings);

    Window window(m_values);
    window.link.COM_INIT();
    QVERIFY(!window.port.portOpen());
    QCOMPARE(window.events.size(), 1);
    // The "status " prefix is 7 characters long; stripping it leaves the link's own text.
    const QString text = window.events.first().mid(int(qstrlen("status ")));
    // Head and tail are always checked. The whole text is compared only when the row gives a
    // message, since system texts vary.
    const QString head = QString::number(number) + QStringLiteral("   ");
    const QString tail = QStringLiteral(" COM=%1     Fehler bei der Initialisierung ").arg(shownPort);
    QVERIFY2(text.startsWith(head) && text.endsWith(tail), qPrintable(text));
    if (!message.isNull())
        QCOMPARE(text, ReceiverLink::failureText(number, message, shownPort));
}

void TestReceiverLink::comInitPortHeldElsewhere()
{
    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    testsupport::mapPort(SimPort, sim.devicePath());
    setUser(QStringLiteral("COM"), QString::number(SimPort));
    QSerialPort holder;
    holder.setPortName(sim.devicePath());
    // Opening the pseudo-terminal first makes COM_INIT's open fail. The status then starts with
    // 8010 and ends with COM=7.
    QVERIFY(holder.open(QIODevice::ReadWrite));

    Window window(m_values);
    window.link.COM_INIT();
    QVERIFY(!window.port.portOpen());
    QCOMPARE(window.events.size(), 1);
    QVERIFY2(window.events.first().startsWith(QStringLiteral("status 8010   ")),
             qPrintable(window.events.first()));
    QVERIFY(window.events.first().endsWith(
        QStringLiteral(" COM=7     Fehler bei der Initialisierung ")));
}

void TestReceiverLink::comInitOnOpenPort()
{
    // In own-port mode the port number is set before the open test, and an
    // open port refuses a new number: callers close the port first.
    ReceiverSim sim;
    Window window(m_values);
    QVERIFY(openOnSim(window, sim, QStringLiteral("250")));
    // A second COM_INIT on the open port shows PortAlreadyOpen with SimPort and leaves the port
    // open.
    window.link.COM_INIT();
    QCOMPARE(window.events,
             QStringList{QStringLiteral("status ")
                         + ReceiverLink::failureText(VbError::PortAlreadyOpen,
                                                     QStringLiteral("Port already open"), SimPort)});
    QVERIFY(window.port.portOpen());

    window.events.clear();
    // Once the port is closed, the same COM_INIT opens it again without any text.
    window.port.setPortOpen(false);
    window.link.COM_INIT();
    QCOMPARE(window.events, QStringList());
    QVERIFY(window.port.portOpen());
}

void TestReceiverLink::comInitSharedPort_data()
{
    QTest::addColumn<QString>("rsOrOle");
    QTest::addColumn<bool>("openBefore");     // own port open on SimPort before
    QTest::addColumn<int>("switcherPort");
    QTest::addColumn<QString>("demandAnswer");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("status");      // empty: nothing shown

    const QStringList both{QStringLiteral("GET_PORT"), QStringLiteral("DEMAND")};
    const QStringList getOnly{QStringLiteral("GET_PORT")};
    // A refused demand closes a port that was open, but a GET_PORT of 0 or less leaves an open
    // port as it was. The unreachable switcher is the only row with a status text, and it shows
    // port 1.
    QTest::newRow("granted") << "1" << false << int(SimPort) << "OK" << false << both << true
                             << QString();
    QTest::newRow("granted, RS_OR_OLE 2") << "2" << false << int(SimPort) << "OK" << false << both
                                          << true << QString();
    QTest::newRow("granted while the own port is open")
        << "1" << true << int(SimPort) << "OK" << false << both << true << QString();
    QTest::newRow("port 0") << "1" << false << 0 << "OK" << false << getOnly << false << QString();
    QTest::newRow("port -2 leaves an open port alone")
        << "1" << true << -2 << "OK" << false << getOnly << true << QString();
    QTest::newRow("refused") << "1" << false << int(SimPort) << "BUSY" << false << both << false
                             << QString();
    QTest::newRow("lower-case ok is a refusal")
        << "1" << false << int(SimPort) << "ok" << false << both << false << QString();
    QTest::newRow("refused closes an open port")
        << "1" << true << int(SimPort) << "OK " << false << both << false << QString();
    QTest::newRow("switcher unreachable")
        << "1" << false << 0 << "OK" << true << getOnly << false
        << ReceiverLink::failureText(VbError::AutomationError, QStringLiteral("Automation error"),
                                     1);
}

void TestReceiverLink::comInitSharedPort()
{
    QFETCH(QString, rsOrOle);
    QFETCH(bool, openBefore);
    QFETCH(int, switcherPort);
    QFETCH(QString, demandAnswer);
    QFETCH(bool, unreachable);
    QFETCH(QStringList, calls);
    QFETCH(bool, open);
    QFETCH(QString, status);

    ReceiverSim sim;
    Window window(m_values);
    if (openBefore) {
        // Opens the own port on SimPort first. The switcher's grant must then reach the same open
        // port without an error.
        QVERIFY(openOnSim(window, sim, AnswerWait));
    } else {
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        testsupport::mapPort(SimPort, sim.devicePath());
    }
    ScriptedSwitcher switcher;
    // The rows' -2, 0 and 7 all fit in qint16.
    switcher.port = qint16(switcherPort);
    switcher.demandAnswer = demandAnswer;
    switcher.unreachable = unreachable;
    window.link.setSwitcher(&switcher);
    setUser(QStringLiteral("RS_OR_OLE"), rsOrOle);
    // The switcher's port wins over the own-port setting.
    setUser(QStringLiteral("COM"), QStringLiteral("3"));

    window.link.COM_INIT();
    QCOMPARE(switcher.calls, calls);
    QCOMPARE(window.port.portOpen(), open);
    QCOMPARE(window.events,
             status.isEmpty() ? QStringList() : QStringList{QStringLiteral("status ") + status});
    if (open) {
        // SimPort, not the COM value of 3, shows the switcher's port number was used.
        QCOMPARE(window.port.commPort(), SimPort);
        QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OnLine));
    }
}

void TestReceiverLink::sendfrqReplies_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("state");

    // A first reply byte of 02 gives OnLine, and later bytes do not change that. 06 and 00 give
    // OnLineError, even when 02 follows. No reply at all gives OffLine.
    QTest::newRow("02") << QStringList() << int(ReceiverLink::OnLine) << "ON LINE";
    QTest::newRow("06") << QStringList{"--reply", "06"} << int(ReceiverLink::OnLineError)
                        << "ON LINE - ERROR";
    QTest::newRow("02 FF") << QStringList{"--reply", "02FF"} << int(ReceiverLink::OnLine)
                           << "ON LINE";
    QTest::newRow("02 FF 7A") << QStringList{"--reply", "02FF7A"} << int(ReceiverLink::OnLine)
                              << "ON LINE";
    QTest::newRow("06 02") << QStringList{"--reply", "0602"} << int(ReceiverLink::OnLineError)
                           << "ON LINE - ERROR";
    QTest::newRow("00") << QStringList{"--reply", "00"} << int(ReceiverLink::OnLineError)
                        << "ON LINE - ERROR";
    QTest::newRow("02 after 100 ms") << QStringList{"--delay", "100"} << int(ReceiverLink::OnLine)
                                     << "ON LINE";
    QTest::newRow("silent") << QStringList{"--silent"} << int(ReceiverLink::OffLine)
                            << "OFF LINE";
}

void TestReceiverLink::sendfrqReplies()
{
    QFETCH(QStringList, simArguments);
    QFETCH(int, result);
    QFETCH(QString, state);

    ReceiverSim sim;
    Window window(m_values);
    const bool silent = simArguments.contains(QStringLiteral("--silent"));
    // The silent row waits only 1000 ms for its OffLine; the answering rows get AnswerWait, so a
    // slow machine cannot turn them into OffLine.
    QVERIFY(openOnSim(window, sim, silent ? QStringLiteral("1000") : AnswerWait, simArguments));
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(result));
    QCOMPARE(window.events, sendEvents(state));
    QVERIFY2(sim.waitForLog(FrequencyLog), qPrintable(sim.errorText()));
    // Exactly one FRQ entry: SENDFRQ sends its command once and does not repeat it.
    QCOMPARE(sim.commands(), QStringList{FrequencyLog});
}

void TestReceiverLink::sendfrqTimeout_data()
{
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<int>("ms");
    QTest::newRow("250") << "250" << 250;
    QTest::newRow("5000") << "5000" << 5000;
}

void TestReceiverLink::sendfrqTimeout()
{
    QFETCH(QString, timeout);
    QFETCH(int, ms);

    ReceiverSim sim;
    Window window(m_values);
    // A silent simulator makes every SENDFRQ wait the full TIMEOUT before reporting OffLine.
    QVERIFY(openOnSim(window, sim, timeout, {QStringLiteral("--silent")}));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OffLine));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(window.events, sendEvents(QStringLiteral("OFF LINE")));
    // Just over the timeout; the upper bound only catches a wait gone astray.
    QVERIFY2(elapsed >= ms && elapsed < ms + 8000, qPrintable(QString::number(elapsed)));
}

void TestReceiverLink::zeroTimeout()
{
    // A timeout text without a number waits 0 s: off line at once, unless a
    // byte is already there.
    ReceiverSim sim;
    Window window(m_values);
    QVERIFY(openOnSim(window, sim, QStringLiteral("none"), {QStringLiteral("--silent")}));
    QCOMPARE(m_values.COM_TIMEOUT, 0.0f);
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OffLine));

    // A byte sent unasked. waitForInput lets it arrive, so a zero-timeout SENDFRQ finds it already
    // there.
    QVERIFY2(sim.control(QStringLiteral("send 02")), qPrintable(sim.errorText()));
    window.port.waitForInput(5000);
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OnLine));
}

void TestReceiverLink::staleByteIsTheNextReply()
{
    ReceiverSim sim;
    Window window(m_values);
    QVERIFY(openOnSim(window, sim, QStringLiteral("2000"), {QStringLiteral("--silent")}));
    // The 02 is sent before any command, so it is already waiting when SENDFRQ reads.
    QVERIFY2(sim.control(QStringLiteral("send 02")), qPrintable(sim.errorText()));

    // The receiver says nothing to this command; the byte left over counts.
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OnLine));
    // Nothing is left after the first SENDFRQ read the 02, so this one waits the 2 s and reports
    // OffLine.
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OffLine));
    QCOMPARE(window.events, sendEvents(QStringLiteral("ON LINE")) + sendEvents(QStringLiteral("OFF LINE")));
}

void TestReceiverLink::lateReplyIsTheNextReply()
{
    ReceiverSim sim;
    Window window(m_values);
    // The 06 comes 600 ms after each command but the link waits only 250 ms. The first SENDFRQ
    // therefore gives up, and the late byte stays unread.
    QVERIFY(openOnSim(window, sim, QStringLiteral("250"),
                      {QStringLiteral("--reply"), QStringLiteral("06"), QStringLiteral("--delay"),
                       QStringLiteral("600")}));
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OffLine));
    QVERIFY2(sim.waitForLog(QStringLiteral("REPLY 06")), qPrintable(sim.errorText()));
    // Silenced so the second command gets no reply of its own; its result can only come from the
    // left-over 06.
    QVERIFY2(sim.control(QStringLiteral("silent")), qPrintable(sim.errorText()));

    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OnLineError));
    QCOMPARE(window.events, sendEvents(QStringLiteral("OFF LINE"))
                                + sendEvents(QStringLiteral("ON LINE - ERROR")));
}

void TestReceiverLink::commandsArriveInOrder()
{
    ReceiverSim sim;
    Window window(m_values);
    QVERIFY(openOnSim(window, sim, AnswerWait));
    // The lowest and highest frequencies, then a common one, each expected to get its own
    // acknowledgement.
    for (const QString &frq : {QStringLiteral("1000"), QStringLiteral("3000000"),
                               QStringLiteral("1423000")})
        QCOMPARE(window.link.SENDFRQ(frq), qint16(ReceiverLink::OnLine));
    // Waiting for the last command's log first means the comparison sees all three entries, in the
    // order they were sent.
    QVERIFY2(sim.waitForLog(QStringLiteral("FRQ C2 14 14 23 00 00 14230.00 kHz")),
             qPrintable(sim.errorText()));
    QCOMPARE(sim.commands(), (QStringList{QStringLiteral("FRQ C2 14 00 01 00 00 10.00 kHz"),
                                          QStringLiteral("FRQ C2 14 30 00 00 00 30000.00 kHz"),
                                          QStringLiteral("FRQ C2 14 14 23 00 00 14230.00 kHz")}));
}

void TestReceiverLink::closedPortIsOffLineAtOnce()
{
    Window window(m_values);
    // Set on a port that was never opened. The 15 s bound shows SENDFRQ did not wait out these 30
    // s.
    m_values.COM_TIMEOUT = 30.0f;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OffLine));
    QVERIFY2(clock.elapsed() < 15000, "waited for a reply that cannot come");
    QCOMPARE(window.events, sendEvents(QStringLiteral("OFF LINE")));
}

void TestReceiverLink::receiverLost_data()
{
    QTest::addColumn<bool>("hangup");     // false: killed
    QTest::newRow("simulator killed") << false;
    QTest::newRow("simulator hung up") << true;
}

void TestReceiverLink::receiverLost()
{
    QFETCH(bool, hangup);

    // A fixed path inside the program directory, which a new simulator can offer again after the
    // old one is gone.
    const QString link = m_programDir->filePath(QStringLiteral("receiver"));
    const QStringList simArguments{QStringLiteral("--link"), link};
    auto sim = std::make_unique<ReceiverSim>();
    Window window(m_values);
    // A 30 s timeout, so any wait on the lost device would break the 15 s bound below.
    QVERIFY(openOnSim(window, *sim, QStringLiteral("30000"), simArguments));
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OnLine));

    if (hangup) {
        QVERIFY2(sim->control(QStringLiteral("hangup")), qPrintable(sim->errorText()));
        QVERIFY(sim->waitForFinished());
    } else {
        // kill ends the simulator at once; the other row has it hang up, then waits for it to
        // finish.
        sim->kill();
    }

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OffLine));
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OffLine));
    QVERIFY2(clock.elapsed() < 15000, "waited the timeout on a lost device");
    // After the device is lost, the link leaves the port closed, and both SENDFRQ calls report
    // OffLine without waiting.
    QVERIFY(!window.port.portOpen());

    // The receiver comes back under the same name: COM_INIT opens it again.
    sim = std::make_unique<ReceiverSim>();
    QVERIFY2(sim->start(simArguments), qPrintable(sim->errorText()));
    // The same COM setting and mapping as before, so COM_INIT reopens the returning device.
    window.link.COM_INIT();
    QVERIFY(window.port.portOpen());
    QCOMPARE(window.link.SENDFRQ(Frequency), qint16(ReceiverLink::OnLine));
    QVERIFY2(sim->waitForLog(FrequencyLog), qPrintable(sim->errorText()));
    // Only SENDFRQ events appear: neither the loss nor the reopening put any failure text on
    // status panel 1.
    QCOMPARE(window.events, sendEvents(QStringLiteral("ON LINE"))
                                + sendEvents(QStringLiteral("OFF LINE"))
                                + sendEvents(QStringLiteral("OFF LINE"))
                                + sendEvents(QStringLiteral("ON LINE")));
}

QTEST_GUILESS_MAIN(TestReceiverLink)
#include "tst_receiverlink.moc"
