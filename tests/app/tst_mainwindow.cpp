// The main window's lifecycle and frequency entry, against the receiver
// simulator on a pseudo-terminal, with a temporary program directory.

#include "app/inifile.h"
#include "app/marend_frm.h"
#include "app/velmcode.h"
#include "link/serialport.h"
#include "tests/support/portmapping.h"
#include "tests/support/mainwindowfixture.h"
#include "ui/dialogs.h"
#include "ui/statusbar.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test slot. When the fixture cannot be set up, QVERIFY2 returns from init,
    // and QtTest then skips that slot rather than running it against a half-built program
    // directory.
    void init();
    void cleanup();

    void firstRunStartsOnTenKilohertz();
    void restoresFieldsFromLegacyFile();
    void unloadWritesSevenKeys_data();
    void unloadWritesSevenKeys();
    void portFailureShowsTextAndProgramGoesOn_data();
    void portFailureShowsTextAndProgramGoesOn();
    void openFailureIsPanelTooltipUntilPortOpens();
    void typedEntry_data();
    void typedEntry();
    void rejectedEntryShowsTunedFrequency_data();
    void rejectedEntryShowsTunedFrequency();
    void keypadDecimalTypesFullStop();
    void keyFiltersOfScanFields();
    void wrongAnswersAreRepeatedForFiveSeconds();
    void silentReceiverIsAskedOnce();
    void knobTurnsWithTypedDirection();
    void longTextsStayWhole_data();
    void longTextsStayWhole();
    void typingLimitHoldsForTyping_data();
    void typingLimitHoldsForTyping();
    void enterBeepsWithoutKeyHandler_data();
    void enterBeepsWithoutKeyHandler();
    void selectsTextOnlyWhenComingFromElsewhere_data();
    void selectsTextOnlyWhenComingFromElsewhere();
    void greyedCheckBoxClicksOnlyTickAndUntick_data();
    void greyedCheckBoxClicksOnlyTickAndUntick();

private:
    // These helpers only forward to the fixture, so each test reads the same way as the locale
    // tests, which use the fixture directly.
    void writeIni(const QString &key, const QString &value) { m_fx->writeIni(key, value); }
    QString iniPath() const { return m_fx->iniPath(); }
    QString ini(const QString &key) const { return m_fx->ini(key); }
    // Keeps the loaded form in m_form, so that later close(), COM_INIT() and knobX() calls reach
    // the window the fixture built. Until a test calls load, m_form stays null.
    MAREND_FRM *load() { return m_form = m_fx->load(); }
    template<typename T> T *control(const char *name) { return m_fx->control<T>(QLatin1String(name)); }
    QLineEdit *field(const char *name) { return m_fx->field(QLatin1String(name)); }
    QString panel1() { return m_fx->panel1(); }
    void typeFrequency(const QString &text) { m_fx->typeFrequency(text); }

    // Owned by the test: it is created in init and deleted in cleanup, so every slot gets its own
    // program directory, settings file and simulator.
    MainWindowFixture *m_fx = nullptr;
    // This and the next two pointers point into m_fx. They are valid only while m_fx lives, that
    // is, between init and cleanup.
    testsupport::ReceiverSim *m_sim = nullptr;
    ScriptedDialogs *m_dialogs_ = nullptr;
    MAREND_FRM *m_form = nullptr;
    VelmCode *m_valuesPtr = nullptr;
};

void MainWindowTest::init()
{
    m_fx = new MainWindowFixture;
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
    m_sim = &m_fx->sim();
    m_dialogs_ = &m_fx->dialogs();
    m_valuesPtr = &m_fx->values();
    // Cleared so that a slot which never calls load() cannot reach the previous slot's window.
    m_form = nullptr;
}

void MainWindowTest::cleanup()
{
    // QtTest calls cleanup after every slot, including failed ones, so the next slot always starts
    // with a new fixture.
    delete m_fx;
    m_fx = nullptr;
    m_form = nullptr;
}

