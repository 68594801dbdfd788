/*
 * Checks the preselector update that follows tuning. preselectorFrequencyText turns a display
 * frequency into the text sent to the server. updatePreselector reads PRESELECTORnr from the
 * MAREND section of the settings file, sends a channel call and then a frequency call to the
 * BusSim preselector simulator, and reports each answer through a label callback. Each test gets a
 * fresh settings file from init(), writes the setting with writeNr, starts the simulator with
 * optional fault arguments, then compares the recorded labels with the calls the simulator saw.
 */
#include "app/inifile.h"
#include "app/velmcode.h"
#include "link/receiverlink.h"
#include "link/serialport.h"
#include "tests/support/bussim.h"
#include "tests/support/portmapping.h"
#include "tests/support/receiversim.h"
#include "tuning/preselector.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::BusSim;
using testsupport::ReceiverSim;
using namespace tuning;

namespace {

// The display text update() passes by default. With the comma separator and one decimal after
// rounding it becomes the 15000,5 of Frequency.
const QString DisplayText = QStringLiteral("15000.50");
const QString ChannelA = QStringLiteral("CALL SET_PRE_CHANNEL A");
const QString ChannelB = QStringLiteral("CALL SET_PRE_CHANNEL B");
const QString Frequency = QStringLiteral("CALL PUT_FRQ 15000,5");
// Timeout in milliseconds given to the binding in failures(), so a hanging call ends the update
// quickly.
constexpr int ShortBound = 300;

} // namespace

// The preselector rules as a table, and the update against the preselector
// simulator on the test's private bus. The label is a recorder of every text
// the update sets: an empty record means the label was left as it was.
class TestPreselector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void frequencyText_data();
    void frequencyText();

    void boxNotTicked_data();
    void boxNotTicked();
    void channelSetting_data();
    void channelSetting();
    void answers_data();
    void answers();
    void failures_data();
    void failures();
    void settingIsReadAtEachUpdate();
    void displayIsReadLeniently_data();
    void displayIsReadLeniently();
    void platformSeparator_data();
    void platformSeparator();
    void receiverIsTunedWhateverThePreselector();

private:
    void writeNr(const QString &value);
    QStringList update(const QString &display = DisplayText, int checkState = 1,
                       const PreselectorBinding &binding = {});

    // Recreated in init() for each test function, so every test starts with a settings file that
    // holds no PRESELECTORnr key. m_ini is the path of VELM.INI inside it.
    std::unique_ptr<QTemporaryDir> m_programDir;
    QString m_ini;
};

void TestPreselector::initTestCase()
{
    // The preselector simulator is reached over the session bus, so without one every BusSim test
    // would fail. Stopping here names the cause once.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "no session bus: run this test under dbus-run-session (ctest does)");
    testsupport::isolateUserStore();
}

void TestPreselector::init()
{
    m_programDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_programDir->isValid());
    m_ini = programFilePath(m_programDir->path(), QStringLiteral("VELM.INI"));
    // platformSeparator() changes the default locale. Resetting it to C before each test keeps
    // that change from reaching the tests after it.
    QLocale::setDefault(QLocale::c());
}

void TestPreselector::writeNr(const QString &value)
{
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("PRESELECTORnr"), value, m_ini);
}

QStringList TestPreselector::update(const QString &display, int checkState,
                                    const PreselectorBinding &binding)
{
    // Only a null separator is replaced, so a binding that names a full stop keeps it. This comma
    // default is why ChannelA's companion Frequency ends in ,5.
    PreselectorBinding bound = binding;
    if (bound.decimalSeparator.isNull())
        bound.decimalSeparator = u',';
    QStringList labels;
    // Collects every text the update sets, in order. Two entries mean the channel label was set
    // and then overwritten by the frequency label.
    updatePreselector(checkState, m_ini, display, [&labels](const QString &text) { labels << text; },
                      bound);
    return labels;
}

