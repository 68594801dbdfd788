// Receivers driven through Debian's Hamlib: the rules of the link in
// tables, Hamlib's dummy model in this process, and a real rigctld reached
// through the network model 2 while rigctl, Hamlib's own client, plays
// another program at the same receiver.

#include "app/inifile.h"
#include "app/usersettings.h"
#include "app/velmcode.h"
#include "link/hamlibreceiver.h"
#include "link/hamlibrules.h"
#include "tests/support/rigctld.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <hamlib/rig.h>

using testsupport::Rigctld;

namespace {

// Application and section under which SaveSetting stores the user values the receiver reads, such
// as RIG_PATH and RECEIVER.
const QString App = QStringLiteral("MAREND");
const QString Communication = QStringLiteral("Communication");

void setUserValue(const QString &key, const QString &value) { SaveSetting(App, Communication, key, value); }

} // namespace

class HamlibReceiverTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void linkState_data();
    void linkState();
    void sUnits_data();
    void sUnits();
    void levelChoicesReadBack();
    void modeNames_data();
    void modeNames();
    void receiverSetting_data();
    void receiverSetting();
    void ownPort_data();
    void ownPort();
    void modelList();

    void dummyTunesReadsModeAndLevel();
    void frequencyOutsideRangesIsNotSent();
    void resetFollowsTheModel();

    void rigctldTunedAndFollowed();
    void rigctldStoppedAndRestarted();
    void rigctldHandedBackAndTakenAgain();
    void ownControlPortIsRefused_data();
    void ownControlPortIsRefused();

private:
    // Collects what the receiver reports through its three callbacks: status texts, message texts
    // and the count of preselector updates. The lambdas capture this, so a Harness must stay where
    // it was built; each test constructs it in place on the stack.
    struct Harness
    {
        explicit Harness(int model, VelmCode &values) : receiver(model, values)
        {
            receiver.setStatusSink([this](const QString &text) { status << text; });
            receiver.setPreselectorUpdate([this] { ++preselector; });
            receiver.setMessageSink([this](const QString &text) { messages << text; });
        }
        HamlibReceiver receiver;
        QStringList status;
        QStringList messages;
        int preselector = 0;
    };

    // The network model at rigctld's address, started.
    static void startAt(Harness &h, const Rigctld &rigctld)
    {
        setUserValue(QStringLiteral("RIG_PATH"), rigctld.address());
        h.receiver.COM_INIT();
    }

    void writeIni(const QString &key, const QString &value)
    {
        INI_WRITE(QStringLiteral("MAREND"), key, value, m_values.INI_FILE);
    }

    QTemporaryDir m_dir;
    VelmCode m_values;
};

// Resets the values and removes any INI file left by the previous test. It then writes a 1500 ms
// TIMEOUT and a 100 ms RIG_POLL_MS so polls, and the followed signal, come quickly. RS_OR_OLE 0
// and an empty RIG_PATH undo user settings other tests changed.
void HamlibReceiverTest::init()
{
    QVERIFY(m_dir.isValid());
    m_values = VelmCode();
    m_values.INI_FILE = m_dir.filePath(QStringLiteral("VELM.INI"));
    QFile::remove(m_values.INI_FILE);
    writeIni(QStringLiteral("TIMEOUT"), QStringLiteral("1500"));
    writeIni(QStringLiteral("RIG_POLL_MS"), QStringLiteral("100"));
    setUserValue(QStringLiteral("RS_OR_OLE"), QStringLiteral("0"));
    setUserValue(QStringLiteral("RIG_PATH"), QString());
}

// Hamlib reports errors as negative codes, so each RIG_E constant is negated. State 0 means
// success. State 2 is for errors where the link itself is gone (timeout, I/O, configuration, bus).
// State 1 is for errors where the receiver answered but refused or misunderstood.
void HamlibReceiverTest::linkState_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("state");
    QTest::newRow("success") << int(RIG_OK) << 0;
    QTest::newRow("timeout") << -RIG_ETIMEOUT << 2;
    QTest::newRow("I/O error") << -RIG_EIO << 2;
    QTest::newRow("port gone / not open") << -RIG_ECONF << 2;
    QTest::newRow("bus error") << -RIG_BUSERROR << 2;
    QTest::newRow("protocol error") << -RIG_EPROTO << 1;
    QTest::newRow("rejected") << -RIG_ERJCTED << 1;
    QTest::newRow("invalid") << -RIG_EINVAL << 1;
    QTest::newRow("not available") << -RIG_ENAVAIL << 1;
}