void MainWindowTest::firstRunStartsOnTenKilohertz()
{
    load();
    // Loading alone tunes the receiver once. The four bytes after C2 14 carry the frequency in
    // hertz as eight decimal digits, two per byte: 10.00 kHz is 00010000.
    QVERIFY(m_sim->waitForLog("FRQ C2 14 00 01 00 00 10.00 kHz"));
    QCOMPARE(field("FRQDISP")->text(), QString("10.00"));
    QCOMPARE(field("FRQ_FROM")->text(), QString("1"));
    QCOMPARE(field("FRQ_TO")->text(), QString("29999"));
    QCOMPARE(field("SCAN_STEP")->text(), QString("10"));
    QCOMPARE(field("SCAN_DWELL")->text(), QString("10"));
    QCOMPARE(field("FRQ_STEP")->text(), QString("100"));
    QVERIFY(!control<QCheckBox>("CHK_LOOP")->isChecked());
    QVERIFY(!control<QCheckBox>("CHK_PRESELECTOR")->isChecked());
    QCOMPARE(panel1(), QString("ON LINE"));
    // Both paths lie in the fixture's program directory, so the program reads and writes nothing
    // outside it.
    QCOMPARE(m_valuesPtr->INI_FILE, iniPath());
    QCOMPARE(m_valuesPtr->MDB_FILE, m_fx->path("VELM.MDB"));
    QVERIFY(!QFile::exists(iniPath()));   // nothing is written before the unload
    // Only the single tuning done by load has reached the receiver.
    QCOMPARE(m_sim->commands().size(), 1);
}

void MainWindowTest::restoresFieldsFromLegacyFile()
{
    // The legacy file holds non-default values, an empty FRQ_STEP and an unrelated section.
    // Together they show that restore takes each key as stored.
    QVERIFY(QFile::copy(QStringLiteral(MAREND_TEST_FIXTURES "/legacy-VELM.INI"), iniPath()));
    // Makes the copy writable by its owner, whatever permissions the copy took, so the unload can
    // rewrite keys in it.
    QFile::setPermissions(iniPath(), QFile::ReadOwner | QFile::WriteOwner);
    load();
    QVERIFY(m_sim->waitForLog("FRQ C2 14 15 00 05 00 15000.50 kHz"));
    QCOMPARE(field("FRQ_FROM")->text(), QString("9500"));
    QCOMPARE(field("FRQ_TO")->text(), QString("12000"));
    QCOMPARE(field("SCAN_STEP")->text(), QString("5000"));
    QCOMPARE(field("SCAN_DWELL")->text(), QString("250"));
    QCOMPARE(field("FRQ_STEP")->text(), QString());   // empty, not the default
    QVERIFY(control<QCheckBox>("CHK_LOOP")->isChecked());
    // Compared exactly as a float; this works because 2.5 is exactly representable.
    QCOMPARE(m_valuesPtr->COM_TIMEOUT, 2.5f);

    // Closing the window runs the unload, which writes the keys back into the legacy file.
    m_form->close();
    // Keys are rewritten in place; the unrelated section survives.
    QCOMPARE(INI_READ("Unrelated", "KEEP", "", iniPath()),
             QString("this line and its section must survive every write"));
    QCOMPARE(ini("LOOP"), QString("1"));
    // An empty key is written back empty; the default of 100 does not replace it.
    QCOMPARE(ini("FRQ_STEP"), QString());
}

void MainWindowTest::unloadWritesSevenKeys_data()
{
    QTest::addColumn<bool>("viaExitButton");
    QTest::newRow("exit button") << true;
    QTest::newRow("close box") << false;
}

