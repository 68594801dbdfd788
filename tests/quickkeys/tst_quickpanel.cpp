/*
 * Drives the quick key panel QUICK_PANEL through real mouse and keyboard events and checks its
 * layout, the caption, tooltip and tag of each key, the questions it asks and what it writes to
 * the settings file. Each test gets a fresh temporary directory whose VELM.INI path is set in a
 * fresh VelmCode, and a fresh ScriptedDialogs that answers from a queue and records every message
 * with its buttons. A test prepares the file with writeKey, opens a panel with a mode, an offered
 * number and an offered name, acts on a key, and reads the outcome back with storedName and
 * storedTag once the panel has closed, because key changes reach the file only when the panel
 * closes.
 */
#include "quickkeys/quick_panel.h"

#include "app/inifile.h"
#include "app/velmcode.h"
#include "ui/dialogs.h"
#include "ui/looks.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// QTest data columns can only hold registered metatypes, so both dialog types are declared here
// for addActionColumns.
Q_DECLARE_METATYPE(Dialogs::Answer)
Q_DECLARE_METATYPE(Dialogs::Buttons)

namespace {

// What checkAction expects the key to hold afterwards: Unchanged keeps its earlier contents (the
// held station, or an empty name with tag "0"), Stored takes the offered name and number, Cleared
// leaves an empty name with tag "=0".
enum class KeyAfter { Unchanged, Stored, Cleared };

const QString Section = QStringLiteral("QUICK KEY");
const QString OfferedName = QStringLiteral("Neue Station");
constexpr qint32 OfferedNumber = 4711;
const QString HeldName = QStringLiteral("Radio Alt");
const QString HeldTag = QStringLiteral("1234");
// The key acted on in the action tests; key TestKey + 1 serves as an untouched neighbour.
constexpr int TestKey = 9;

const QString Overwrite = QStringLiteral("Überschreiben ?");
// The carriage returns split the question into three lines, which threeLineQuestionInRealBox
// checks in a real message box.
const QString OverwriteOrClear = QStringLiteral(
        "Überschreiben ?\rJa - Überschreiben \rNein - löscht diesen 'quick key' ");
const QString NoName =
        QStringLiteral("Station hat keinen Namen, sie soll zuerst gespeichert werden.");
const QString ClearFromList = QStringLiteral("Löschen aus der Liste (quick key)?");

} // namespace

Q_DECLARE_METATYPE(KeyAfter)

// The quick key panel driven through its real buttons, with a settings file
// of its own in a temporary program directory and scripted message boxes.
class TestQuickPanel : public QObject
{
    Q_OBJECT

private:
    // Owns the program directory; resetting it in cleanup removes the directory together with the
    // settings file.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Holds the queued answers and records each shown message and its buttons; it is recreated in
    // init, so an answer left unused by one row cannot reach the next.
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    // Shared with every panel the test opens: it carries the settings file path and receives the
    // recalled record number in QUICK_CHOICE_NR.
    VelmCode m_values;

