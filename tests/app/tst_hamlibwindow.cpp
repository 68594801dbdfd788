// The main window with a receiver that Hamlib drives: a Kenwood-style
// receiver (Hamlib's TS-480 model) on a real pseudo-terminal against the
// receiver simulator, and Debian's rigctld reached through the network
// model. The window tunes, follows the receiver's own knob, reports the
// link state and stops a scan on a signal.

#include "app/usersettings.h"
#include "link/receiver.h"
#include "stations/stationstore.h"
#include "tests/support/mainwindowfixture.h"
#include "tests/support/rigctld.h"
#include "ui/statusbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSqlError>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using testsupport::Rigctld;

namespace {

const QString OnLine = QStringLiteral("ON LINE");
const QString OnLineError = QStringLiteral("ON LINE - ERROR");
const QString OffLine = QStringLiteral("OFF LINE");
constexpr int KenwoodModel = 2028;

void setUserValue(const QString &key, const QString &value)
{
    SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Communication"), key, value);
}

} // namespace

class HamlibWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void kenwoodTunedAndFollowed();
    void kenwoodGarbageAndSilence();
    void kenwoodLineSettingsRefused();
    void kenwoodPollAsksOnlyWhatCanChange_data();
    void kenwoodPollAsksOnlyWhatCanChange();
    void signalStopHoldsAndResumes();
    void rigctldFollowedAndRecovered();
    void rigctldModeOnRecallAndSave();
    void modeListFollowsAndSets();

private:
    bool startKenwood(const QStringList &extra = {})
    {
        QString error;
        const bool ok = m_fx->setUp(&error, QStringList{QStringLiteral("--kenwood")} + extra);
        if (!ok)
            qWarning("%s", qPrintable(error));
        setUserValue(QStringLiteral("RECEIVER"), QString::number(KenwoodModel));
        m_fx->writeIni(QStringLiteral("TIMEOUT"), QStringLiteral("800"));
        m_fx->writeIni(QStringLiteral("SETTINGS"), QStringLiteral("9600,n,8,1"));
        m_fx->writeIni(QStringLiteral("RIG_POLL_MS"), QStringLiteral("100"));
        m_fx->writeIni(QStringLiteral("FRQ"), QStringLiteral("7000"));
        return ok;
    }
    // The window's receiver: model 2 at a rigctld of the test's own.
    bool startNetwork(Rigctld &rigctld, QString *error)
    {
        if (!m_fx->setUp(error) || !rigctld.start(1, error))
            return false;
        setUserValue(QStringLiteral("RECEIVER"), QStringLiteral("2"));
        setUserValue(QStringLiteral("RIG_PATH"), rigctld.address());
        m_fx->writeIni(QStringLiteral("FRQ"), QStringLiteral("7000"));
        return true;
    }
    QString display() const { return m_fx->field(QStringLiteral("FRQDISP"))->text(); }
    QString levelPanel() const { return m_fx->control<StatusBar>(QStringLiteral("StatusBar1"))->panelText(6); }

    std::unique_ptr<MainWindowFixture> m_fx;
};

void HamlibWindowTest::init() { m_fx = std::make_unique<MainWindowFixture>(); }
void HamlibWindowTest::cleanup() { m_fx.reset(); }