void TestPreselector::frequencyText_data()
{
    QTest::addColumn<double>("f");
    QTest::addColumn<QString>("point");   // expected with '.' as the separator
    QTest::addColumn<QString>("comma");   // expected with ','

    // Rows at or below 1000.00 and at or above 30000.00 give fixed texts with a comma, whatever
    // separator is asked for. Only values strictly between use the separator: 1000.00 gives
    // 01000,0 in both columns, while 1000.01 gives 01000.0 with a full stop.
    QTest::newRow("999.00") << 999.00 << "01000,0" << "01000,0";
    QTest::newRow("1000.00") << 1000.00 << "01000,0" << "01000,0";
    QTest::newRow("1000.01") << 1000.01 << "01000.0" << "01000,0";
    QTest::newRow("1000.06") << 1000.06 << "01000.1" << "01000,1";
    // The table expects one decimal with rounding up at five hundredths: 15000.04 gives 15000.0
    // and 15000.05 gives 15000.1.
    QTest::newRow("15000.04") << 15000.04 << "15000.0" << "15000,0";
    QTest::newRow("15000.05") << 15000.05 << "15000.1" << "15000,1";
    QTest::newRow("15000.50") << 15000.50 << "15000.5" << "15000,5";
    QTest::newRow("29999.94") << 29999.94 << "29999.9" << "29999,9";
    // A value below 30000.00 can round up to 30000.0 and keep the asked separator. 30000.00 itself
    // is instead clamped to 29999,9.
    QTest::newRow("29999.95") << 29999.95 << "30000.0" << "30000,0";
    QTest::newRow("29999.99") << 29999.99 << "30000.0" << "30000,0";
    QTest::newRow("30000.00") << 30000.00 << "29999,9" << "29999,9";
    QTest::newRow("above the range") << 31000.0 << "29999,9" << "29999,9";
    // Below 1000, zero and negatives included, the text is the same 01000,0. In every row the
    // integer part has five digits with leading zeros.
    QTest::newRow("10.00") << 10.00 << "01000,0" << "01000,0";
    QTest::newRow("zero") << 0.0 << "01000,0" << "01000,0";
    QTest::newRow("negative") << -15000.0 << "01000,0" << "01000,0";
}

void TestPreselector::frequencyText()
{
    QFETCH(double, f);
    QFETCH(QString, point);
    QFETCH(QString, comma);

    QCOMPARE(preselectorFrequencyText(f, u'.'), point);
    QCOMPARE(preselectorFrequencyText(f, u','), comma);
}

void TestPreselector::boxNotTicked_data()
{
    QTest::addColumn<int>("checkState");
    // Only check state 1 runs the update. Any other value, the partial state 2 and out-of-range -1
    // included, leaves the label alone and makes no bus call.
    QTest::newRow("unchecked") << 0;
    QTest::newRow("grayed") << 2;
    QTest::newRow("negative") << -1;
}

void TestPreselector::boxNotTicked()
{
    QFETCH(int, checkState);

    BusSim sim(BusSim::Preselector);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QCOMPARE(update(DisplayText, checkState), QStringList());
    QCOMPARE(sim.calls(), QStringList());
}

void TestPreselector::channelSetting_data()
{
    QTest::addColumn<QString>("nr");             // null: no key in the settings file
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("labels");

    const QStringList a{ChannelA, Frequency};
    const QStringList aLabels{PreselectorASetting, PreselectorSetting};
    const QStringList b{ChannelB, Frequency};
    const QStringList bLabels{PreselectorBSetting, PreselectorSetting};
    const QStringList frequencyOnly{Frequency};
    const QStringList frequencyLabel{PreselectorSetting};

    // A missing key, 0, an empty value and non-numeric text all select channel A.
    QTest::newRow("no setting: A") << QString() << a << aLabels;
    QTest::newRow("0: A") << "0" << a << aLabels;
    QTest::newRow("present but empty: A") << "" << a << aLabels;
    QTest::newRow("text x: A") << "x" << a << aLabels;
    // The setting is read as a number: 1.0, surrounding blanks and the &H1 form all give 1.
    // Reading stops at a comma, so 1,5 reads as 1 and selects channel B.
    QTest::newRow("1: B") << "1" << b << bLabels;
    QTest::newRow("1.0: B") << "1.0" << b << bLabels;
    QTest::newRow("blanks around 1: B") << " 1 " << b << bLabels;
    QTest::newRow("&H1: B") << "&H1" << b << bLabels;
    QTest::newRow("1,5 reads 1: B") << "1,5" << b << bLabels;
    // 2 turns the update off entirely: no call and no label.
    QTest::newRow("2: no update") << "2" << QStringList() << QStringList();
    QTest::newRow("2.0: no update") << "2.0" << QStringList() << QStringList();
    // Any other number sends the frequency without a channel call. 0.5 is not truncated to 0, so
    // it lands here rather than on channel A.
    QTest::newRow("5: frequency only") << "5" << frequencyOnly << frequencyLabel;
    QTest::newRow("-1: frequency only") << "-1" << frequencyOnly << frequencyLabel;
    QTest::newRow("0.5: frequency only") << "0.5" << frequencyOnly << frequencyLabel;
}