    QString iniFile() const { return m_values.INI_FILE; }
    // Writes both entries of one key, name and tag, as the panel reads them back from the QUICK
    // KEY section.
    void writeKey(int index, const QString &name, const QString &tag)
    {
        INI_WRITE(Section, QStringLiteral("QUICK_TXT%1").arg(index), name, iniFile());
        INI_WRITE(Section, QStringLiteral("QUICK_NR%1").arg(index), tag, iniFile());
    }
    // The default "missing" keeps an absent entry apart from one written empty, as a cleared key's
    // name is.
    QString storedName(int index) const
    {
        return INI_READ(Section, QStringLiteral("QUICK_TXT%1").arg(index), "missing", iniFile());
    }
    QString storedTag(int index) const
    {
        return INI_READ(Section, QStringLiteral("QUICK_NR%1").arg(index), "missing", iniFile());
    }
    // Yields an empty array when the file cannot be opened, so a comparison fails instead of the
    // test stopping.
    QByteArray fileBytes() const
    {
        QFile file(iniFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // QFile::copy does not overwrite an existing file, so this must run before anything writes the
    // settings file.
    void installLegacyFixture()
    {
        const QString source = QStringLiteral(MAREND_TEST_FIXTURES "/legacy-VELM.INI");
        QVERIFY(QFile::copy(source, iniFile()));
        // The copy keeps the source's mode; the settings writer leaves a
        // read-only file alone.
        QVERIFY(QFile::setPermissions(iniFile(), QFile::ReadOwner | QFile::WriteOwner
                                              | QFile::ReadGroup | QFile::ReadOther));
    }

    // The mode and offered station are set before show, since the window caption is chosen when
    // the panel is activated; the caller owns the panel, and destroying it while shown is itself
    // one way of closing it.
    std::unique_ptr<QUICK_PANEL> openPanel(const QString &mode, qint32 number = OfferedNumber,
                                           const QString &name = OfferedName)
    {
        auto panel = std::make_unique<QUICK_PANEL>(m_values, *m_dialogs);
        panel->set_modus(mode, number, name);
        panel->show();
        return panel;
    }

    // The caption is expected to be the name's first 25 characters, the tooltip the whole name and
    // the tag property the stored tag text.
    static void checkKey(const QUICK_PANEL &panel, int index, const QString &name, const QString &tag)
    {
        const QPushButton *key = panel.QUICKTAST(index);
        QCOMPARE(key->text(), name.left(25));
        QCOMPARE(key->toolTip(), name);
        QCOMPARE(key->property("tag").toString(), tag);
    }

    void addActionColumns();
    void checkAction(Qt::MouseButton button);

private slots:
    void init();
    void cleanup();

    void layout();
    void keyGeometry_data();
    void keyGeometry();
    void tabOrderFollowsIndex();
    void captionOnActivation_data();
    void captionOnActivation();

    void firstRunWritesEveryEntry();
    void longNameKeepsFullNameAcrossShowings_data();
    void longNameKeepsFullNameAcrossShowings();
    void captionCutAtItsEnd_data();
    void captionCutAtItsEnd();
    void legacyFileReadAndWrittenBack();
    void handEditedNumbers_data();
    void handEditedNumbers();

    void click_data();
    void click();
    void rightPress_data();
    void rightPress();
    void keyboardActivation_data();
    void keyboardActivation();
    void clearsInARowKeepPanelOpen();
    void unloadsOnceOnEveryClose_data();
    void unloadsOnceOnEveryClose();

    void chooseFromMainWindow_data();
    void chooseFromMainWindow();
    void threeLineQuestionInRealBox();
};

void TestQuickPanel::init()
{
    // A fresh directory per test means no settings file exists at the start, which
    // firstRunWritesEveryEntry relies on.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_values = VelmCode();
    m_values.INI_FILE = programFilePath(m_dir->path(), QStringLiteral("VELM.INI"));
    m_dialogs = std::make_unique<ScriptedDialogs>();
}

void TestQuickPanel::cleanup()
{
    m_dir.reset();
}

void TestQuickPanel::layout()
{
    auto panel = openPanel(QStringLiteral("choice"));
    // Equal minimum and maximum sizes keep the panel at a fixed size.
    QCOMPARE(panel->objectName(), QStringLiteral("QUICK_PANEL"));
    QCOMPARE(panel->windowType(), Qt::Tool);
    QCOMPARE(panel->minimumSize(), QSize(524, 240));
    QCOMPARE(panel->maximumSize(), QSize(524, 240));
    // The client area's corner at (1395, 3075) twips, not centred on a parent.
    QCOMPARE(panel->geometry(), QRect(93, 205, 524, 240));
    QCOMPARE(panel->Picture_quick()->objectName(), QStringLiteral("Picture_quick"));
    QCOMPARE(panel->Picture_quick()->geometry(), QRect(0, 0, 523, 239));

    // findChildren counts every push button in the panel, so this also checks that the keys are
    // the only buttons.
    const QList<QPushButton *> keys = panel->findChildren<QPushButton *>();
    QCOMPARE(keys.size(), QUICK_PANEL::KeyCount);
    for (int i = 0; i < QUICK_PANEL::KeyCount; ++i) {
        QPushButton *key = panel->findChild<QPushButton *>(QStringLiteral("QUICKTAST_%1").arg(i));
        QVERIFY2(key, qPrintable(QString::number(i)));
        QCOMPARE(key, panel->QUICKTAST(i));
        QVERIFY(!key->autoDefault());
        QCOMPARE(key->parentWidget(), panel->Picture_quick());
    }
    QCOMPARE(panel->windowTitle(), QStringLiteral("QUICK KEY"));
}

void TestQuickPanel::keyGeometry_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("rect");

    // 1110 x column, 390 x row twips; 1125 x 405 twips each.
    QTest::newRow("key 0 top left") << 0 << QRect(0, 0, 75, 27);
    QTest::newRow("key 6 ends row 1") << 6 << QRect(444, 0, 75, 27);
    QTest::newRow("key 7 starts row 2") << 7 << QRect(0, 26, 75, 27);
    QTest::newRow("key 30") << 30 << QRect(148, 104, 75, 27);
    QTest::newRow("key 62 bottom right") << 62 << QRect(444, 208, 75, 27);
}

void TestQuickPanel::keyGeometry()
{
    QFETCH(int, index);
    QFETCH(QRect, rect);
    auto panel = openPanel(QStringLiteral("choice"));
    QCOMPARE(panel->QUICKTAST(index)->geometry(), rect);
    // Key 62 must lie furthest right and furthest down, so no key is placed beyond the bottom
    // right corner.
    for (int i = 0; i < QUICK_PANEL::KeyCount; ++i) {
        const QRect other = panel->QUICKTAST(i)->geometry();
        QVERIFY(other.left() <= panel->QUICKTAST(62)->geometry().left());
        QVERIFY(other.top() <= panel->QUICKTAST(62)->geometry().top());
    }
}

void TestQuickPanel::tabOrderFollowsIndex()
{
    auto panel = openPanel(QStringLiteral("choice"));
    // Focus moves only in an active window, so the test waits for activation before tabbing.
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
    panel->QUICKTAST(0)->setFocus();
    for (int i = 1; i < QUICK_PANEL::KeyCount; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), panel->QUICKTAST(i));
    }
    // Tab from the last key wraps round to key 0.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), panel->QUICKTAST(0));
}