void HamlibWindowTest::kenwoodTunedAndFollowed()
{
    QVERIFY(startKenwood());
    MAREND_FRM *form = m_fx->load();
    QVERIFY2(form->receiver().portOpen(), qPrintable(m_fx->panel1()));
    // The stored frequency went out at start, as FA with eleven digits.
    QVERIFY2(m_fx->sim().waitForLog(QStringLiteral("KW FA00007000000")), qPrintable(m_fx->sim().errorText()));
    QCOMPARE(m_fx->panel1(), OnLine);

    m_fx->typeFrequency(QStringLiteral("7100"), true);
    QCOMPARE(m_fx->panel1(), OnLine);
    QVERIFY(m_fx->sim().waitForLog(QStringLiteral("KW FA00007100000")));

    // The receiver's own knob: the display follows, nothing is sent back.
    QSignalSpy followed(form, &MAREND_FRM::frequencyFollowed);
    QVERIFY(m_fx->sim().control(QStringLiteral("tune 9410500")));
    QTRY_COMPARE_WITH_TIMEOUT(display(), QStringLiteral("9410.50"), 20000);
    QVERIFY(!followed.isEmpty());
    QVERIFY(!m_fx->sim().log().contains(QStringLiteral("KW FA00009410500")));
    // The S-meter shows with each poll (0000: the bottom of the scale).
    QTRY_VERIFY_WITH_TIMEOUT(levelPanel().startsWith(u'S'), 20000);

    // A reading outside the tuning range is shown, not taken.
    QVERIFY(m_fx->sim().control(QStringLiteral("tune 50000000")));
    QTRY_COMPARE_WITH_TIMEOUT(display(), QStringLiteral("50000.00"), 20000);
    m_fx->typeFrequency(QStringLiteral("7150"), true);
    QVERIFY(m_fx->sim().waitForLog(QStringLiteral("KW FA00007150000")));
    QCOMPARE(display(), QStringLiteral("7150.00"));

    // RESET is offered exactly where the model has a reset.
    QCOMPARE(m_fx->control<QPushButton>(QStringLiteral("MANUAL_BUTTON"))->isEnabled(), form->receiver().canReset());
    // The signal stop is there: this receiver reports its level.
    QVERIFY(m_fx->control<QCheckBox>(QStringLiteral("CHK_SIGNAL_STOP"))->isEnabled());
}

void HamlibWindowTest::kenwoodGarbageAndSilence()
{
    QVERIFY(startKenwood());
    m_fx->load();
    QCOMPARE(m_fx->panel1(), OnLine);

    // Garbage for an answer: the radio is there but makes no sense.
    QVERIFY(m_fx->sim().control(QStringLiteral("reply 4147484A3B")));
    m_fx->typeFrequency(QStringLiteral("7200"), true);
    QVERIFY2(m_fx->panel1() == OnLineError || m_fx->panel1() == OffLine, qPrintable(m_fx->panel1()));

    // No answer at all: off line after the timeout, and back on line by
    // itself with the next good read.
    QVERIFY(m_fx->sim().control(QStringLiteral("silent")));
    m_fx->typeFrequency(QStringLiteral("7300"), true);
    QCOMPARE(m_fx->panel1(), OffLine);
    QVERIFY(m_fx->sim().control(QStringLiteral("reply kenwood")));
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->panel1(), OnLine, 10000);
}

void HamlibWindowTest::kenwoodLineSettingsRefused()
{
    QVERIFY(startKenwood());
    m_fx->writeIni(QStringLiteral("SETTINGS"), QStringLiteral("2400,x,9,7"));
    MAREND_FRM *form = m_fx->load();
    QVERIFY(!form->receiver().portOpen());
    // The start-up frequency's OFF LINE has followed the failure; a new
    // start shows it again.
    form->COM_INIT();
    QVERIFY2(m_fx->panel1().startsWith(QStringLiteral("380   ")), qPrintable(m_fx->panel1()));
    QVERIFY(m_fx->panel1().endsWith(QStringLiteral("     Fehler bei der Initialisierung ")));
}