void TestPreselector::channelSetting()
{
    QFETCH(QString, nr);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, labels);

    BusSim sim(BusSim::Preselector);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // A null nr leaves the key unwritten, which differs from the empty-string row.
    if (!nr.isNull())
        writeNr(nr);
    QCOMPARE(update(), labels);
    QCOMPARE(sim.calls(), calls);
}

void TestPreselector::answers_data()
{
    QTest::addColumn<QString>("nr");
    QTest::addColumn<QString>("channelAnswer");
    QTest::addColumn<QString>("frequencyAnswer");
    QTest::addColumn<QStringList>("labels");

    // Channel and frequency answers are judged separately. OK and ERROR each set a label: Setting
    // or Error of A or B for the channel, and Setting or Error for the frequency. Any other answer
    // sets nothing, yet the frequency call still goes out.
    QTest::newRow("A OK, OK") << "0" << "OK" << "OK"
                              << QStringList{PreselectorASetting, PreselectorSetting};
    QTest::newRow("A ERROR, OK") << "0" << "ERROR" << "OK"
                                 << QStringList{PreselectorAError, PreselectorSetting};
    QTest::newRow("A OK, ERROR") << "0" << "OK" << "ERROR"
                                 << QStringList{PreselectorASetting, PreselectorError};
    QTest::newRow("B ERROR, ERROR") << "1" << "ERROR" << "ERROR"
                                    << QStringList{PreselectorBError, PreselectorError};
    QTest::newRow("A OK, other: the channel's text stays")
        << "0" << "OK" << "BUSY" << QStringList{PreselectorASetting};
    QTest::newRow("B ERROR, other: the channel's text stays")
        << "1" << "ERROR" << "ok" << QStringList{PreselectorBError};
    QTest::newRow("other, OK") << "0" << "DONE" << "OK" << QStringList{PreselectorSetting};
    // The comparison is exact: lower case, surrounding blanks and empty text all count as other
    // answers.
    QTest::newRow("lower case is other") << "1" << "ok" << "error" << QStringList();
    QTest::newRow("blank after OK is other") << "0" << "OK " << " OK" << QStringList();
    QTest::newRow("empty answers") << "0" << "" << "" << QStringList();
    QTest::newRow("frequency only, ERROR") << "7" << "OK" << "ERROR" << QStringList{PreselectorError};
}

void TestPreselector::answers()
{
    QFETCH(QString, nr);
    QFETCH(QString, channelAnswer);
    QFETCH(QString, frequencyAnswer);
    QFETCH(QStringList, labels);

    BusSim sim(BusSim::Preselector);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // These set the texts the simulator answers with for each call. Both must be accepted before
    // the update runs.
    QVERIFY(sim.control(QStringLiteral("channel ") + channelAnswer));
    QVERIFY(sim.control(QStringLiteral("frq ") + frequencyAnswer));
    writeNr(nr);
    QCOMPARE(update(), labels);
}