void TestQuickPanel::captionOnActivation_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("caption");

    QTest::newRow("setting") << "setting" << "QUICK KEY      Rechte Maustaste = löschen";
    QTest::newRow("choice") << "choice"
                            << "QUICK KEY      Rechte Maustaste = aktuelle Station speichern";
    // The mode is compared case-sensitively; any mode other than "setting" or "choice" leaves the
    // plain title.
    QTest::newRow("mode differs in case") << "Choice" << "QUICK KEY";
    QTest::newRow("no mode") << "" << "QUICK KEY";
}

void TestQuickPanel::captionOnActivation()
{
    QFETCH(QString, mode);
    QFETCH(QString, caption);
    auto panel = openPanel(mode);
    // The caption is set on activation, not on show, so the window must become active first.
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
    QCOMPARE(panel->windowTitle(), caption);
}

void TestQuickPanel::firstRunWritesEveryEntry()
{
    QVERIFY(!QFile::exists(iniFile()));
    auto panel = openPanel(QStringLiteral("choice"));
    for (int i = 0; i < QUICK_PANEL::KeyCount; ++i)
        checkKey(*panel, i, QString(), QStringLiteral("0"));
    QVERIFY(panel->close());

    QStringList expected{QStringLiteral("[QUICK KEY]")};
    for (int i = 0; i < QUICK_PANEL::KeyCount; ++i)
        expected << QStringLiteral("QUICK_TXT%1=").arg(i) << QStringLiteral("QUICK_NR%1=0").arg(i);
    // Splitting on '\n' alone means a line ending in "\r\n" would keep its '\r' and fail the
    // comparison, so the first write is expected to end lines with '\n' only; blank lines are
    // skipped. The expected order is the section header followed by the name and number of each
    // key in index order.
    QCOMPARE(QString::fromUtf8(fileBytes()).split(u'\n', Qt::SkipEmptyParts), expected);
}

void TestQuickPanel::longNameKeepsFullNameAcrossShowings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");

    QTest::newRow("40 characters")
        << "Radio Vierzig Zeichen lang, bis hierher." << "Radio Vierzig Zeichen lan";
    // One character that takes two UTF-16 units, placed where a 25-unit cut would split it.
    const QString beyondPlane = QString::fromUtf8("\xF0\x9F\x93\xBB"); // one character, two units
    QTest::newRow("character outside the BMP at the cut")
        << QString(24, u'A') + beyondPlane + QStringLiteral("BC") << QString(24, u'A') + beyondPlane;
}