// Five steps, 7100 to 7104 kHz, one of them loud: the scan holds there,
// the network port reads the level, and once the signal has gone the scan
// goes on by itself after the hang time.
void HamlibWindowTest::signalStopHoldsAndResumes()
{
    QVERIFY(startKenwood({QStringLiteral("--loud"), QStringLiteral("7102")}));
    const quint16 port = Rigctld::freePort();
    m_fx->writeIni(QStringLiteral("RIGCTL_PORT"), QString::number(port));
    m_fx->writeIni(QStringLiteral("FRQ_FROM"), QStringLiteral("7100"));
    m_fx->writeIni(QStringLiteral("FRQ_TO"), QStringLiteral("7104"));
    m_fx->writeIni(QStringLiteral("SCAN_STEP"), QStringLiteral("1000"));
    m_fx->writeIni(QStringLiteral("SCAN_DWELL"), QStringLiteral("50"));
    m_fx->writeIni(QStringLiteral("SCAN_SIGNAL_STOP"), QStringLiteral("1"));
    m_fx->writeIni(QStringLiteral("SCAN_SIGNAL_LEVEL"), QStringLiteral("S9"));
    m_fx->writeIni(QStringLiteral("SCAN_SIGNAL_RESUME"), QStringLiteral("1"));
    MAREND_FRM *form = m_fx->load();
    QVERIFY(form->receiver().reportsLevel());
    QCOMPARE(m_fx->control<QComboBox>(QStringLiteral("SCAN_SIGNAL_LEVEL"))->currentText(), QStringLiteral("S9"));

    auto *pause = m_fx->control<QPushButton>(QStringLiteral("SCAN_SUSPEND"));
    QString heldAt;
    QStringList strength;
    bool quietened = false;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (quietened || pause->text() != QLatin1String("Continue"))
            return;
        heldAt = display();
        quietened = true;
        // Another program reads the level while the scan holds.
        QProcess client;
        client.start(QStringLiteral("rigctl"), {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                                                QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("l"),
                                                QStringLiteral("STRENGTH")});
        // The window serves the port on its own thread: waiting here is fine.
        client.waitForFinished(10000);
        strength = QString::fromLocal8Bit(client.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        m_fx->sim().control(QStringLiteral("loud none"));
    });
    watch.start();
    form->SCAN_START_Click();
    watch.stop();

    QCOMPARE(heldAt, QStringLiteral("7102.00"));
    QVERIFY2(!strength.isEmpty() && strength.first().toInt() > 0, qPrintable(strength.join(u',')));
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    QStringList tuned;
    for (const QString &line : m_fx->sim().log())
        if (line.startsWith(QLatin1String("KW FA000071")))
            tuned << line;
    QCOMPARE(tuned, QStringList({QStringLiteral("KW FA00007100000"), QStringLiteral("KW FA00007101000"),
                                 QStringLiteral("KW FA00007102000"), QStringLiteral("KW FA00007103000"),
                                 QStringLiteral("KW FA00007104000")}));
}

