/*
 * Tests the options dialog by driving its real widgets against an isolated per-user store and a
 * serial link to a receiver simulator. initTestCase isolates the store and starts the simulator
 * once, and init then gives each test an empty store, port 1 mapped to the simulator, and a
 * temporary VELM.INI. It also builds a MainWindowLink whose COM_INIT callback writes to an event
 * list. openDialog passes that window's port and callback to each dialog, so a test can check what
 * OK or closing did in three places: the stored keys (stored, storeFile), the recorded events, and
 * whether SENDFRQ still reaches the simulator. cleanup destroys the link before the temporary
 * directory.
 */
#include "options/frmoptions.h"

#include "app/inifile.h"
#include "app/usersettings.h"
#include "app/velmcode.h"
#include "link/receiverlink.h"
#include "link/serialport.h"
#include "tests/support/portmapping.h"
#include "tests/support/receiversim.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QComboBox>
#include <QCompleter>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

using testsupport::ReceiverSim;

namespace {

// All options keys are read and written under this section of the "MAREND" store.
const QString Section = QStringLiteral("Communication");
// Default handed to GetSetting, so a key that was never written reads back as this text; tests
// compare against it to prove that nothing was stored.
const QString Missing = QStringLiteral("<missing>");
// checkLinkWorks sends this text with SENDFRQ and expects the simulator to log FrequencyLog, which
// proves that the open port really reaches the receiver.
const QString Frequency = QStringLiteral("1500050");
const QString FrequencyLog = QStringLiteral("FRQ C2 14 15 00 05 00 15000.50 kHz");
// paintedBackground must read White when the port number box is editable and LightGrey when the
// switcher kind locks it.
const QColor White(0xFF, 0xFF, 0xFF);
const QColor LightGrey(0xC0, 0xC0, 0xC0);

// The main window's side of the dialog: its serial port, the real link
// procedures on it, and COM_INIT as the dialog calls it. Each COM_INIT
// records whether the port was open when it started, and the status texts
// of the link land in the same list, in the order they happen.
struct MainWindowLink
{
    // port is declared before link, so it is built first and exists when link binds to it; the
    // sink is set in the body, after events exists.
    explicit MainWindowLink(VelmCode &values) : link(port, values)
    {
        // Status texts are added with a "status " prefix, interleaved with the COM_INIT records in
        // the order they occur.
        link.setStatusSink([this](const QString &text) { events << QStringLiteral("status ") + text; });
    }

    // The returned callable captures this, so the MainWindowLink must outlive every dialog holding
    // it; here m_window lives until cleanup while dialogs are test locals.
    std::function<void()> comInit()
    {
        return [this] {
            // The port state is noted before COM_INIT runs, which shows whether the dialog closed
            // the port before calling it.
            events << (port.portOpen() ? QStringLiteral("COM_INIT on open port")
                                       : QStringLiteral("COM_INIT on closed port"));
            link.COM_INIT();
        };
    }