void HamlibReceiverTest::linkState()
{
    QFETCH(int, code);
    QFETCH(int, state);
    QCOMPARE(int(hamlib::linkStateOf(code)), state);
}

// db is decibels over S9, with 6 dB per S unit below it: -12 is two units down, S7. Values round
// to the nearest unit: -10 (1.67 units) gives S7, and -3 (half a unit) goes down to S8. Above S9
// the excess is written as it stands, and -54 or lower is S0.
void HamlibReceiverTest::sUnits_data()
{
    QTest::addColumn<int>("db");
    QTest::addColumn<QString>("text");
    QTest::newRow("S9") << 0 << "S9";
    QTest::newRow("S9+20") << 20 << "S9+20";
    QTest::newRow("S9+1") << 1 << "S9+1";
    QTest::newRow("S7") << -12 << "S7";
    QTest::newRow("rounds to nearest unit") << -10 << "S7";
    QTest::newRow("a half unit below S9 is S8") << -3 << "S8";
    QTest::newRow("S0") << -54 << "S0";
    QTest::newRow("below the scale") << -80 << "S0";
}

void HamlibReceiverTest::sUnits()
{
    QFETCH(int, db);
    QFETCH(QString, text);
    QCOMPARE(hamlib::sUnitsText(db), text);
}

// Every level the signal stop offers reads back as the same level, and a
// few hand-written forms read as the operator means them.
void HamlibReceiverTest::levelChoicesReadBack()
{
    // Round trip: each offered choice must parse with dbOverS9, print back identically through
    // sUnitsText, and lie strictly above the one before in dB.
    const QStringList choices = hamlib::signalLevelChoices();
    QVERIFY(choices.contains(QStringLiteral("S9")));
    int previous = -1000;
    for (const QString &choice : choices) {
        const std::optional<int> db = hamlib::dbOverS9(choice);
        QVERIFY2(db, qPrintable(choice));
        QCOMPARE(hamlib::sUnitsText(*db), choice);
        QVERIFY(*db > previous);
        previous = *db;
    }
    // The parser ignores case and blanks and reads a bare digit as an S unit (7 is -12 dB). It
    // refuses a plus part on a level below S9, and it refuses free text.
    QCOMPARE(hamlib::dbOverS9(QStringLiteral(" s 9 + 20 ")), std::optional<int>(20));
    QCOMPARE(hamlib::dbOverS9(QStringLiteral("7")), std::optional<int>(-12));
    QCOMPARE(hamlib::dbOverS9(QStringLiteral("S7+10")), std::nullopt);
    QCOMPARE(hamlib::dbOverS9(QStringLiteral("loud")), std::nullopt);
}

void HamlibReceiverTest::modeNames_data()
{
    QTest::addColumn<QString>("stationMode");
    QTest::addColumn<QString>("hamlibName");   // empty: unknown, mode left alone
    QTest::newRow("AM") << "AM" << "AM";
    QTest::newRow("case ignored") << "usb" << "USB";
    QTest::newRow("blanks") << " lsb " << "LSB";
    QTest::newRow("SAM") << "SAM" << "SAM";
    QTest::newRow("CW") << "CW" << "CW";
    QTest::newRow("RTTY") << "RTTY" << "RTTY";
    QTest::newRow("FM") << "Fm" << "FM";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("emission class") << "J3E" << "";
    QTest::newRow("other text") << "DRM?" << "";
}

// knownModeName matches a station mode without regard to case or surrounding blanks and returns
// the Hamlib name in capitals. For an unknown mode it returns nullopt, compared here as an empty
// string.
void HamlibReceiverTest::modeNames()
{
    QFETCH(QString, stationMode);
    QFETCH(QString, hamlibName);
    const std::optional<QString> known = hamlib::knownModeName(stationMode);
    QCOMPARE(known.value_or(QString()), hamlibName);
}

// The stored RECEIVER text is trimmed and read as a Hamlib model number. Text that is no number, a
// negative number or nothing at all gives 0, the built-in link.
void HamlibReceiverTest::receiverSetting_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("model");
    QTest::newRow("absent: built-in") << "" << 0;
    QTest::newRow("0: built-in") << "0" << 0;
    QTest::newRow("dummy") << "1" << 1;
    QTest::newRow("network") << " 2 " << 2;
    QTest::newRow("a Kenwood") << "2028" << 2028;
    QTest::newRow("no number: built-in") << "TS-480" << 0;
    QTest::newRow("negative: built-in") << "-3" << 0;
}