void TestQuickPanel::longNameKeepsFullNameAcrossShowings()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    {
        auto panel = openPanel(QStringLiteral("setting"), 815, name);
        // In setting mode a left click on a free key stores the offered station without asking and
        // hides the panel.
        QTest::mouseClick(panel->QUICKTAST(12), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        QCOMPARE(panel->QUICKTAST(12)->text(), caption);
        QCOMPARE(panel->QUICKTAST(12)->toolTip(), name);
    }
    QCOMPARE(storedName(12), name);
    // The reopened panel reads the name back from the file and shows the same caption; its tag is
    // the number 815 passed to set_modus.
    auto reopened = openPanel(QStringLiteral("choice"));
    QCOMPARE(reopened->QUICKTAST(12)->text(), caption);
    QCOMPARE(reopened->QUICKTAST(12)->toolTip(), name);
    QCOMPARE(reopened->QUICKTAST(12)->property("tag").toString(), QStringLiteral("815"));
}

void TestQuickPanel::captionCutAtItsEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shownStart");   // the start of what the key shows
    QTest::addColumn<bool>("cut");

    QTest::newRow("fits") << "R Bremen" << "R Bremen" << false;
    QTest::newRow("too long") << "Rádio Clube do Pará, Belém" << "Rádio Cl" << true;
    QTest::newRow("one long word") << "Rundfunkversorgungsanstalt" << "Rundfunk" << true;
}

// A name too long for its key shows its beginning and an ellipsis, never a
// middle part cut off at both edges; the key keeps its caption and shows
// the whole name as its tooltip.
void TestQuickPanel::captionCutAtItsEnd()
{
    QFETCH(QString, name);
    QFETCH(QString, shownStart);
    QFETCH(bool, cut);
    writeKey(3, name, QStringLiteral("815"));
    QUICK_PANEL panel(m_values, *m_dialogs);
    // Loads the keys straight from the file without showing the panel.
    panel.QUICK_KEY_READ();
    auto *key = qobject_cast<ElidingButton *>(panel.QUICKTAST(3));
    QVERIFY(key);
    // text() keeps the caption cut to CaptionLength; only the painted text is elided.
    QCOMPARE(key->text(), name.left(QUICK_PANEL::CaptionLength));
    QCOMPARE(key->toolTip(), name);
    const QString shown = key->shownText();
    QVERIFY2(shown.startsWith(shownStart), qPrintable(shown));
    // U+2026 is the ellipsis that ends an elided caption.
    QCOMPARE(shown.endsWith(QChar(0x2026)), cut);
    QCOMPARE(shown == key->text(), !cut);
    // The shown text must fit inside the key with a margin of 4 pixels.
    QVERIFY(key->fontMetrics().horizontalAdvance(shown) < key->width() - 4);
}

void TestQuickPanel::legacyFileReadAndWrittenBack()
{
    installLegacyFixture();
    const QString austria = QStringLiteral("Radio Österreich International Kurzwelle");
    const QString overseas = QStringLiteral("Überseedienst");
    const QString longName = QString(254, u'X');
    {
        auto panel = openPanel(QStringLiteral("choice"));
        checkKey(*panel, 0, austria, QStringLiteral("17"));
        checkKey(*panel, 1, QString(), QStringLiteral("=0"));
        checkKey(*panel, 2, overseas, QStringLiteral("12"));
        checkKey(*panel, 3, longName, QStringLiteral("99999999999")); // 300 stored, 254 read
        checkKey(*panel, 4, QStringLiteral("Stimme ; mit Semikolon"), QStringLiteral("abc"));
        for (int i = 5; i < QUICK_PANEL::KeyCount; ++i)
            checkKey(*panel, i, QString(), QStringLiteral("0"));
        QVERIFY(panel->close());
    }

    const QByteArray bytes = fileBytes();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // The Stateless decoder flags any invalid byte, so this checks that the file was written back
    // as valid UTF-8.
    QVERIFY(!utf8.hasError());
    QVERIFY(text.contains(QStringLiteral("QUICK_TXT0=") + austria));
    QVERIFY(text.contains(QStringLiteral("QUICK_TXT2=") + overseas));
    // An entry the panel does not manage must survive its write of the whole file.
    QVERIFY(text.contains(
            QStringLiteral("KEEP=this line and its section must survive every write")));

    // A second read of the written file must give back the same names and tags.
    auto reopened = openPanel(QStringLiteral("choice"));
    checkKey(*reopened, 0, austria, QStringLiteral("17"));
    checkKey(*reopened, 2, overseas, QStringLiteral("12"));
    checkKey(*reopened, 3, longName, QStringLiteral("99999999999"));
}