void HamlibWindowTest::rigctldFollowedAndRecovered()
{
    QString error;
    Rigctld rigctld;
    QVERIFY2(startNetwork(rigctld, &error), qPrintable(error));
    m_fx->writeIni(QStringLiteral("TIMEOUT"), QStringLiteral("1000"));
    m_fx->writeIni(QStringLiteral("RIG_POLL_MS"), QStringLiteral("100"));
    m_fx->writeIni(QStringLiteral("FRQ"), QStringLiteral("7000"));
    m_fx->load();
    QCOMPARE(m_fx->panel1(), OnLine);

    m_fx->typeFrequency(QStringLiteral("14230"), true);
    QCOMPARE(m_fx->panel1(), OnLine);
    QCOMPARE(rigctld.rigctl({QStringLiteral("f")}, &error), QStringList{QStringLiteral("14230000")});

    QVERIFY2(rigctld.rigctl({QStringLiteral("F"), QStringLiteral("9410000")}, &error).isEmpty() && error.isEmpty(),
             qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(display(), QStringLiteral("9410.00"), 20000);

    rigctld.stop();
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->panel1(), OffLine, 10000);
    QVERIFY2(rigctld.start(1, &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->panel1(), OnLine, 10000);
}

// A recalled station's MODE is set after its frequency when Hamlib knows
// it; any other text leaves the mode alone. "S&ave station as .." stores
// the mode the receiver reports; the network port reads it too.
void HamlibWindowTest::rigctldModeOnRecallAndSave()
{
    QString error;
    Rigctld rigctld;
    QVERIFY2(startNetwork(rigctld, &error), qPrintable(error));
    const quint16 port = Rigctld::freePort();
    m_fx->writeIni(QStringLiteral("RIGCTL_PORT"), QString::number(port));
    m_fx->writeIni(QStringLiteral("FRQ"), QStringLiteral("7000"));
    MAREND_FRM *form = m_fx->load();
    StationStore &store = form->Data1();
    QSqlError sqlError;
    const std::optional<qint64> am = store.addStation(QStringLiteral("Broadcast"), 6075, QStringLiteral("01.02.2003"),
                                                      &sqlError, QStringLiteral("am"));
    const std::optional<qint64> other = store.addStation(QStringLiteral("Utility"), 8000, QStringLiteral("01.02.2003"),
                                                         &sqlError, QStringLiteral("J3E"));
    QVERIFY2(am && other, qPrintable(sqlError.text()));

    form->set_station(QString::number(*am));
    QCOMPARE(rigctld.rigctl({QStringLiteral("f")}, &error), QStringList{QStringLiteral("6075000")});
    QCOMPARE(rigctld.rigctl({QStringLiteral("m")}, &error).value(0), QStringLiteral("AM"));
    form->set_station(QString::number(*other));
    QCOMPARE(rigctld.rigctl({QStringLiteral("f")}, &error), QStringList{QStringLiteral("8000000")});
    QCOMPARE(rigctld.rigctl({QStringLiteral("m")}, &error).value(0), QStringLiteral("AM"));

    // Another program switches to LSB; a new station stores what it reports.
    rigctld.rigctl({QStringLiteral("M"), QStringLiteral("LSB"), QStringLiteral("0")});
    m_fx->dialogs().inputs.enqueue(QStringLiteral("Saved here"));
    form->save_as();
    const std::optional<qint64> saved = StationStore::recordNumber(
        m_fx->control<QLabel>(QStringLiteral("STATION"))->property("tag").toString());
    QVERIFY(saved);
    const std::optional<StationRecord> record = store.findStation(*saved, &sqlError);
    QVERIFY(record);
    QCOMPARE(record->mode, QStringLiteral("LSB"));

    // The network port reports the receiver's mode once a poll has read it.
    QProcess client;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            client.start(QStringLiteral("rigctl"), {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                                                    QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("m")});
            client.waitForFinished(10000);
            return client.readAllStandardOutput().startsWith("LSB");
        }(),
        10000);
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(raw.waitForConnected(5000));
    // And sets it: M goes to the receiver, an unknown mode does not.
    raw.write("M USB 0\nM J3E 0\nM\n");
    // The window runs the command between its events: wait in the event loop.
    QByteArray answers;
    QTRY_VERIFY_WITH_TIMEOUT((answers += raw.readAll()).count('\n') >= 3, 10000);
    QCOMPARE(answers, QByteArray("RPRT 0\nRPRT -1\nRPRT -1\n"));
    QCOMPARE(rigctld.rigctl({QStringLiteral("m")}, &error).value(0), QStringLiteral("USB"));
}