    SerialPort port;
    ReceiverLink link;
    // Order-preserving log compared as a whole by the tests, so any extra COM_INIT or status text
    // makes them fail.
    QStringList events;
};

// Reads key from the test's store under Section, giving Missing when the key is absent.
QString stored(const QString &key)
{
    return GetSetting(QStringLiteral("MAREND"), Section, key, Missing);
}

void store(const QString &key, const QString &value)
{
    SaveSetting(QStringLiteral("MAREND"), Section, key, value);
}

// The store file as it lies on disk: "unchanged" means not one byte differs.
QByteArray storeFile()
{
    // QSettings is used here only to learn the native per-user file for "MAREND"; the bytes are
    // then read directly so that a rewrite with equal values still shows up.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MAREND"),
                       QStringLiteral("MAREND"));
    QFile file(settings.fileName());
    // An unreadable or absent file gives an empty array, which compares equal to another empty
    // read.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colour the text box is actually painted with, well inside its frame
// and to the right of any text.
QColor paintedBackground(QLineEdit *box)
{
    // Grabbing renders the widget as drawn, so the check covers the palette actually painted, not
    // just the enabled state.
    const QImage image = box->grab().toImage();
    // Samples 6 pixels in from the right edge at half height; for a 100x20 box that is pixel (94,
    // 10).
    return image.pixelColor(image.width() - 6, image.height() / 2);
}

// Types text key by key, any character (QTest::keyClicks takes ASCII only).
void typeText(QLineEdit *box, const QString &text)
{
    // Each character goes out as its own key click with Key_unknown and the character as text, so
    // non-ASCII such as "ä" reaches the line edit as typed.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A click on the round indicator, where an option button surely takes it.
void clickOption(QRadioButton *button)
{
    // x = 7 falls on the indicator, clear of the caption text, at half the button's height.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(7, button->height() / 2));
}

// The index of the one checked button, -1 for none, -2 for more than one.
int checkedIndex(QRadioButton *const *buttons, int count)
{
    // Starts at -1 (none); the first checked button sets its index, and any further checked one
    // sets -2, which then stays: checked buttons 0 and 2 give 0, then -2.
    int checked = -1;
    for (int i = 0; i < count; ++i) {
        if (buttons[i]->isChecked())
            checked = checked == -1 ? i : -2;
    }
    return checked;
}

int checkedPresel(const frmOptions &dialog)
{
    // Filled in opt_presel order, so the returned index is the preselector button's number.
    QRadioButton *buttons[frmOptions::PreselCount];
    for (int i = 0; i < frmOptions::PreselCount; ++i)
        buttons[i] = dialog.opt_presel(i);
    return checkedIndex(buttons, frmOptions::PreselCount);
}

int checkedKind(const frmOptions &dialog)
{
    // Same as checkedPresel, but over the connection kind buttons.
    QRadioButton *buttons[frmOptions::VerbindungsArtCount];
    for (int i = 0; i < frmOptions::VerbindungsArtCount; ++i)
        buttons[i] = dialog.opt_verbindungs_art(i);
    return checkedIndex(buttons, frmOptions::VerbindungsArtCount);
}

} // namespace

// The options dialog driven through its real controls, with an own per-user
// store and the main window's link on a real pseudo-terminal with the
// receiver simulator behind port 1.
class TestOptionsDialog : public QObject
{
    Q_OBJECT

private:
    // Every dialog gets the window's port and a fresh COM_INIT callable, and is shown at once
    // because showing is what loads the stored values.
    std::unique_ptr<frmOptions> openDialog(QWidget *parent = nullptr)
    {
        auto dialog = std::make_unique<frmOptions>(m_window->port, m_window->comInit(), parent);
        dialog->show();
        return dialog;
    }
    // The link as the main window has it after its start: open on port 1.
    void startLink()
    {
        // Called directly, not through comInit(), so nothing is recorded; an empty list afterwards
        // also proves that the start gave no status text.
        m_window->link.COM_INIT();
        QCOMPARE(m_window->events, QStringList());
        QVERIFY(m_window->port.portOpen());
    }
    void checkLinkWorks()
    {
        // SENDFRQ must report OnLine, and the simulator must have received the frequency;
        // errorText explains a timeout.
        QCOMPARE(m_window->link.SENDFRQ(Frequency), qint16(ReceiverLink::OnLine));
        QVERIFY2(m_sim.waitForLog(FrequencyLog), qPrintable(m_sim.errorText()));
    }

    ReceiverSim m_sim;
    // A fresh directory per test holds VELM.INI, so one test's program file never leaks into the
    // next.
    std::unique_ptr<QTemporaryDir> m_programDir;
    VelmCode m_values;
    // Holds a reference to m_values, so it is rebuilt in init after m_values has been reset.
    std::unique_ptr<MainWindowLink> m_window;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstUseShowsDefaults();
    void captionsReadInFull();
    void centredOnScreenByOuterSize_data();
    void centredOnScreenByOuterSize();
    void connectionKindLocksPortNumber_data();
    void connectionKindLocksPortNumber();
    void storedStateShownAgainAfterOk_data();
    void storedStateShownAgainAfterOk();
    void oddStoredValues_data();
    void oddStoredValues();

    void okWritesAllFiveOnEmptyStore();
    void okStoresSelectionAndTexts_data();
    void okStoresSelectionAndTexts();
    void okRestartsLink();
    void okAppliesNewPortNumber();
    void okInSwitcherMode();

    void closingWithoutSaving_data();
    void closingWithoutSaving();
    void enterDoesNotPressOk_data();
    void enterDoesNotPressOk();
    void checkBoxCannotBeTicked_data();
    void checkBoxCannotBeTicked();
    void showModalRunsUntilClosed_data();
    void showModalRunsUntilClosed();

    void receiverListBuiltInFirstThenSorted();
    void receiverChoiceStored_data();
    void receiverChoiceStored();
    void pathOnlyForHamlibReceivers_data();
    void pathOnlyForHamlibReceivers();
    void textFieldsNamedByCaptions();
};

void TestOptionsDialog::initTestCase()
{
    // The store is isolated once for the whole run, and each test then clears it in init.
    testsupport::isolateUserStore();
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
}

void TestOptionsDialog::init()
{
    testsupport::clearUserStore();
    // Port 1 leads to the simulator in every test; okAppliesNewPortNumber maps port 2 to it as
    // well.
    testsupport::mapPort(1, m_sim.devicePath());
    m_programDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_programDir->isValid());
    // Reset first so that no INI_FILE or value from an earlier test survives.
    m_values = VelmCode();
    m_values.INI_FILE = programFilePath(m_programDir->path(), QStringLiteral("VELM.INI"));
    // VELM.INI holds TIMEOUT 3000, while firstUseShowsDefaults still expects 1000 in the box,
    // which shows that the dialog's TIMEOUT is not read from this file.
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("TIMEOUT"), QStringLiteral("3000"),
              m_values.INI_FILE);
    // Built only after m_values names the new VELM.INI, since the link reads it through its
    // reference.
    m_window = std::make_unique<MainWindowLink>(m_values);
}