void HamlibReceiverTest::receiverSetting()
{
    QFETCH(QString, stored);
    QFETCH(int, model);
    setUserValue(QStringLiteral("RECEIVER"), stored);
    QCOMPARE(hamlib::receiverModel(hamlib::storedReceiverText()), model);
}

// pointsAtOwnPort decides whether RIG_PATH would lead the network model back to this program's own
// rigctl control port. That port is rigctlPort (empty when off), listening on rigctlAddress. A
// path without a host means localhost, and without a port 4532. Every loopback, unspecified,
// IPv4-mapped or interface address of this machine, and its host name in any case, counts as this
// machine. A different port or another computer does not.
void HamlibReceiverTest::ownPort_data()
{
    QTest::addColumn<QString>("rigPath");
    QTest::addColumn<QString>("rigctlPort");
    QTest::addColumn<QString>("rigctlAddress");
    QTest::addColumn<bool>("loop");
    QTest::newRow("same loopback port") << "127.0.0.1:4600" << "4600" << "" << true;
    QTest::newRow("localhost") << "localhost:4600" << "4600" << "" << true;
    QTest::newRow("no port in the path is 4532") << "localhost" << "4532" << "" << true;
    QTest::newRow("empty path is localhost:4532") << "" << "4532" << "" << true;
    QTest::newRow("listening everywhere") << "127.0.0.1:4600" << "4600" << "0.0.0.0" << true;
    QTest::newRow("IPv6 loopback") << "[::1]:4600" << "4600" << "::1" << true;
    QTest::newRow("another port") << "127.0.0.1:4601" << "4600" << "" << false;
    QTest::newRow("control port off") << "127.0.0.1:4600" << "" << "" << false;
    QTest::newRow("another computer") << "192.0.2.7:4600" << "4600" << "0.0.0.0" << false;
    // Every way to name this machine reaches the port, wherever it listens.
    QTest::newRow("unspecified IPv4") << "0.0.0.0:4600" << "4600" << "" << true;
    QTest::newRow("unspecified IPv6") << "[::]:4600" << "4600" << "" << true;
    QTest::newRow("IPv4-mapped loopback") << "[::ffff:127.0.0.1]:4600" << "4600" << "" << true;
    QTest::newRow("another loopback address") << "127.0.0.2:4600" << "4600" << "" << true;
    QTest::newRow("shorthand the resolver reads") << "127.1:4600" << "4600" << "" << true;
    QTest::newRow("host name") << QHostInfo::localHostName() + ":4600" << "4600" << "" << true;
    QTest::newRow("host name in capitals") << QHostInfo::localHostName().toUpper() + ":4600" << "4600"
                                           << "0.0.0.0" << true;
    QTest::newRow("host name, another port") << QHostInfo::localHostName() + ":4601" << "4600" << "" << false;
    QTest::newRow("another computer, IPv4-mapped") << "[::ffff:192.0.2.7]:4600" << "4600" << "" << false;
    // Adds one row for each non-loopback interface address of this machine, IPv6 ones in brackets;
    // addresses with a scope id are left out.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || !address.scopeId().isEmpty())
            continue;
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? "[" + address.toString() + "]"
                                 : address.toString();
        QTest::addRow("interface address %s", qPrintable(address.toString()))
            << host + ":4600" << "4600" << "" << true;
    }
}

void HamlibReceiverTest::ownPort()
{
    QFETCH(QString, rigPath);
    QFETCH(QString, rigctlPort);
    QFETCH(QString, rigctlAddress);
    QFETCH(bool, loop);
    QCOMPARE(hamlib::pointsAtOwnPort(rigPath, rigctlPort, rigctlAddress), loop);
}

// Each model shows as a name with its number in parentheses, and the list must come sorted without
// regard to case. Of the three numbers checked, only model 2 is a network model.
void HamlibReceiverTest::modelList()
{
    const QList<hamlib::Model> models = hamlib::models();
    QVERIFY(models.size() > 200);
    QStringList texts;
    for (const hamlib::Model &model : models)
        texts << model.text();
    QVERIFY(texts.contains(QStringLiteral("Hamlib Dummy (1)")));
    QVERIFY(texts.contains(QStringLiteral("Hamlib NET rigctl (2)")));
    QVERIFY(texts.contains(QStringLiteral("Kenwood TS-480 (2028)")));
    QStringList sorted = texts;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(texts, sorted);
    QVERIFY(hamlib::isNetworkModel(2));
    QVERIFY(!hamlib::isNetworkModel(1));
    QVERIFY(!hamlib::isNetworkModel(2028));
}