void TestPreselector::failures_data()
{
    QTest::addColumn<QString>("nr");
    QTest::addColumn<QStringList>("simArguments");   // empty: no server at all
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("labels");

    const QStringList both{ChannelA, Frequency};
    const QStringList channelOnly{ChannelA};
    const QStringList notPresent{PreselectorASetting, PreselectorNotPresent};

    // Without a server the update records nothing, whatever the setting, so the label is left
    // untouched.
    QTest::newRow("no server") << "0" << QStringList() << QStringList() << QStringList();
    QTest::newRow("no server, frequency only") << "5" << QStringList() << QStringList()
                                               << QStringList();
    QTest::newRow("no server, no update") << "2" << QStringList() << QStringList() << QStringList();
    // A channel call that fails, gets no answer within the bound or loses its server stops the
    // update before the frequency call, with no label. This differs from the ERROR answer text in
    // answers(), which is reported.
    QTest::newRow("channel error ends silently")
        << "0" << QStringList{"--error", "SET_PRE_CHANNEL"} << channelOnly << QStringList();
    QTest::newRow("channel unanswered ends silently")
        << "0" << QStringList{"--hang", "SET_PRE_CHANNEL"} << channelOnly << QStringList();
    QTest::newRow("server exits in the channel call")
        << "0" << QStringList{"--crash", "SET_PRE_CHANNEL"} << channelOnly << QStringList();
    // Once the channel call has succeeded, any failure of the frequency call is reported as
    // PreselectorNotPresent after the channel label.
    QTest::newRow("frequency error: not present")
        << "0" << QStringList{"--error", "PUT_FRQ"} << both << notPresent;
    QTest::newRow("frequency unanswered: not present")
        << "0" << QStringList{"--hang", "PUT_FRQ"} << both << notPresent;
    QTest::newRow("server exits in the frequency call")
        << "0" << QStringList{"--crash", "PUT_FRQ"} << both << notPresent;
    QTest::newRow("frequency only, error: not present")
        << "5" << QStringList{"--error", "PUT_FRQ"} << QStringList{Frequency}
        << QStringList{PreselectorNotPresent};
}

void TestPreselector::failures()
{
    QFETCH(QString, nr);
    QFETCH(QStringList, simArguments);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, labels);

    BusSim sim(BusSim::Preselector);
    // An empty argument list leaves the simulator unstarted, which gives the no-server rows.
    if (!simArguments.isEmpty())
        QVERIFY2(sim.start(simArguments), qPrintable(sim.errorText()));
    writeNr(nr);

    PreselectorBinding binding;
    // Shortens the wait for an unanswered call so the hang rows end quickly. The elapsed-time
    // check below relies on it.
    binding.timeoutMs = ShortBound;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(update(DisplayText, 1, binding), labels);
    // At most one wait for the bound per update, whatever fails.
    QVERIFY2(clock.elapsed() < ShortBound + 8000, qPrintable(QString::number(clock.elapsed())));

    // The crash rows end the simulator's process, so the test waits for it to end before its log
    // is read.
    if (simArguments.contains(QStringLiteral("--crash")))
        QVERIFY(sim.waitForFinished());
    // The log is filtered to CALL lines, so the calls the update made are compared, failed ones
    // included.
    if (!simArguments.isEmpty())
        QCOMPARE(sim.log().filter(QStringLiteral("CALL ")), calls);
}

void TestPreselector::settingIsReadAtEachUpdate()
{
    BusSim sim(BusSim::Preselector);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // The setting is read from the file at each update rather than kept from the first. Three
    // writes give three outcomes, and the update with 2 adds no call to the simulator's list.
    writeNr(QStringLiteral("0"));
    QCOMPARE(update(), (QStringList{PreselectorASetting, PreselectorSetting}));
    writeNr(QStringLiteral("1"));
    QCOMPARE(update(), (QStringList{PreselectorBSetting, PreselectorSetting}));
    writeNr(QStringLiteral("2"));
    QCOMPARE(update(), QStringList());
    QCOMPARE(sim.calls(), (QStringList{ChannelA, Frequency, ChannelB, Frequency}));
}