void TestOptionsDialog::cleanup()
{
    // The link and its port go first, before the directory holding VELM.INI is removed.
    m_window.reset();
    m_programDir.reset();
}

void TestOptionsDialog::firstUseShowsDefaults()
{
    auto dialog = openDialog();
    QVERIFY(dialog->isLoaded());
    // With an empty store the three text boxes show the defaults 1, 9600,n,8,1 and 1000.
    QCOMPARE(dialog->COMNR()->text(), QStringLiteral("1"));
    QCOMPARE(dialog->Settings()->text(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(dialog->TIMEOUT()->text(), QStringLiteral("1000"));
    // Preselector 0 and connection kind 0 are each the only checked button of their group.
    QCOMPARE(checkedPresel(*dialog), 0);
    QCOMPARE(checkedKind(*dialog), 0);
    QVERIFY(dialog->COMNR()->isEnabled());
    QCOMPARE(paintedBackground(dialog->COMNR()), White);
    QVERIFY(dialog->Settings()->isEnabled());
    QVERIFY(dialog->TIMEOUT()->isEnabled());
    // Loading reads; it does not write the defaults.
    QCOMPARE(stored(QStringLiteral("COM")), Missing);
    // Opening alone must not call COM_INIT.
    QCOMPARE(m_window->events, QStringList());
}

void TestOptionsDialog::captionsReadInFull()
{
    // The program's own dialog font, as the program sets it at start.
    const QFont before = QApplication::font();
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    QApplication::setFont(font);
    auto dialog = openDialog();
    QApplication::setFont(before);

    // Each caption shows its whole text and still ends just before its box.
    for (const char *name : {"Label1", "Label2", "Label3"}) {
        auto *caption = dialog->findChild<QLabel *>(QLatin1String(name));
        QVERIFY(caption);
        // The width the whole caption needs in the caption's own font.
        const int needed = caption->fontMetrics().horizontalAdvance(caption->text());
        QVERIFY2(caption->contentsRect().width() >= needed,
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(QLatin1String(name))
                                    .arg(caption->contentsRect().width()).arg(needed)));
        // Each caption's right edge is pixel 71, so right() + 1 is 72; with COMNR starting at 78,
        // that leaves a 6-pixel gap before the box.
        QCOMPARE(caption->geometry().right() + 1, 72);
        QVERIFY(caption->geometry().left() >= 0);
    }
    QCOMPARE(dialog->COMNR()->geometry().left(), 78);
}

void TestOptionsDialog::centredOnScreenByOuterSize_data()
{
    QTest::addColumn<bool>("overMainWindow");

    QTest::newRow("over the main window") << true;
    QTest::newRow("without a parent") << false;
}

void TestOptionsDialog::centredOnScreenByOuterSize()
{
    QFETCH(bool, overMainWindow);

    // A main window in the screen's corner: the dialog is centred on the
    // screen, not over its parent.
    QWidget mainWindow;
    // The main window sits near the screen's top-left corner, so centring over it would place the
    // dialog far from the screen's centre.
    mainWindow.setGeometry(10, 40, 300, 200);
    mainWindow.show();
    auto dialog = openDialog(overMainWindow ? &mainWindow : nullptr);
    // 4035 x 3510 twips, and the receiver box's 780 below.
    QCOMPARE(dialog->size(), QSize(269, 312));

    const QRect screen = dialog->screen()->geometry();
    const QRect outer = dialog->frameGeometry();
    // Without a frame the outer and inner sizes match, and centring by the outer size could not be
    // told apart from centring by the client size.
    QVERIFY2(outer.size() != dialog->size(), "the test needs a window frame");
    // Centring uses the frame size with integer division; on a 1920-wide screen with a 279-wide
    // frame, the left edge is (1920 - 279) / 2 = 820.
    QCOMPARE(outer.left(), screen.left() + (screen.width() - outer.width()) / 2);
    QCOMPARE(outer.top(), screen.top() + (screen.height() - outer.height()) / 2);
}

void TestOptionsDialog::connectionKindLocksPortNumber_data()
{
    QTest::addColumn<bool>("byKeyboard");

    QTest::newRow("mouse") << false;
    QTest::newRow("arrow keys") << true;
}

void TestOptionsDialog::connectionKindLocksPortNumber()
{
    QFETCH(bool, byKeyboard);
    auto dialog = openDialog();
    QRadioButton *own = dialog->opt_verbindungs_art(0);
    QRadioButton *switcher = dialog->opt_verbindungs_art(1);
    if (byKeyboard) {
        // Arrow keys act only in the active window on the focused button, so focus is set on the
        // own-port button first.
        QApplication::setActiveWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        own->setFocus();
        QVERIFY(own->hasFocus());
    }

    if (byKeyboard)
        QTest::keyClick(own, Qt::Key_Down);
    else
        clickOption(switcher);
    QVERIFY(switcher->isChecked());
    QVERIFY(!dialog->COMNR()->isEnabled());
    // The locked port box must also be painted grey, not only disabled.
    QCOMPARE(paintedBackground(dialog->COMNR()), LightGrey);
    // Only the port number is locked; the settings and timeout boxes stay editable.
    QVERIFY(dialog->Settings()->isEnabled());
    QVERIFY(dialog->TIMEOUT()->isEnabled());

    if (byKeyboard)
        QTest::keyClick(switcher, Qt::Key_Up);
    else
        clickOption(own);
    QVERIFY(own->isChecked());
    QVERIFY(dialog->COMNR()->isEnabled());
    QCOMPARE(paintedBackground(dialog->COMNR()), White);
}

void TestOptionsDialog::storedStateShownAgainAfterOk_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("presel");
    QTest::addColumn<bool>("portNumberEditable");

    QTest::newRow("switcher, preselector B") << 1 << 1 << false;
    QTest::newRow("own port, no preselector") << 0 << 2 << true;
}