// The exit button and the close box go through the same unload, so both rows expect the same seven
// keys.
void MainWindowTest::unloadWritesSevenKeys()
{
    QFETCH(bool, viaExitButton);
    load();
    field("FRQ_FROM")->setText("7000");
    field("FRQ_TO")->setText("7100");
    field("SCAN_STEP")->setText("500");
    field("SCAN_DWELL")->setText("40");
    field("FRQ_STEP")->setText("250");
    field("FRQDISP")->setText("7050,5");   // typed but not applied: saved as it stands
    control<QCheckBox>("CHK_LOOP")->setChecked(true);
    if (viaExitButton)
        QTest::mouseClick(control<QPushButton>("EXIT_BUTTON"), Qt::LeftButton);
    else
        m_form->close();
    QVERIFY(!m_form->isVisible());

    QCOMPARE(ini("FRQ_FROM"), QString("7000"));
    QCOMPARE(ini("FRQ_TO"), QString("7100"));
    QCOMPARE(ini("SCAN_STEP"), QString("500"));
    QCOMPARE(ini("SCAN_DWELL"), QString("40"));
    // The display text is stored exactly as typed, comma included, because Enter was never pressed
    // to turn it into a frequency.
    QCOMPARE(ini("FRQ"), QString("7050,5"));
    QCOMPARE(ini("FRQ_STEP"), QString("250"));
    QCOMPARE(ini("LOOP"), QString("1"));
    QCOMPARE(ini("PRESELECTOR"), QString("<absent>"));   // written by its box only
    // The two ways of closing differ in one respect only: the exit button closes the port, while
    // the close box leaves it open.
    QCOMPARE(m_form->MSComm1().portOpen(), !viaExitButton);
}

// expectedStart is the beginning of panel 1's failure text: a code followed by three blanks.
// expectedPort is the port that text names; it is 1 wherever COM was 0 or could not be read as a
// number.
void MainWindowTest::portFailureShowsTextAndProgramGoesOn_data()
{
    QTest::addColumn<QString>("com");
    QTest::addColumn<QString>("rsOrOle");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<QString>("expectedPort");

    QTest::newRow("port 0") << "0" << "0" << "" << "8002   " << "1";
    QTest::newRow("port 99 missing") << "99" << "0" << "" << "8010   " << "99";
    QTest::newRow("COM not a number") << "eins" << "0" << "" << "13   " << "1";
    QTest::newRow("RS_OR_OLE not a number") << "1" << "x" << "" << "13   " << "1";
    QTest::newRow("bad settings") << "1" << "0" << "2400,x,9,7" << "380   " << "1";
    QTest::newRow("words as settings") << "1" << "0" << "fast" << "380   " << "1";
}

void MainWindowTest::portFailureShowsTextAndProgramGoesOn()
{
    QFETCH(QString, com);
    QFETCH(QString, rsOrOle);
    QFETCH(QString, settings);
    QFETCH(QString, expectedStart);
    QFETCH(QString, expectedPort);
    // Makes sure port 99 leads to no device, so the "port 99 missing" row fails on opening.
    testsupport::unmapPort(99);
    // COM and RS_OR_OLE come from the native user-scope store, not from the settings file, so they
    // are set there.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "MAREND", "MAREND");
    store.setValue("Communication/COM", com);
    store.setValue("Communication/RS_OR_OLE", rsOrOle);
    // Written out before load(), so that the program's own reading of the store sees these values.
    store.sync();
    if (!settings.isEmpty())
        writeIni("SETTINGS", settings);
    writeIni("TIMEOUT", "100");

    load();
    // The first frequency finds no port: "OFF LINE" replaces the failure
    // text at once, so look at the failure text the way COM_INIT left it.
    m_form->MSComm1().setPortOpen(false);
    // Runs the port setup again on a closed port. The panel then shows the failure text, before
    // any tuning replaces it with "OFF LINE".
    m_form->COM_INIT();
    QVERIFY2(panel1().startsWith(expectedStart), qPrintable(panel1()));
    QVERIFY2(panel1().endsWith(" COM=" + expectedPort + "     Fehler bei der Initialisierung "),
             qPrintable(panel1()));
    QVERIFY(!m_form->MSComm1().portOpen());
    // A failing port opens no dialog; the panel text is the only report.
    QVERIFY(m_dialogs_->shown.isEmpty());

    QTest::mouseClick(control<QPushButton>("EXIT_BUTTON"), Qt::LeftButton);
    // The program keeps running to a normal unload. The first frequency is still saved, and
    // nothing reached the receiver.
    QCOMPARE(ini("FRQ"), QString("10.00"));
    QVERIFY(m_sim->commands().isEmpty());
}