void TestPreselector::displayIsReadLeniently_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("passed");

    QTest::newRow("15000.50") << "15000.50" << "15000,5";
    // Blanks anywhere in the display text are dropped before reading.
    QTest::newRow("blanks inside") << " 1 5000.5 " << "15000,5";
    // A comma is not taken as a decimal point, so 15000,50 reads as 15000 and is sent as 15000,0.
    QTest::newRow("comma is no point") << "15000,50" << "15000,0";
    // Text with no number, and empty text, read as zero, which clamps to 01000,0.
    QTest::newRow("no number") << "abc" << "01000,0";
    QTest::newRow("empty") << "" << "01000,0";
    QTest::newRow("30000.00") << "30000.00" << "29999,9";
    QTest::newRow("29999.95") << "29999.95" << "30000,0";
}

void TestPreselector::displayIsReadLeniently()
{
    QFETCH(QString, display);
    QFETCH(QString, passed);

    BusSim sim(BusSim::Preselector);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    writeNr(QStringLiteral("5"));
    QCOMPARE(update(display), QStringList{PreselectorSetting});
    QCOMPARE(sim.calls(), QStringList{QStringLiteral("CALL PUT_FRQ ") + passed});
}

void TestPreselector::platformSeparator_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("passed");
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << "15000.5";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "15000,5";
    // A separator that is neither a comma nor a full stop (U+066B) and
    // native digits never reach the server: a full stop and ASCII digits.
    QTest::newRow("Persian") << QLocale(QLocale::Persian, QLocale::Iran) << "15000.5";
    QTest::newRow("Arabic, Egypt") << QLocale(QLocale::Arabic, QLocale::Egypt) << "15000.5";
}

void TestPreselector::platformSeparator()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, passed);

    BusSim sim(BusSim::Preselector);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    writeNr(QStringLiteral("5"));
    // No binding is passed here, so the separator comes from the default locale set just before
    // the update. init() restores C for the next test.
    QLocale::setDefault(locale);
    QStringList labels;
    updatePreselector(1, m_ini, DisplayText, [&labels](const QString &text) { labels << text; });
    QCOMPARE(labels, QStringList{PreselectorSetting});
    QCOMPARE(sim.calls(), QStringList{QStringLiteral("CALL PUT_FRQ ") + passed});
}

void TestPreselector::receiverIsTunedWhateverThePreselector()
{
    // The frequency command runs the update at its end, as the main window
    // wires it; a failing preselector changes nothing of the command.
    ReceiverSim receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorText()));
    // The receiver simulator is mapped to port 7, the port the SerialPort below opens.
    testsupport::mapPort(7, receiver.devicePath());
    BusSim sim(BusSim::Preselector);
    // Every frequency call on the preselector bus fails, so the update ends with
    // PreselectorNotPresent.
    QVERIFY2(sim.start({"--error", "PUT_FRQ"}), qPrintable(sim.errorText()));

    VelmCode values;
    values.COM_TIMEOUT = 5.0f;
    SerialPort port;
    port.setCommPort(7);
    port.setPortOpen(true);
    ReceiverLink link(port, values);
    QStringList status;
    QString label = QStringLiteral("before");
    link.setStatusSink([&status](const QString &text) { status << text; });
    // SENDFRQ runs this callback at the end of the frequency command. No PRESELECTORnr is written,
    // so channel A is used.
    link.setPreselectorUpdate([&] {
        PreselectorBinding binding;
        binding.decimalSeparator = u',';
        updatePreselector(1, m_ini, DisplayText, [&label](const QString &text) { label = text; },
                          binding);
    });

    // The receiver still reports OnLine, and the status sink sees only ON LINE, so the preselector
    // failure reaches neither.
    QCOMPARE(link.SENDFRQ(QStringLiteral("1500050")), qint16(ReceiverLink::OnLine));
    QCOMPARE(status, QStringList{QStringLiteral("ON LINE")});
    // The label callback overwrites rather than appends, so this is the last text set: the
    // not-present text replaced the channel label.
    QCOMPARE(label, PreselectorNotPresent);
    // 1500050 reaches the receiver as 15000.50 kHz, as its log line shows.
    QVERIFY2(receiver.waitForLog(QStringLiteral("FRQ C2 14 15 00 05 00 15000.50 kHz")),
             qPrintable(receiver.errorText()));
    QCOMPARE(sim.calls(), (QStringList{ChannelA, Frequency}));
}

QTEST_GUILESS_MAIN(TestPreselector)
#include "tst_preselector.moc"