void TestOptionsDialog::storedStateShownAgainAfterOk()
{
    QFETCH(int, kind);
    QFETCH(int, presel);
    QFETCH(bool, portNumberEditable);

    {
        auto dialog = openDialog();
        // Start from the other kind, so that the choice is a real change.
        clickOption(dialog->opt_verbindungs_art(1 - kind));
        clickOption(dialog->opt_verbindungs_art(kind));
        clickOption(dialog->opt_presel(presel));
        // OK hides the dialog; the block's end then destroys it, so the second dialog is a fresh
        // object reading only the store.
        dialog->cmdOK()->click();
        QVERIFY(!dialog->isVisible());
    }

    auto dialog = openDialog();
    QCOMPARE(checkedKind(*dialog), kind);
    QCOMPARE(checkedPresel(*dialog), presel);
    // The lock on the port number is restored from the stored kind, not only the checked button.
    QCOMPARE(dialog->COMNR()->isEnabled(), portNumberEditable);
    QCOMPARE(paintedBackground(dialog->COMNR()), portNumberEditable ? White : LightGrey);
}

void TestOptionsDialog::oddStoredValues_data()
{
    QTest::addColumn<QString>("preselector");     // stored "PRESELECTOR"
    QTest::addColumn<QString>("rsOrOle");         // stored "RS_OR_OLE"
    QTest::addColumn<int>("shownPresel");         // -1: none selected
    QTest::addColumn<int>("shownKind");
    QTest::addColumn<bool>("portNumberEditable");
    QTest::addColumn<QString>("writtenPresel");
    QTest::addColumn<QString>("writtenKind");

    // A preselector mode that names no button selects none; OK stores "0".
    QTest::newRow("preselector abc") << "abc" << "0" << -1 << 0 << true << "0" << "0";
    QTest::newRow("preselector 7") << "7" << "0" << -1 << 0 << true << "0" << "0";
    QTest::newRow("preselector -1") << "-1" << "0" << -1 << 0 << true << "0" << "0";
    // 70000 lies beyond 16 bits and selects no preselector.
    QTest::newRow("preselector beyond 16 bits") << "70000" << "0" << -1 << 0 << true << "0" << "0";
    // Surrounding blanks are ignored, so " 1 " selects button 1.
    QTest::newRow("preselector with blanks") << " 1 " << "0" << 1 << 0 << true << "1" << "0";
    // 1.5 rounds half to even, giving 2, which selects button 2 and is written back as "2".
    QTest::newRow("preselector 1.5 rounds to even")
        << "1.5" << "0" << 2 << 0 << true << "2" << "0";
    // The connection kind follows the link start: any number but 0 is the
    // switcher, so OK keeps the link's kind; no number selects no kind.
    QTest::newRow("kind abc") << "0" << "abc" << 0 << -1 << true << "0" << "0";
    QTest::newRow("kind 7") << "0" << "7" << 0 << 1 << false << "0" << "1";
    QTest::newRow("kind -1") << "0" << "-1" << 0 << 1 << false << "0" << "1";
    QTest::newRow("kind 2") << "2" << "2" << 2 << 1 << false << "2" << "1";
    // The value is compared as it stands, not rounded to an integer first,
    // as the link start and the port panel compare it.
    QTest::newRow("kind 0.4 is not 0") << "0" << "0.4" << 0 << 1 << false << "0" << "1";
    QTest::newRow("kind beyond 16 bits") << "0" << "70000" << 0 << 1 << false << "0" << "1";
}