// Panel 1 keeps its link-state texts; why the port did not open stays in
// its tooltip (and accessible description) until the port opens.
void MainWindowTest::openFailureIsPanelTooltipUntilPortOpens()
{
    const QString missing = m_fx->path("no-such-tty");
    // Points port 1 at a path that does not exist inside the temporary directory, so opening fails
    // with "no such device".
    testsupport::mapPort(1, missing);
    writeIni("TIMEOUT", "100");
    load();
    auto *bar = control<StatusBar>("StatusBar1");
    QCOMPARE(panel1(), QString("OFF LINE"));
    QCOMPARE(bar->panelToolTip(1), "cannot open " + missing + ": no such device");
    // A closed port answers nothing: the next frequency keeps the reason.
    m_fx->typeFrequency("15000", true);
    QCOMPARE(bar->panelToolTip(1), "cannot open " + missing + ": no such device");

    // Points port 1 at the simulator's terminal. The next COM_INIT then opens it, and the tooltip
    // with the old reason is cleared.
    testsupport::mapPort(1, m_sim->devicePath());
    m_form->COM_INIT();
    QVERIFY(m_form->MSComm1().portOpen());
    QCOMPARE(bar->panelToolTip(1), QString());
}

// For example, typing 15000,5 shows 15000.5 while typing, 15000.50 after Enter, and sends 15000500
// Hz as the bytes 15 00 05 00.
void MainWindowTest::typedEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shownWhileTyping");
    QTest::addColumn<QString>("shownAfterEnter");
    QTest::addColumn<QString>("wire");   // empty: nothing sent

    QTest::newRow("comma becomes point") << "15000,5" << "15000.5" << "15000.50" << "C2 14 15 00 05 00";
    QTest::newRow("upper limit") << "30000" << "30000" << "30000.00" << "C2 14 30 00 00 00";
    QTest::newRow("lower limit") << "10" << "10" << "10.00" << "C2 14 00 01 00 00";
    QTest::newRow("rounds half even") << "12345.678" << "12345.678" << "12345.68" << "C2 14 12 34 56 80";
    QTest::newRow("blanks ignored") << "14 230" << "14 230" << "14230.00" << "C2 14 14 23 00 00";
    // Just above 30000 is rejected. The field falls back to the tuned 10.00, and no command is
    // sent.
    QTest::newRow("above range") << "30000.01" << "30000.01" << "10.00" << "";
    QTest::newRow("below range") << "9.99" << "9.99" << "10.00" << "";
    QTest::newRow("letters") << "abc" << "abc" << "10.00" << "";
    QTest::newRow("empty") << "" << "" << "10.00" << "";
}

void MainWindowTest::typedEntry()
{
    QFETCH(QString, typed);
    QFETCH(QString, shownWhileTyping);
    QFETCH(QString, shownAfterEnter);
    QFETCH(QString, wire);
    load();
    QVERIFY(m_sim->waitForLog("FRQ C2 14 00 01 00 00 10.00 kHz"));
    // Counted after the load's own tuning, so each row checks only the commands its own Enter
    // caused.
    const int before = m_sim->commands().size();

    typeFrequency(typed);
    QCOMPARE(field("FRQDISP")->text(), shownWhileTyping);
    QTest::keyClick(field("FRQDISP"), Qt::Key_Return);
    QCOMPARE(field("FRQDISP")->text(), shownAfterEnter);
    // A rejected entry must send nothing at all, not even a retuning to 10.00.
    if (wire.isEmpty()) {
        QCOMPARE(m_sim->commands().size(), before);
    } else {
        // QTRY_COMPARE, because the command can reach the simulator after keyClick has returned.
        QTRY_COMPARE(m_sim->commands().size(), before + 1);
        QVERIFY2(m_sim->commands().last().startsWith("FRQ " + wire), qPrintable(m_sim->commands().last()));
    }
}