// SENDFRQ takes the frequency in units of 10 Hz, so 1423000 becomes 14230000 Hz in the followed
// signal. A good send returns 0, reports ON LINE and asks once for a preselector update.
void HamlibReceiverTest::dummyTunesReadsModeAndLevel()
{
    Harness h(1, m_values);
    h.receiver.COM_INIT();
    QVERIFY(h.receiver.portOpen());
    QVERIFY(h.receiver.hasMode());
    QVERIFY(h.receiver.reportsLevel());

    QCOMPARE(int(h.receiver.SENDFRQ(QStringLiteral("1423000"))), 0);
    QCOMPARE(h.status.last(), QStringLiteral("ON LINE"));
    QCOMPARE(h.preselector, 1);

    // The next poll reads back what was tuned, with a level.
    QSignalSpy followed(&h.receiver, &Receiver::followed);
    QVERIFY(followed.wait(5000));
    QCOMPARE(followed.first().at(0).toLongLong(), 14230000LL);
    QVERIFY(followed.first().at(1).value<std::optional<int>>().has_value());

    // Mode names are normalised on the way in; an unknown name is refused and the previous mode
    // kept.
    QVERIFY(h.receiver.setMode(QStringLiteral("lsb")));
    QCOMPARE(h.receiver.mode(), std::optional<QString>(QStringLiteral("LSB")));
    QVERIFY(!h.receiver.setMode(QStringLiteral("J3E")));
    QCOMPARE(h.receiver.mode(), std::optional<QString>(QStringLiteral("LSB")));
    QVERIFY(h.receiver.strength().has_value());
}

// The dummy receives from 150 kHz: 100 kHz is refused without a word to
// the receiver, which stays where it was.
void HamlibReceiverTest::frequencyOutsideRangesIsNotSent()
{
    Harness h(1, m_values);
    h.receiver.COM_INIT();
    // 7 MHz is tuned first, so the refused send below can be shown to leave the receiver there.
    QCOMPARE(int(h.receiver.SENDFRQ(QStringLiteral("700000"))), 0);
    QVERIFY(!h.receiver.takesFrequency(10000));
    QVERIFY(h.receiver.takesFrequency(15000));
    // A refused send returns 1 and reports ON LINE - ERROR, yet the preselector update still
    // happens, bringing the count to 2.
    QCOMPARE(int(h.receiver.SENDFRQ(QStringLiteral("10000"))), 1);
    QCOMPARE(h.status.last(), QStringLiteral("ON LINE - ERROR"));
    QCOMPARE(h.preselector, 2);
    QSignalSpy followed(&h.receiver, &Receiver::followed);
    QVERIFY(followed.wait(5000));
    QCOMPARE(followed.first().at(0).toLongLong(), 7000000LL);
}

// The dummy has no reset: RESET is greyed for it, and a press that comes
// anyway sends nothing.
void HamlibReceiverTest::resetFollowsTheModel()
{
    Harness dummy(1, m_values);
    dummy.receiver.COM_INIT();
    // canReset follows whether Hamlib's capabilities for the dummy model provide a reset function.
    QCOMPARE(dummy.receiver.canReset(), rig_get_caps(RIG_MODEL_DUMMY)->reset != nullptr);
    QVERIFY(!dummy.receiver.canReset());
    // A reset press must do no harm: tuning afterwards still returns 0.
    dummy.receiver.reset();
    QCOMPARE(int(dummy.receiver.SENDFRQ(QStringLiteral("1000000"))), 0);
}

void HamlibReceiverTest::rigctldTunedAndFollowed()
{
    // rigctld runs model 1, so the program (model 2 over the network) and rigctl share one dummy
    // receiver through it.
    Rigctld rigctld;
    QString error;
    QVERIFY2(rigctld.start(1, &error), qPrintable(error));
    Harness h(2, m_values);
    startAt(h, rigctld);
    QVERIFY2(h.receiver.portOpen(), qPrintable(h.status.join(u'\n')));

    // The program tunes; rigctl, another program, reads that frequency.
    QCOMPARE(int(h.receiver.SENDFRQ(QStringLiteral("1423000"))), 0);
    QCOMPARE(rigctld.rigctl({QStringLiteral("f")}, &error), QStringList{QStringLiteral("14230000")});

    // rigctl turns the receiver elsewhere; the program follows.
    QSignalSpy followed(&h.receiver, &Receiver::followed);
    QVERIFY2(rigctld.rigctl({QStringLiteral("F"), QStringLiteral("7100000")}, &error).isEmpty() && error.isEmpty(),
             qPrintable(error));
    // Following depends on the poll, so up to 20 s is allowed for a followed signal at 7.1 MHz.
    QTRY_VERIFY_WITH_TIMEOUT(!followed.isEmpty() && followed.last().at(0).toLongLong() == 7100000LL, 20000);

    // Mode both ways.
    QVERIFY(h.receiver.setMode(QStringLiteral("AM")));
    QCOMPARE(rigctld.rigctl({QStringLiteral("m")}, &error).value(0), QStringLiteral("AM"));
    // rigctl M takes a mode and a passband, and 0 asks for the default width. The check below
    // follows immediately, with no wait for a poll.
    rigctld.rigctl({QStringLiteral("M"), QStringLiteral("CW"), QStringLiteral("0")});
    QCOMPARE(h.receiver.mode(), std::optional<QString>(QStringLiteral("CW")));
}