void TestQuickPanel::handEditedNumbers_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<qint32>("recalled");

    QTest::newRow("letters") << QByteArray("abc") << "abc" << 0;
    QTest::newRow("cleared") << QByteArray("=0") << "=0" << 0;
    QTest::newRow("blanks around") << QByteArray(" 12 ") << "12" << 12;
    QTest::newRow("exponent") << QByteArray("1e3") << "1e3" << 1000;
    QTest::newRow("beyond 32 bits") << QByteArray("99999999999") << "99999999999" << 0;
    QTest::newRow("negative") << QByteArray("-5") << "-5" << -5;
    QTest::newRow("empty") << QByteArray("") << "" << 0;
}

// A key whose number was edited by hand still shows, recalls what its tag
// reads as, and is written back unchanged.
void TestQuickPanel::handEditedNumbers()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, tag);
    QFETCH(qint32, recalled);

    QFile file(iniFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The entry goes in as raw bytes with CRLF line ends, as a hand-edited file could hold them.
    file.write("[QUICK KEY]\r\nQUICK_TXT5=Handarbeit\r\nQUICK_NR5=" + entry + "\r\n");
    file.close();

    m_values.QUICK_CHOICE_NR = 99;
    auto panel = openPanel(QStringLiteral("choice"));
    // Opening the panel resets the recalled number from the leftover 99 to 0.
    QCOMPARE(m_values.QUICK_CHOICE_NR, 0);
    // Blanks around the number are not kept in the tag: " 12 " shows as "12".
    checkKey(*panel, 5, QStringLiteral("Handarbeit"), tag);
    QTest::mouseClick(panel->QUICKTAST(5), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    // In choice mode a click on an occupied key recalls the number its tag reads as, e.g. "1e3"
    // gives 1000 and "99999999999" gives 0, and closes the panel.
    QCOMPARE(m_values.QUICK_CHOICE_NR, recalled);
    // The tag is written back as read, not replaced by the recalled number.
    QCOMPARE(storedTag(5), tag);
}

void TestQuickPanel::addActionColumns()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("offeredName");
    QTest::addColumn<bool>("occupied");
    QTest::addColumn<Dialogs::Answer>("answer");
    // The buttons column is checked only when a message is expected.
    QTest::addColumn<QString>("message");   // empty: no message box
    QTest::addColumn<Dialogs::Buttons>("buttons");
    QTest::addColumn<KeyAfter>("keyAfter");
    QTest::addColumn<bool>("open");
    // The value QUICK_CHOICE_NR must hold after the action.
    QTest::addColumn<qint32>("choice");
}

// Performs the row's action on key TestKey with real mouse events and checks
// what was asked, the key, whether the panel is still open and what the file
// holds once it has closed.
void TestQuickPanel::checkAction(Qt::MouseButton button)
{
    QFETCH(QString, mode);
    QFETCH(QString, offeredName);
    QFETCH(bool, occupied);
    QFETCH(Dialogs::Answer, answer);
    QFETCH(QString, message);
    QFETCH(Dialogs::Buttons, buttons);
    QFETCH(KeyAfter, keyAfter);
    QFETCH(bool, open);
    QFETCH(qint32, choice);

    if (occupied)
        writeKey(TestKey, HeldName, HeldTag);
    // One answer is always queued; when no box appears it stays unused.
    m_dialogs->answers.enqueue(answer);
    auto panel = openPanel(mode, OfferedNumber, offeredName);

    // A right click is a press and a release; the press alone acts.
    QTest::mouseClick(panel->QUICKTAST(TestKey), button);

    // Exactly one message is expected when the row names one, none otherwise.
    QCOMPARE(m_dialogs->shown, message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty())
        QCOMPARE(m_dialogs->shownButtons.value(0), buttons);

    // The starting contents: the held station when occupied, otherwise an empty name with tag "0",
    // as a never-set key has.
    QString name = occupied ? HeldName : QString();
    QString tag = occupied ? HeldTag : QStringLiteral("0");
    if (keyAfter == KeyAfter::Stored) {
        name = offeredName;
        tag = QString::number(OfferedNumber);
    } else if (keyAfter == KeyAfter::Cleared) {
        name.clear();
        tag = QStringLiteral("=0");
    }
    checkKey(*panel, TestKey, name, tag);
    QCOMPARE(panel->isVisible(), open);
    QCOMPARE(m_values.QUICK_CHOICE_NR, choice);

    // Closing saves the keys; a panel the action already closed has saved them then.
    if (open)
        QVERIFY(panel->close());
    QCOMPARE(storedName(TestKey), name);
    QCOMPARE(storedTag(TestKey), tag);
    // The neighbouring key must still read "0", so the action reached only its own key.
    QCOMPARE(storedTag(TestKey + 1), QStringLiteral("0"));
}