void MainWindowTest::rejectedEntryShowsTunedFrequency_data()
{
    QTest::addColumn<QString>("rejected");
    QTest::newRow("above range") << "40000";
    QTest::newRow("below range") << "9.99";
    QTest::newRow("letters") << "xyz";
    QTest::newRow("empty") << "";
}

// A rejected entry brings back the frequency the receiver was last told,
// not the text the field had when it got the focus (8000.00 here): that
// text is stale once an Enter in between has tuned. The display, the
// receiver and the network port's "f" agree.
void MainWindowTest::rejectedEntryShowsTunedFrequency()
{
    QFETCH(QString, rejected);
    // Listens on port 0 to get a free local port, then closes it so the program can take that
    // number as its RIGCTL_PORT.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    writeIni("FRQ", "8000");
    writeIni("RIGCTL_PORT", QString::number(port));
    load();
    // The stored FRQ of 8000 tunes the receiver at load. This is the text the field held when it
    // first got the focus.
    QVERIFY(m_sim->waitForLog("FRQ C2 14 08 00 00 00 8000.00 kHz"));
    typeFrequency("15000");
    QTest::keyClick(field("FRQDISP"), Qt::Key_Return);
    QVERIFY(m_sim->waitForLog("FRQ C2 14 15 00 00 00 15000.00 kHz"));

    // Still in the field, as an operator types on after Enter.
    field("FRQDISP")->selectAll();
    QTest::keyClick(field("FRQDISP"), Qt::Key_Backspace);
    QTest::keyClicks(field("FRQDISP"), rejected);
    QTest::keyClick(field("FRQDISP"), Qt::Key_Return);
    QCOMPARE(field("FRQDISP")->text(), QString("15000.00"));
    // One command from the load and one from the Enter on 15000. The rejected entry adds none.
    QCOMPARE(m_sim->commands().size(), 2);
    QVERIFY2(m_sim->commands().last().endsWith("15000.00 kHz"), qPrintable(m_sim->commands().last()));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    // "f" asks the network port for the frequency; the answer is in hertz, so 15000.00 kHz reads
    // as 15000000.
    client.write("f\n");
    QByteArray answer;
    // Reads until the line ends, or until five seconds pass with no data, so a reply split across
    // packets is still read whole.
    while (!answer.endsWith('\n') && client.waitForReadyRead(5000))
        answer += client.readAll();
    QCOMPARE(answer, QByteArray("15000000\n"));
}

void MainWindowTest::keypadDecimalTypesFullStop()
{
    load();
    typeFrequency("7");
    // On the keypad, both the comma key and the full-stop key type a full stop into the display.
    QTest::keyClick(field("FRQDISP"), Qt::Key_Comma, Qt::KeypadModifier);
    QTest::keyClick(field("FRQDISP"), Qt::Key_Period, Qt::KeypadModifier);
    // The field does not refuse a second full stop, so "7.." stays as typed.
    QCOMPARE(field("FRQDISP")->text(), QString("7.."));
}

void MainWindowTest::keyFiltersOfScanFields()
{
    load();
    // These three fields turn a typed comma into a full stop as it is typed.
    for (const char *name : {"FRQ_FROM", "SCAN_STEP", "SCAN_DWELL"}) {
        field(name)->clear();
        QTest::keyClicks(field(name), "1,5");
        QCOMPARE(field(name)->text(), QString("1.5"));
    }
    // These two keep a typed comma.
    for (const char *name : {"FRQ_TO", "FRQ_STEP"}) {
        field(name)->clear();
        QTest::keyClicks(field(name), "29,9");
        QCOMPARE(field(name)->text(), QString("29,9"));
    }
}