void TestOptionsDialog::oddStoredValues()
{
    QFETCH(QString, preselector);
    QFETCH(QString, rsOrOle);
    QFETCH(int, shownPresel);
    QFETCH(int, shownKind);
    QFETCH(bool, portNumberEditable);
    QFETCH(QString, writtenPresel);
    QFETCH(QString, writtenKind);

    store(QStringLiteral("PRESELECTOR"), preselector);
    store(QStringLiteral("RS_OR_OLE"), rsOrOle);
    auto dialog = openDialog();
    QCOMPARE(checkedPresel(*dialog), shownPresel);
    QCOMPARE(checkedKind(*dialog), shownKind);
    QCOMPARE(dialog->COMNR()->isEnabled(), portNumberEditable);

    // OK writes the index of the checked button, or "0" when no button is checked.
    dialog->cmdOK()->click();
    QCOMPARE(stored(QStringLiteral("PRESELECTOR")), writtenPresel);
    QCOMPARE(stored(QStringLiteral("RS_OR_OLE")), writtenKind);
    // The link was never started here, so the port is closed when the dialog calls COM_INIT.
    QVERIFY(m_window->events.contains(QStringLiteral("COM_INIT on closed port")));
}

void TestOptionsDialog::okWritesAllFiveOnEmptyStore()
{
    auto dialog = openDialog();
    dialog->cmdOK()->click();
    // On an empty store OK writes all five keys, the defaults included.
    QCOMPARE(stored(QStringLiteral("COM")), QStringLiteral("1"));
    QCOMPARE(stored(QStringLiteral("SETTINGS")), QStringLiteral("9600,n,8,1"));
    QCOMPARE(stored(QStringLiteral("TIMEOUT")), QStringLiteral("1000"));
    QCOMPARE(stored(QStringLiteral("PRESELECTOR")), QStringLiteral("0"));
    QCOMPARE(stored(QStringLiteral("RS_OR_OLE")), QStringLiteral("0"));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // After OK the dialog reports itself as no longer loaded.
    QVERIFY(!dialog->isLoaded());
}

void TestOptionsDialog::okStoresSelectionAndTexts_data()
{
    QTest::addColumn<int>("presel");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("com");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("timeout");

    QTest::newRow("preselector A") << 0 << 0 << "1" << "9600,n,8,1" << "1000";
    QTest::newRow("preselector B") << 1 << 0 << "1" << "9600,n,8,1" << "1000";
    QTest::newRow("no preselector") << 2 << 0 << "1" << "9600,n,8,1" << "1000";
    QTest::newRow("switcher") << 0 << 1 << "1" << "9600,n,8,1" << "1000";
    // Written as typed: the dialog validates nothing.
    QTest::newRow("texts as typed") << 1 << 0 << " 3x" << "19200, E ,7,2" << "fast";
    QTest::newRow("empty texts") << 2 << 0 << "" << "" << "";
    // An equals sign, semicolon, hash, quotes and an umlaut must survive both the store and the
    // reading back.
    QTest::newRow("umlauts and equals") << 0 << 0 << "COM=ä" << "a;b#c" << "\"5\"";
}

void TestOptionsDialog::okStoresSelectionAndTexts()
{
    QFETCH(int, presel);
    QFETCH(int, kind);
    QFETCH(QString, com);
    QFETCH(QString, settings);
    QFETCH(QString, timeout);

    auto dialog = openDialog();
    // The boxes are cleared and then filled by real key events, so an empty row leaves each box
    // empty.
    dialog->COMNR()->clear();
    typeText(dialog->COMNR(), com);
    dialog->Settings()->clear();
    typeText(dialog->Settings(), settings);
    dialog->TIMEOUT()->clear();
    typeText(dialog->TIMEOUT(), timeout);
    clickOption(dialog->opt_presel(presel));
    clickOption(dialog->opt_verbindungs_art(kind));
    // A real mouse click on OK, not click(), so the button's own press handling is covered.
    QTest::mouseClick(dialog->cmdOK(), Qt::LeftButton);

    QCOMPARE(stored(QStringLiteral("COM")), com);
    QCOMPARE(stored(QStringLiteral("SETTINGS")), settings);
    QCOMPARE(stored(QStringLiteral("TIMEOUT")), timeout);
    // Each button index is stored as its decimal text.
    QCOMPARE(stored(QStringLiteral("PRESELECTOR")), QString::number(presel));
    QCOMPARE(stored(QStringLiteral("RS_OR_OLE")), QString::number(kind));

    // The next showing reads back exactly what was written.
    auto again = openDialog();
    QCOMPARE(again->COMNR()->text(), com);
    QCOMPARE(again->Settings()->text(), settings);
    QCOMPARE(again->TIMEOUT()->text(), timeout);
}

void TestOptionsDialog::okRestartsLink()
{
    startLink();
    checkLinkWorks();
    // Cleared so that only what the dialog causes gets compared.
    m_window->events.clear();

    auto dialog = openDialog();
    dialog->cmdOK()->click();
    // Closed first, then COM_INIT, which opened it again without a failure.
    QCOMPARE(m_window->events, QStringList{QStringLiteral("COM_INIT on closed port")});
    QVERIFY(m_window->port.portOpen());
    // Same port number as before, and the link works again afterwards.
    QCOMPARE(m_window->port.commPort(), qint16(1));
    checkLinkWorks();
}