void HamlibReceiverTest::rigctldStoppedAndRestarted()
{
    Rigctld rigctld;
    QString error;
    QVERIFY2(rigctld.start(1, &error), qPrintable(error));
    Harness h(2, m_values);
    startAt(h, rigctld);
    QVERIFY(h.receiver.portOpen());
    // Stopping rigctld must bring pollState to 2 within 10 s. SENDFRQ must then return 2 and
    // report OFF LINE at once.
    QSignalSpy state(&h.receiver, &Receiver::pollState);

    rigctld.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!state.isEmpty() && state.last().at(0).toInt() == 2, 10000);
    // A command meanwhile reports the link off at once, not after a hang.
    QCOMPARE(int(h.receiver.SENDFRQ(QStringLiteral("1000000"))), 2);
    QCOMPARE(h.status.last(), QStringLiteral("OFF LINE"));

    QVERIFY2(rigctld.start(1, &error), qPrintable(error));
    // After the restart the poll returns to 0 without another COM_INIT, and tuning reaches the new
    // daemon; 1000000 in 10 Hz units is 10 MHz.
    QTRY_VERIFY_WITH_TIMEOUT(state.last().at(0).toInt() == 0, 10000);
    QCOMPARE(int(h.receiver.SENDFRQ(QStringLiteral("1000000"))), 0);
    QCOMPARE(rigctld.rigctl({QStringLiteral("f")}, &error), QStringList{QStringLiteral("10000000")});
}

void HamlibReceiverTest::rigctldHandedBackAndTakenAgain()
{
    Rigctld rigctld;
    QString error;
    QVERIFY2(rigctld.start(1, &error), qPrintable(error));
    Harness h(2, m_values);
    startAt(h, rigctld);
    QVERIFY(h.receiver.portOpen());
    // setPortOpen(false) hands the receiver back, so no followed signal comes within 500 ms.
    // Opening again resumes polling.
    h.receiver.setPortOpen(false);
    QVERIFY(!h.receiver.portOpen());
    // Handed back: nothing reads the receiver any more.
    QSignalSpy followed(&h.receiver, &Receiver::followed);
    QVERIFY(!followed.wait(500));
    h.receiver.setPortOpen(true);
    QVERIFY(h.receiver.portOpen());
    QVERIFY(followed.wait(5000));
}

void HamlibReceiverTest::ownControlPortIsRefused_data()
{
    QTest::addColumn<QString>("rigPath");
    QTest::newRow("localhost") << "localhost:4711";
    QTest::newRow("unspecified address") << "0.0.0.0:4711";
    QTest::newRow("host name") << QHostInfo::localHostName() + ":4711";
}

// With RIGCTL_PORT 4711 in the INI file, a RIG_PATH naming this machine at 4711 must be refused at
// COM_INIT. The port stays closed, exactly one message names both settings, and the status reports
// the failed initialisation.
void HamlibReceiverTest::ownControlPortIsRefused()
{
    QFETCH(QString, rigPath);
    writeIni(QStringLiteral("RIGCTL_PORT"), QStringLiteral("4711"));
    setUserValue(QStringLiteral("RIG_PATH"), rigPath);
    Harness h(2, m_values);
    h.receiver.COM_INIT();
    QVERIFY(!h.receiver.portOpen());
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages.first().contains(QStringLiteral("RIG_PATH")));
    QVERIFY(h.messages.first().contains(QStringLiteral("RIGCTL_PORT")));
    QVERIFY(h.status.last().contains(QStringLiteral("Fehler bei der Initialisierung")));
}

QTEST_GUILESS_MAIN(HamlibReceiverTest)
#include "tst_hamlibreceiver.moc"