void MainWindowTest::wrongAnswersAreRepeatedForFiveSeconds()
{
    // The wait for each answer is far longer than the receiver's delay: a
    // late answer on a busy machine is still an answer, not silence.
    writeIni("TIMEOUT", "4000");
    load();
    QVERIFY(m_sim->waitForLog("FRQ C2 14 00 01 00 00 10.00 kHz"));
    // From now on the simulator answers every command with 06. The program takes this as a wrong
    // answer and sends the command again.
    QVERIFY(m_sim->control("reply 06"));
    // Each answer comes 100 ms late, well within the 4000 TIMEOUT, so the repeats are driven by
    // the wrong answers, not by waiting.
    QVERIFY(m_sim->control("delay 100"));
    QElapsedTimer clock;
    clock.start();
    typeFrequency("7000");
    QTest::keyClick(field("FRQDISP"), Qt::Key_Return);
    const qint64 elapsed = clock.elapsed();
    // Over five seconds; the upper bound only catches a loop that never ends.
    QVERIFY2(elapsed > 5000 && elapsed < 60000, qPrintable(QString::number(elapsed)));
    // After the repeats give up, the link stays on line but is marked as being in error.
    QCOMPARE(panel1(), QString("ON LINE - ERROR"));
    // Each answer comes within the wait, so at least a second try starts
    // before five seconds have passed.
    QTRY_VERIFY(m_sim->commands().size() >= 1 + 2);
    // mid(1) skips the load's tuning. Every repeat carries the same 7000 kHz frequency.
    for (const QString &command : m_sim->commands().mid(1))
        QVERIFY(command.startsWith("FRQ C2 14 07 00 00 00"));
}

void MainWindowTest::silentReceiverIsAskedOnce()
{
    writeIni("TIMEOUT", "250");
    load();
    QVERIFY(m_sim->waitForLog("FRQ C2 14 00 01 00 00 10.00 kHz"));
    // The simulator stops answering, so every wait for an answer ends with nothing.
    QVERIFY(m_sim->control("silent"));
    typeFrequency("7000");
    QTest::keyClick(field("FRQDISP"), Qt::Key_Return);
    // Silence takes the link off line at once.
    QCOMPARE(panel1(), QString("OFF LINE"));
    // The load's tuning plus one try: a silent receiver is not asked again, unlike one that gives
    // wrong answers.
    QTRY_COMPARE(m_sim->commands().size(), 2);
}

void MainWindowTest::knobTurnsWithTypedDirection()
{
    load();
    // The knob's horizontal position. It moves 124 per tuning and wraps at 992; for example, a
    // start of 900 becomes (900 + 124) % 992 = 32 after tuning up.
    const int start = m_form->knobX();
    typeFrequency("20000");
    QTest::keyClick(field("FRQDISP"), Qt::Key_Return);
    QCOMPARE(m_form->knobX(), (start + 124) % 992);
    typeFrequency("15000");
    QTest::keyClick(field("FRQDISP"), Qt::Key_Return);
    // Tuning down from 20000 to 15000 turns the knob back by the same 124, to where it started.
    QCOMPARE(m_form->knobX(), start);
}

void MainWindowTest::longTextsStayWhole_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");

    QTest::newRow("step beyond five characters") << "FRQ_STEP" << "FRQ_STEP" << "100000";
    QTest::newRow("frequency beyond ten characters") << "FRQ" << "FRQDISP" << "123456789012345";
    // A 300-character text shows where reading cuts: at 254 characters. The two shorter rows come
    // through unchanged.
    QTest::newRow("long scan start") << "FRQ_FROM" << "FRQ_FROM" << QString(300, u'9');
}