void TestOptionsDialog::okAppliesNewPortNumber()
{
    startLink();
    // The same receiver behind another port number: COM_INIT must see the
    // new "COM", so it runs after the write, and the port must be closed
    // by then, or the port number could not change.
    testsupport::mapPort(2, m_sim.devicePath());
    auto dialog = openDialog();
    dialog->COMNR()->setText(QStringLiteral("2"));
    dialog->cmdOK()->click();
    QCOMPARE(m_window->events, QStringList{QStringLiteral("COM_INIT on closed port")});
    QVERIFY(m_window->port.portOpen());
    // The reopened port carries the number typed into the box.
    QCOMPARE(m_window->port.commPort(), qint16(2));
    checkLinkWorks();
}

void TestOptionsDialog::okInSwitcherMode()
{
    // With no switcher to reach, COM_INIT reports its failure; the dialog
    // has written "1", closed the port and called it all the same.
    startLink();
    // Stored after the link has already opened its own port, so the dialog loads the switcher kind
    // while the port is open.
    store(QStringLiteral("RS_OR_OLE"), QStringLiteral("1"));
    auto dialog = openDialog();
    QVERIFY(dialog->opt_verbindungs_art(1)->isChecked());
    dialog->cmdOK()->click();
    QCOMPARE(stored(QStringLiteral("RS_OR_OLE")), QStringLiteral("1"));
    QCOMPARE(m_window->events.value(0), QStringLiteral("COM_INIT on closed port"));
    // Exactly two events: the COM_INIT record and one status text carrying the failure.
    QCOMPARE(m_window->events.size(), 2);
    QVERIFY2(m_window->events.at(1).endsWith(QStringLiteral("Fehler bei der Initialisierung ")),
             qPrintable(m_window->events.at(1)));
    // The port the dialog closed stays closed after the failed start.
    QVERIFY(!m_window->port.portOpen());
}

void TestOptionsDialog::closingWithoutSaving_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("cancel button") << "cancel button";
    QTest::newRow("escape key") << "escape key";
    QTest::newRow("close box") << "close box";
}

void TestOptionsDialog::closingWithoutSaving()
{
    QFETCH(QString, how);

    store(QStringLiteral("COM"), QStringLiteral("1"));
    store(QStringLiteral("TIMEOUT"), QStringLiteral("2500"));
    store(QStringLiteral("PRESELECTOR"), QStringLiteral("1"));
    startLink();
    // A snapshot of the store file after setup, compared byte for byte once the dialog has closed.
    const QByteArray before = storeFile();

    auto dialog = openDialog();
    // keyClicks appends to the loaded "1", giving "15".
    QTest::keyClicks(dialog->COMNR(), QStringLiteral("5"));
    dialog->Settings()->setText(QStringLiteral("1200,n,8,2"));
    dialog->TIMEOUT()->setText(QStringLiteral("10"));
    clickOption(dialog->opt_presel(2));
    clickOption(dialog->opt_verbindungs_art(1));

    if (how == QLatin1String("cancel button")) {
        QTest::mouseClick(dialog->cmdCancel(), Qt::LeftButton);
    } else if (how == QLatin1String("escape key")) {
        QTest::keyClick(dialog->TIMEOUT(), Qt::Key_Escape);
    } else {
        QVERIFY(dialog->windowHandle());
        // Closing through the window handle takes the same path as the title bar's close box.
        dialog->windowHandle()->close();
    }
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));

    QCOMPARE(storeFile(), before);
    // SETTINGS was never stored, so not even its default was written by closing.
    QCOMPARE(stored(QStringLiteral("SETTINGS")), Missing);
    QCOMPARE(m_window->events, QStringList());
    QVERIFY(m_window->port.portOpen());
    QCOMPARE(m_window->port.commPort(), qint16(1));
    // The link opened by startLink keeps port 1 and still works.
    checkLinkWorks();

    // The same dialog shown again loads the stored values, not the edits.
    dialog->show();
    QCOMPARE(dialog->COMNR()->text(), QStringLiteral("1"));
    QCOMPARE(dialog->Settings()->text(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(dialog->TIMEOUT()->text(), QStringLiteral("2500"));
    QCOMPARE(checkedPresel(*dialog), 1);
    QCOMPARE(checkedKind(*dialog), 0);
    QVERIFY(dialog->COMNR()->isEnabled());
    QCOMPARE(paintedBackground(dialog->COMNR()), White);
}

void TestOptionsDialog::enterDoesNotPressOk_data()
{
    QTest::addColumn<QString>("focus");

    QTest::newRow("in COMNR") << "COMNR";
    QTest::newRow("in Settings") << "Settings";
    QTest::newRow("in TIMEOUT") << "TIMEOUT";
    // Matched to a child by object name in findChild below.
    QTest::newRow("on an option button") << "opt_presel_1";
    QTest::newRow("on the OK button") << "cmdOK";
    QTest::newRow("on the cancel button") << "cmdCancel";
}

void TestOptionsDialog::enterDoesNotPressOk()
{
    QFETCH(QString, focus);

    auto dialog = openDialog();
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *target = dialog->findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus();
    QVERIFY(target->hasFocus());

    // Both Return and keypad Enter are tried, and neither may close the dialog or store anything.
    QTest::keyClick(target, Qt::Key_Return);
    QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(dialog->isVisible());
    QCOMPARE(stored(QStringLiteral("COM")), Missing);
    QCOMPARE(m_window->events, QStringList());
}

void TestOptionsDialog::checkBoxCannotBeTicked_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("mouse click") << "mouse click";
    QTest::newRow("space key") << "space key";
    QTest::newRow("click()") << "click()";
}