void TestQuickPanel::click_data()
{
    addActionColumns();
    // Dialogs::Ok stands in as the answer queued for rows where no box is shown.
    const auto none = Dialogs::Ok;
    const auto yesNo = Dialogs::YesNo;
    const auto keep = KeyAfter::Unchanged;
    const auto store = KeyAfter::Stored;

    QTest::newRow("choice, free: nothing")
        << "choice" << OfferedName << false << none << "" << yesNo << keep << true << 0;
    // A left click in choice mode recalls the held record number 1234 and closes; on a free key it
    // does nothing and the panel stays open.
    QTest::newRow("choice, occupied: recalls")
        << "choice" << OfferedName << true << none << "" << yesNo << keep << false << 1234;
    QTest::newRow("setting, free: stores")
        << "setting" << OfferedName << false << none << "" << yesNo << store << false << 0;
    QTest::newRow("setting, occupied, yes: overwrites")
        << "setting" << OfferedName << true << Dialogs::Yes << Overwrite << yesNo << store
        << false << 0;
    QTest::newRow("setting, occupied, no: stays")
        << "setting" << OfferedName << true << Dialogs::No << Overwrite << yesNo << keep
        << true << 0;
    // "Setting" with a capital letter is no known mode, so nothing happens.
    QTest::newRow("other mode, free")
        << "Setting" << OfferedName << false << none << "" << yesNo << keep << true << 0;
    QTest::newRow("other mode, occupied")
        << "" << OfferedName << true << none << "" << yesNo << keep << true << 0;
}

void TestQuickPanel::click()
{
    checkAction(Qt::LeftButton);
}

void TestQuickPanel::rightPress_data()
{
    addActionColumns();
    const auto none = Dialogs::Ok;
    const auto three = Dialogs::YesNoCancel;
    const auto keep = KeyAfter::Unchanged;
    const auto store = KeyAfter::Stored;
    const auto clear = KeyAfter::Cleared;

    QTest::newRow("choice, free: stores current station")
        << "choice" << OfferedName << false << none << "" << three << store << false << 0;
    // A right click that would store a station without a name, or with one made only of blanks,
    // shows a notice with one button and leaves the key free.
    QTest::newRow("choice, free, station without name")
        << "choice" << "" << false << none << NoName << Dialogs::OkOnly << keep << true << 0;
    QTest::newRow("choice, free, name of blanks")
        << "choice" << "   " << false << none << NoName << Dialogs::OkOnly << keep << true << 0;
    QTest::newRow("choice, occupied, yes: overwrites")
        << "choice" << OfferedName << true << Dialogs::Yes << OverwriteOrClear << three << store
        << false << 0;
    // After Yes the overwrite goes ahead even for a blank name; the name is checked only when the
    // key is free.
    QTest::newRow("choice, occupied, yes: no name check")
        << "choice" << " " << true << Dialogs::Yes << OverwriteOrClear << three << store
        << false << 0;
    // In choice mode No clears the key to "=0" and closes the panel, while Cancel leaves
    // everything as it was.
    QTest::newRow("choice, occupied, no: clears and closes")
        << "choice" << OfferedName << true << Dialogs::No << OverwriteOrClear << three << clear
        << false << 0;
    QTest::newRow("choice, occupied, cancel: stays")
        << "choice" << OfferedName << true << Dialogs::Cancel << OverwriteOrClear << three
        << keep << true << 0;
    QTest::newRow("setting, free: nothing")
        << "setting" << OfferedName << false << none << "" << three << keep << true << 0;
    // In setting mode a right click on an occupied key asks whether to remove it; Yes clears it
    // but keeps the panel open, unlike clearing in choice mode.
    QTest::newRow("setting, occupied, yes: clears and stays")
        << "setting" << OfferedName << true << Dialogs::Yes << ClearFromList << Dialogs::YesNo
        << clear << true << 0;
    QTest::newRow("setting, occupied, no: stays")
        << "setting" << OfferedName << true << Dialogs::No << ClearFromList << Dialogs::YesNo
        << keep << true << 0;
    QTest::newRow("other mode, occupied")
        << "other" << OfferedName << true << none << "" << three << keep << true << 0;
}