// The typing limit is the operator's: a stored text of any length comes
// into its field whole, is read whole and is written back whole.
void MainWindowTest::longTextsStayWhole()
{
    QFETCH(QString, key);
    QFETCH(QString, field);
    QFETCH(QString, stored);

    writeIni(key, stored);
    load();
    // Texts of up to 254 characters come into the field whole, past the field's typing limit.
    QCOMPARE(m_fx->field(field)->text(), stored.left(254));
    if (field == QLatin1String("FRQ_STEP")) {
        // 100000 is beyond the step's range: the step stays 1 kHz.
        QTest::mouseClick(control<QLabel>("Picture1"), Qt::LeftButton);
        // One click on the knob tunes 1 kHz up from 10.00, so the out-of-range step does not
        // become the knob's step.
        QVERIFY(m_sim->waitForLog("FRQ C2 14 00 01 10 00 11.00 kHz"));
    }
    m_form->close();
    // The field's text is written back as it stands, so the settings file ends up with the same
    // 254 characters.
    QCOMPARE(ini(key), stored.left(254));
}

void MainWindowTest::typingLimitHoldsForTyping_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");   // set by the program
    QTest::addColumn<QString>("typed");    // at the end
    QTest::addColumn<QString>("after");

    // The step field accepts five typed characters, and the display accepts ten. Keys beyond that
    // limit are dropped.
    QTest::newRow("step: five characters") << "FRQ_STEP" << "" << "1234567" << "12345";
    QTest::newRow("display: ten characters") << "FRQDISP" << "" << "123456789012" << "1234567890";
    // A text already longer than the limit, set by the program, stays; it is typing that cannot
    // lengthen it.
    QTest::newRow("long step takes no more") << "FRQ_STEP" << "100000" << "1" << "100000";
}

void MainWindowTest::typingLimitHoldsForTyping()
{
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, after);

    load();
    QLineEdit *box = m_fx->field(field);
    box->setText(before);
    box->setFocus();
    // Puts the cursor at the end without selecting anything, so the typed keys append rather than
    // replace.
    box->end(false);
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), after);
    // Shortening a long text is typing too, and allowed.
    if (before.size() > 5) {
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), before.chopped(1));
    }
}

void MainWindowTest::enterBeepsWithoutKeyHandler_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("beeps");

    QTest::newRow("FRQ_TO") << "FRQ_TO" << 1;
    QTest::newRow("FRQ_STEP") << "FRQ_STEP" << 1;
    QTest::newRow("FRQ_FROM swallows Enter") << "FRQ_FROM" << 0;
    QTest::newRow("SCAN_STEP swallows Enter") << "SCAN_STEP" << 0;
    QTest::newRow("SCAN_DWELL swallows Enter") << "SCAN_DWELL" << 0;
    QTest::newRow("FRQDISP tunes") << "FRQDISP" << 0;
}

void MainWindowTest::enterBeepsWithoutKeyHandler()
{
    QFETCH(QString, field);
    QFETCH(int, beeps);

    load();
    QLineEdit *box = m_fx->field(field);
    box->setFocus();
    const QString text = box->text();
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
    // Each row presses two keys, Return and keypad Enter, so a field without a key handler beeps
    // twice.
    QCOMPARE(m_dialogs_->beeps, 2 * beeps);
    // Enter in the display tunes and shows the formatted frequency; every other field keeps its
    // text.
    QCOMPARE(box->text(), field == QLatin1String("FRQDISP") ? QString("10.00") : text);
}

void MainWindowTest::selectsTextOnlyWhenComingFromElsewhere_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("selects");

    QTest::newRow("Tab from another control") << "tab" << true;
    QTest::newRow("click") << "click" << true;
    QTest::newRow("window activated again") << "window" << false;
    QTest::newRow("popup closed") << "popup" << false;
}