void TestOptionsDialog::checkBoxCannotBeTicked()
{
    QFETCH(QString, how);

    auto dialog = openDialog();
    QCheckBox *box = dialog->CHK_EditEnable();
    // The box starts disabled and unchecked, and none of the three ways may tick it.
    QVERIFY(!box->isEnabled());
    QVERIFY(!box->isChecked());

    if (how == QLatin1String("mouse click"))
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(7, box->height() / 2));
    else if (how == QLatin1String("space key"))
        QTest::keyClick(box, Qt::Key_Space);
    else
        box->click();
    QVERIFY(!box->isChecked());
}

void TestOptionsDialog::showModalRunsUntilClosed_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("events");

    // OK must call COM_INIT once on the closed port; cancel must call nothing.
    QTest::newRow("OK") << "cmdOK" << QStringList{QStringLiteral("COM_INIT on closed port")};
    QTest::newRow("cancel") << "cmdCancel" << QStringList();
}

void TestOptionsDialog::showModalRunsUntilClosed()
{
    QFETCH(QString, button);
    QFETCH(QStringList, events);

    startLink();
    QWidget mainWindow;
    mainWindow.show();

    // Once the modal dialog runs, press the button from inside its loop.
    QString seen;
    // Polls every 10 ms, because showModal blocks in its own event loop and the button can only be
    // pressed from within it.
    QTimer press;
    press.setInterval(10);
    connect(&press, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<frmOptions *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the click, so the button is pressed once only.
        press.stop();
        // Records the dialog's name and that of its parent to prove that the dialog was parented
        // to the given window.
        seen = QStringLiteral("%1 over %2").arg(dialog->objectName(),
                                                dialog->parentWidget()->objectName());
        dialog->findChild<QPushButton *>(button)->click();
    });
    // The name is set before the timer starts, so the first tick that finds the dialog sees it.
    mainWindow.setObjectName(QStringLiteral("MAREND_FRM"));
    press.start();
    // Returns only after the dialog has closed.
    frmOptions::showModal(&mainWindow, m_window->port, m_window->comInit());

    QCOMPARE(seen, QStringLiteral("frmOptions over MAREND_FRM"));
    QCOMPARE(m_window->events, events);
    // The port is open in both rows: cancel left startLink's port, and OK reopened it.
    QVERIFY(m_window->port.portOpen());
    // No frmOptions is left as a child of the main window once showModal returns.
    QVERIFY(!mainWindow.findChild<frmOptions *>());
}

void TestOptionsDialog::receiverListBuiltInFirstThenSorted()
{
    auto dialog = openDialog();
    QComboBox *choice = dialog->RECEIVER();
    QCOMPARE(choice->currentText(), QStringLiteral("Built-in receiver (0)"));
    // The built-in receiver comes first, with item data 0.
    QCOMPARE(choice->itemData(0).toInt(), 0);
    QVERIFY(choice->count() > 200);
    // The loop starts at 2, so item 0, the built-in entry, is excluded; each later pair must be in
    // case-insensitive order.
    for (int i = 2; i < choice->count(); ++i)
        QVERIFY2(QString::compare(choice->itemText(i - 1), choice->itemText(i), Qt::CaseInsensitive) <= 0,
                 qPrintable(choice->itemText(i)));
    // Typing any part of a name offers the models that contain it.
    choice->completer()->setCompletionPrefix(QStringLiteral("ts-480"));
    QStringList offered;
    // setCurrentRow returns false past the last match, which ends the loop.
    for (int row = 0; choice->completer()->setCurrentRow(row); ++row)
        offered << choice->completer()->currentCompletion();
    QVERIFY2(offered.contains(QStringLiteral("Kenwood TS-480 (2028)")), qPrintable(offered.join(u',')));
    for (const QString &text : offered)
        QVERIFY(text.contains(QStringLiteral("TS-480"), Qt::CaseInsensitive));
}