void TestQuickPanel::rightPress()
{
    checkAction(Qt::RightButton);
}

void TestQuickPanel::keyboardActivation_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // Space, Return and keypad Enter on the focused key each act as a left click: the held number
    // is recalled and the panel closes.
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void TestQuickPanel::keyboardActivation()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    writeKey(TestKey, HeldName, HeldTag);
    auto panel = openPanel(QStringLiteral("choice"));
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
    panel->QUICKTAST(TestKey)->setFocus();
    QTest::keyClick(panel->QUICKTAST(TestKey), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(!panel->isVisible());
    QCOMPARE(m_values.QUICK_CHOICE_NR, 1234);
}

void TestQuickPanel::clearsInARowKeepPanelOpen()
{
    const int keys[] = {3, 10, 62};
    for (int i : keys)
        writeKey(i, QStringLiteral("Station %1").arg(i), QString::number(100 + i));
    auto panel = openPanel(QStringLiteral("setting"));
    // Each clear asks once, so one Yes is queued per key.
    for (int i : keys) {
        m_dialogs->answers.enqueue(Dialogs::Yes);
        QTest::mouseClick(panel->QUICKTAST(i), Qt::RightButton);
        QVERIFY(panel->isVisible());
        checkKey(*panel, i, QString(), QStringLiteral("=0"));
    }
    // QStringList(3, ClearFromList) is the question repeated three times, once per key.
    QCOMPARE(m_dialogs->shown, QStringList(3, ClearFromList));
    QVERIFY(panel->close());
    for (int i : keys) {
        QCOMPARE(storedName(i), QString());
        QCOMPARE(storedTag(i), QStringLiteral("=0"));
    }
}

void TestQuickPanel::unloadsOnceOnEveryClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close box") << "close";
    QTest::newRow("escape") << "escape";
    QTest::newRow("reject") << "reject";
    QTest::newRow("done") << "done";
    QTest::newRow("destroyed while shown") << "destroy";
}

// Each way of closing saves the keys, and nothing saves them a second time:
// a change made to the file after the close survives the panel.
void TestQuickPanel::unloadsOnceOnEveryClose()
{
    QFETCH(QString, how);
    writeKey(0, HeldName, HeldTag);
    auto panel = openPanel(QStringLiteral("setting"));
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
    m_dialogs->answers.enqueue(Dialogs::Yes);
    // Calls the press handler directly with the right button, which clears the held key after the
    // queued Yes.
    panel->QUICKTAST_MouseDown(0, Qt::RightButton);
    QVERIFY(panel->isVisible());
    // The clear has not reached the file while the panel is open.
    QCOMPARE(storedTag(0), HeldTag);

    if (how == u"close")
        QVERIFY(panel->close());
    else if (how == u"escape")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else if (how == u"reject")
        panel->reject();
    else if (how == u"done")
        panel->done(7);
    else
        panel.reset();

    if (panel)
        QVERIFY(!panel->isVisible());
    QCOMPARE(storedTag(0), QStringLiteral("=0"));
    // A change made after the close; a second save by the panel would overwrite it with "=0".
    INI_WRITE(Section, QStringLiteral("QUICK_NR0"), QStringLiteral("555"), iniFile());
    // Closing a panel that is already hidden, and then destroying it, must not save again.
    if (panel)
        panel->close();
    panel.reset();
    QCOMPARE(storedTag(0), QStringLiteral("555"));
}