// The mode list beside the display, with Hamlib's dummy behind rigctld:
// it holds the receiver's modes and shows the mode read at start, follows
// a mode set by another program, sets the mode chosen in it with the
// keys, and shows a recalled station's mode. The built-in receiver has
// none.
void HamlibWindowTest::modeListFollowsAndSets()
{
    QString error;
    Rigctld rigctld;
    QVERIFY2(startNetwork(rigctld, &error), qPrintable(error));
    m_fx->writeIni(QStringLiteral("RIG_POLL_MS"), QStringLiteral("100"));
    rigctld.rigctl({QStringLiteral("M"), QStringLiteral("CW"), QStringLiteral("0")}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    MAREND_FRM *form = m_fx->load();
    auto *list = m_fx->control<QComboBox>(QStringLiteral("CMB_MODE"));
    QVERIFY(list->isVisible());
    for (const char *mode : {"AM", "CW", "USB", "LSB", "FM"})
        QVERIFY2(list->findText(QLatin1String(mode)) >= 0, mode);
    QCOMPARE(list->currentText(), QStringLiteral("CW"));

    rigctld.rigctl({QStringLiteral("M"), QStringLiteral("LSB"), QStringLiteral("0")}, &error);
    QTRY_COMPARE_WITH_TIMEOUT(list->currentText(), QStringLiteral("LSB"), 10000);

    // Arrow keys on the list walk to USB; each mode passed is set.
    list->setFocus();
    const Qt::Key toward = list->findText(QStringLiteral("USB")) > list->currentIndex() ? Qt::Key_Down : Qt::Key_Up;
    for (int guard = list->count(); guard > 0 && list->currentText() != QLatin1String("USB"); --guard)
        QTest::keyClick(list, toward);
    QCOMPARE(list->currentText(), QStringLiteral("USB"));
    QCOMPARE(rigctld.rigctl({QStringLiteral("m")}, &error).value(0), QStringLiteral("USB"));
    QCOMPARE(form->receiver().lastMode().value_or(QString()), QStringLiteral("USB"));

    QSqlError sqlError;
    const std::optional<qint64> station = form->Data1().addStation(
        QStringLiteral("Utility"), 8000, QStringLiteral("01.02.2003"), &sqlError, QStringLiteral("am"));
    QVERIFY2(station, qPrintable(sqlError.text()));
    form->set_station(QString::number(*station));
    QCOMPARE(list->currentText(), QStringLiteral("AM"));
    QCOMPARE(rigctld.rigctl({QStringLiteral("m")}, &error).value(0), QStringLiteral("AM"));

    setUserValue(QStringLiteral("RECEIVER"), QStringLiteral("0"));
    form->COM_INIT();
    QVERIFY(!list->isVisible());
}

// Each poll reads the frequency and the level; the mode only when it can
// have changed. A query the radio refuses ("?;") is asked once and then no
// more on that connection, so it never costs its wait again.
void HamlibWindowTest::kenwoodPollAsksOnlyWhatCanChange_data()
{
    QTest::addColumn<QString>("refused");   // the simulator's --refuse; empty: none
    QTest::newRow("a radio that answers everything") << QString();
    QTest::newRow("filter width refused (the mode read)") << "FW";
    QTest::newRow("S-meter refused (the level read)") << "SM";
}

void HamlibWindowTest::kenwoodPollAsksOnlyWhatCanChange()
{
    QFETCH(QString, refused);
    QVERIFY(startKenwood(refused.isEmpty() ? QStringList() : QStringList{QStringLiteral("--refuse"), refused}));
    MAREND_FRM *form = m_fx->load();
    QVERIFY2(form->receiver().portOpen(), qPrintable(m_fx->panel1()));
    QVERIFY(m_fx->sim().waitForLog(QStringLiteral("KW FA00007000000")));
    const qsizetype before = m_fx->sim().log().size();
    QSignalSpy followed(&form->receiver(), &Receiver::followed);
    constexpr int Polls = 25;
    QTRY_VERIFY_WITH_TIMEOUT(followed.size() >= Polls, 60000);

    const QStringList log = m_fx->sim().log();
    const QStringList watched = log.mid(before);
    const auto count = [&log](const QString &command) { return int(log.count(QStringLiteral("KW ") + command)); };
    const int modeReads = int(watched.count(QStringLiteral("KW MD")));
    // The mode is read at the start, after the frequency sent and every
    // tenth poll, never at each; a refused part of it only once (beside
    // Hamlib's own read when it opens the radio).
    if (refused == QLatin1String("FW")) {
        QVERIFY2(count(QStringLiteral("FW")) <= 2 && count(QStringLiteral("MD")) <= 2, qPrintable(log.join(u'\n')));
    } else {
        QVERIFY2(modeReads >= 2 && modeReads <= 2 + Polls / 5, qPrintable(watched.join(u'\n')));
    }
    // The level at every poll; refused, once.
    if (refused == QLatin1String("SM")) {
        QVERIFY2(count(QStringLiteral("SM0")) == 1, qPrintable(log.join(u'\n')));
        QVERIFY(!levelPanel().startsWith(u'S'));
    } else {
        QVERIFY2(count(QStringLiteral("SM0")) >= Polls, qPrintable(log.join(u'\n')));
    }
    // And the frequency still goes out and is followed.
    m_fx->typeFrequency(QStringLiteral("7100"), true);
    QCOMPARE(m_fx->panel1(), OnLine);
    QVERIFY(m_fx->sim().waitForLog(QStringLiteral("KW FA00007100000")));
}

QTEST_MAIN(HamlibWindowTest)
#include "tst_hamlibwindow.moc"