void MainWindowTest::selectsTextOnlyWhenComingFromElsewhere()
{
    QFETCH(QString, how);
    QFETCH(bool, selects);

    load();
    // The same check runs on every entry field, one after the other, within one loaded window.
    for (const char *name : {"FRQDISP", "FRQ_FROM", "FRQ_TO", "SCAN_STEP", "SCAN_DWELL", "FRQ_STEP"}) {
        QLineEdit *box = field(name);
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form));
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        QCoreApplication::processEvents();   // the selection of this first focus
        box->setText(QStringLiteral("12345"));
        box->setCursorPosition(2);
        // A marker set by the test. When the field selects its text on gaining the focus, the tag
        // afterwards holds the field's text, 12345; if the tag still reads "before", no selection
        // ran.
        box->setProperty("tag", QStringLiteral("before"));

        if (how == QLatin1String("tab")) {
            // The control before it that is shown (the mode list is hidden
            // with the built-in receiver, and Tab passes over it).
            QWidget *before = box->previousInFocusChain();
            while (!before->isVisible())
                before = before->previousInFocusChain();
            before->setFocus();
            QTRY_VERIFY(!box->hasFocus());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        } else if (how == QLatin1String("click")) {
            control<QPushButton>("CMD_Einstellungen")->setFocus();
            QTRY_VERIFY(!box->hasFocus());
            // Clicks near the left edge, inside the field, so the click itself lands in the text.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(2, box->height() / 2));
        } else if (how == QLatin1String("window")) {
            // A separate top-level window takes the activation away, so the main window gets it
            // back as if from another program.
            QWidget other;
            other.setWindowTitle(QStringLiteral("another program"));
            other.resize(100, 100);
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            QTRY_VERIFY(!box->hasFocus());
            other.hide();
            m_form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_form));
        } else {
            QMenu menu;
            menu.addAction(QStringLiteral("entry"));
            // Opened just below the field. Closing the popup gives the focus back to the field
            // with Qt's popup reason.
            menu.popup(box->mapToGlobal(QPoint(0, box->height())));
            QTRY_VERIFY(menu.isVisible());
            menu.close();
        }
        QTRY_VERIFY(box->hasFocus());
        // Lets the focus handler finish before the tag and the selection are read.
        QCoreApplication::processEvents();
        QCOMPARE(box->property("tag").toString(), selects ? QString("12345") : QString("before"));
        if (selects) {
            QCOMPARE(box->selectedText(), QString("12345"));
        } else {
            QCOMPARE(box->selectedText(), QString());
            // Neither window activation nor popup focus changes the cursor position set before,
            // which stays at 2.
            QCOMPARE(box->cursorPosition(), 2);
        }
    }
}

void MainWindowTest::greyedCheckBoxClicksOnlyTickAndUntick_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("key");

    QTest::newRow("preselector") << "CHK_PRESELECTOR" << "PRESELECTOR";
    QTest::newRow("loop") << "CHK_LOOP" << "LOOP";
}

// A box restored as greyed ("2") shows greyed; the operator's clicks then
// tick and untick it, and only 0 or 1 is stored.
void MainWindowTest::greyedCheckBoxClicksOnlyTickAndUntick()
{
    QFETCH(QString, box);
    QFETCH(QString, key);

    // A stored "2" restores the box as greyed.
    writeIni(key, "2");
    load();
    auto *check = m_fx->control<QCheckBox>(box);
    QCOMPARE(check->checkState(), Qt::PartiallyChecked);

    // The cycle only ever goes between ticked and unticked; the greyed state never comes back from
    // a click.
    const Qt::CheckState expected[] = {Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::Unchecked};
    for (Qt::CheckState state : expected) {
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(check->checkState(), state);
        // The preselector writes its key at every click. The loop is written only at the unload,
        // so it is checked after close().
        if (key == QLatin1String("PRESELECTOR"))
            QCOMPARE(ini(key), state == Qt::Checked ? QString("1") : QString("0"));
    }
    // A fifth click ticks the box again, after the four clicks that ended unticked, so the unload
    // must store "1".
    QTest::mouseClick(check, Qt::LeftButton);
    m_form->close();
    QCOMPARE(ini(key), QString("1"));
}

// Builds the QApplication that the widgets need and runs every slot in the order they are
// declared.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