void TestQuickPanel::chooseFromMainWindow_data()
{
    QTest::addColumn<QString>("stationTag");
    QTest::addColumn<QString>("stationName");
    QTest::addColumn<QString>("action");
    QTest::addColumn<qint32>("result");
    QTest::addColumn<QString>("key20Name");
    QTest::addColumn<QString>("key20Tag");

    QTest::newRow("recall an occupied key")
        << "" << "" << "click 9" << 1234 << "" << "0";
    // Closing without choosing gives 0, which also replaces the leftover 99 in QUICK_CHOICE_NR.
    QTest::newRow("close box recalls nothing")
        << "88" << "Aktuell" << "close" << 0 << "" << "0";
    // A right click on the free key 20 stores the current station; its tag " 17 " is stored as
    // "17", and an empty tag is stored as "0".
    QTest::newRow("current station stored")
        << " 17 " << "Aktuell" << "right 20" << 0 << "Aktuell" << "17";
    QTest::newRow("station without record number")
        << "" << "Aktuell" << "right 20" << 0 << "Aktuell" << "0";
}

// The main window's side: the panel runs modally and the result decides
// whether the main window recalls a station.
void TestQuickPanel::chooseFromMainWindow()
{
    QFETCH(QString, stationTag);
    QFETCH(QString, stationName);
    QFETCH(QString, action);
    QFETCH(qint32, result);
    QFETCH(QString, key20Name);
    QFETCH(QString, key20Tag);

    writeKey(TestKey, HeldName, HeldTag);
    m_values.QUICK_CHOICE_NR = 99; // left over from an earlier showing

    // chooseQuickKey runs the panel modally and does not return until it closes, so the action is
    // queued on the event loop and requeues itself until the active modal widget is the panel.
    std::function<void()> act = [&] {
        auto *panel = qobject_cast<QUICK_PANEL *>(QApplication::activeModalWidget());
        if (!panel) {
            QTimer::singleShot(0, act);
            return;
        }
        const QStringList words = action.split(u' ');
        if (words.at(0) == u"click")
            QTest::mouseClick(panel->QUICKTAST(words.at(1).toInt()), Qt::LeftButton);
        else if (words.at(0) == u"right")
            QTest::mouseClick(panel->QUICKTAST(words.at(1).toInt()), Qt::RightButton);
        // Closing a panel the action left open ends the modal run, so chooseQuickKey can return.
        if (panel->isVisible())
            panel->close();
    };
    QTimer::singleShot(0, act);

    QWidget mainWindow;
    QCOMPARE(chooseQuickKey(m_values, *m_dialogs, &mainWindow, stationTag, stationName), result);
    QCOMPARE(m_values.QUICK_CHOICE_NR, result);
    // None of the rows may raise a message box.
    QVERIFY(m_dialogs->shown.isEmpty());
    QCOMPARE(storedName(20), key20Name);
    QCOMPARE(storedTag(20), key20Tag);
    QCOMPARE(storedTag(TestKey), HeldTag);
}

// The three-line question reaches the real message box with its carriage
// returns, and the box shows it on three lines.
void TestQuickPanel::threeLineQuestionInRealBox()
{
    writeKey(TestKey, HeldName, HeldTag);
    QtDialogs dialogs;
    QUICK_PANEL panel(m_values, dialogs);
    panel.set_modus(QStringLiteral("choice"), OfferedNumber, OfferedName);
    panel.show();

    QString text;
    int lines = 0;
    // The real message box blocks inside the mouse click, so its handling is queued beforehand and
    // retries until a QMessageBox is the active modal widget.
    std::function<void()> answer = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(0, answer);
            return;
        }
        text = box->text();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            lines = label->sizeHint().height() / label->fontMetrics().lineSpacing();
        // Cancel keeps the key and the panel as they were.
        box->button(QMessageBox::Cancel)->click();
    };
    QTimer::singleShot(0, answer);
    QTest::mouseClick(panel.QUICKTAST(TestKey), Qt::RightButton);

    QCOMPARE(text, OverwriteOrClear);
    QCOMPARE(lines, 3);
    QVERIFY(panel.isVisible());
    checkKey(panel, TestKey, HeldName, HeldTag);
    panel.close();
}

QTEST_MAIN(TestQuickPanel)
#include "tst_quickpanel.moc"