void TestOptionsDialog::receiverChoiceStored_data()
{
    QTest::addColumn<QString>("before");     // RECEIVER stored before
    QTest::addColumn<QString>("typed");      // the choice's text at OK
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("after");      // RECEIVER stored after OK
    QTest::addColumn<QString>("pathAfter");
    QTest::newRow("a model by its text") << "" << "Kenwood TS-480 (2028)" << "/dev/ttyUSB0" << "2028" << "/dev/ttyUSB0";
    // Blanks around the path are trimmed before storing.
    QTest::newRow("a model by its number") << "0" << "2" << " localhost:4532 " << "2" << "localhost:4532";
    QTest::newRow("back to built-in") << "2028" << "Built-in receiver (0)" << "" << "0" << "";
    // Text naming no model leaves RECEIVER at its old value.
    QTest::newRow("text naming no model keeps the old") << "1" << "no such radio" << "" << "1" << "";
    // A model number unknown to Hamlib also keeps the old value.
    QTest::newRow("number Hamlib does not know keeps the old") << "1" << "999999" << "" << "1" << "";
}

void TestOptionsDialog::receiverChoiceStored()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, path);
    QFETCH(QString, after);
    QFETCH(QString, pathAfter);
    store(QStringLiteral("RECEIVER"), before);
    auto dialog = openDialog();
    // The text is set as if typed into the editable combo, not picked from the list.
    dialog->RECEIVER()->setEditText(typed);
    dialog->RIG_PATH()->setText(path);
    QTest::mouseClick(dialog->cmdOK(), Qt::LeftButton);
    QCOMPARE(stored(QStringLiteral("RECEIVER")), after);
    QCOMPARE(stored(QStringLiteral("RIG_PATH")), pathAfter);

    auto again = openDialog();
    // The model number in the current item's data must match what was stored.
    QCOMPARE(again->RECEIVER()->itemData(again->RECEIVER()->currentIndex()).toInt(), after.toInt());
    QCOMPARE(again->RIG_PATH()->text(), pathAfter);
}

void TestOptionsDialog::pathOnlyForHamlibReceivers_data()
{
    QTest::addColumn<QString>("stored");     // RECEIVER when the dialog opens
    QTest::addColumn<QString>("typed");      // then typed; empty: nothing
    QTest::addColumn<bool>("enabled");
    QTest::newRow("built-in stored") << "0" << "" << false;
    // An empty RECEIVER counts as the built-in receiver, so the path stays disabled.
    QTest::newRow("nothing stored is built-in") << "" << "" << false;
    QTest::newRow("a model stored") << "2028" << "" << true;
    QTest::newRow("built-in chosen") << "2028" << "Built-in receiver (0)" << false;
    QTest::newRow("a model chosen by number") << "0" << "2" << true;
    // Text naming no model keeps the stored model: the path may be its.
    QTest::newRow("text naming no model") << "0" << "no such radio" << true;
}

void TestOptionsDialog::pathOnlyForHamlibReceivers()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    store(QStringLiteral("RECEIVER"), stored);
    auto dialog = openDialog();
    // An empty typed value means nothing is typed, and the state comes from the store alone.
    if (!typed.isEmpty())
        dialog->RECEIVER()->setEditText(typed);
    QCOMPARE(dialog->RIG_PATH()->isEnabled(), enabled);
    // The path's caption follows the path box's enabled state.
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("Label6"))->isEnabled(), enabled);
}

void TestOptionsDialog::textFieldsNamedByCaptions()
{
    auto dialog = openDialog();
    // Each input paired with the object name of its caption.
    const QList<std::pair<QWidget *, QString>> fields{{dialog->COMNR(), "Label1"}, {dialog->Settings(), "Label2"},
                                                      {dialog->TIMEOUT(), "Label3"}, {dialog->RECEIVER(), "Label5"},
                                                      {dialog->RIG_PATH(), "Label6"}};
    for (const auto &[field, captionName] : fields) {
        const auto *caption = dialog->findChild<QLabel *>(captionName);
        QVERIFY(caption);
        QVERIFY(!caption->text().isEmpty());
        // The accessible name matches the visible caption text exactly.
        QCOMPARE(field->accessibleName(), caption->text());
    }
    // The two values kept with the options only say where the link's own are.
    for (QLineEdit *field : {dialog->Settings(), dialog->TIMEOUT()}) {
        // Each tooltip names VELM.INI and the key of that box, SETTINGS or TIMEOUT.
        QVERIFY2(field->toolTip().contains(QStringLiteral("VELM.INI")), qPrintable(field->toolTip()));
        QVERIFY2(field->toolTip().contains(field == dialog->Settings() ? QStringLiteral("SETTINGS")
                                                                       : QStringLiteral("TIMEOUT")),
                 qPrintable(field->toolTip()));
    }
}

// Builds the QApplication and runs every private slot, using the _data rows where they exist.
QTEST_MAIN(TestOptionsDialog)
#include "tst_frmoptions.moc"
