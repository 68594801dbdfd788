// Every control of the four windows, as the operator knows them: object
// name, kind, caption or design-time text exactly, position and size in
// twips (relative to the control's container) where they are fixed, the
// font where it is fixed, and the tab order where it is fixed. Each table
// runs against the real window, created as the program creates it.

#include "app/artwork.h"
#include "app/marend_frm.h"
#include "app/velmcode.h"
#include "link/serialport.h"
#include "options/frmoptions.h"
#include "quickkeys/quick_panel.h"
#include "stations/rec_tab.h"
#include "stations/stationstore.h"
#include "tests/support/portmapping.h"
#include "ui/dialogs.h"
#include "ui/looks.h"
#include "ui/twips.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A caption wider in the program's type than the layout's room grows: to
// the left when it ends where its box begins, to the right when it is a
// unit behind its field.
enum Grows { Fixed, Left, Right };

// A font as given: family, point size and weight; empty: not fixed.
struct Font
{
    QString family;
    double points = 0;
    bool bold = false;
};

} // namespace

Q_DECLARE_METATYPE(Font)

class ControlInventoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void mainWindow_data();
    void mainWindow();
    void optionsDialog_data();
    void optionsDialog();
    void searchWindow_data();
    void searchWindow();
    void quickKeyPanel_data();
    void quickKeyPanel();
    void captionsNotCut();
    void newControlsStandClear_data();
    void newControlsStandClear();
    void accessibleNames_data();
    void accessibleNames();
    void disabledCaptionsReadable();

private:
    static void addColumns();
    static void row(const char *name, const char *kind, const QString &text, QRect twipsRect = QRect(),
                    const Font &font = Font(), Grows grows = Fixed);
    void checkControl(QWidget *window);

    QTemporaryDir m_dir;
    VelmCode m_values;
    ScriptedDialogs m_dialogs;
};

void ControlInventoryTest::initTestCase()
{
    // The program's own type, check marks and palette, as its start sets them.
    looks::applyProgramLook(*qApp, artwork::faceColor());

    testsupport::isolateUserStore();
    testsupport::clearUserStore();
    QVERIFY(m_dir.isValid());
    m_values.INI_FILE = m_dir.filePath(QStringLiteral("VELM.INI"));
    m_values.MDB_FILE = m_dir.filePath(QStringLiteral("VELM.MDB"));
}

void ControlInventoryTest::addColumns()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");   // the Qt class the control is (or derives from)
    QTest::addColumn<QString>("text");   // caption, or a text box's text
    QTest::addColumn<QRect>("rect");     // twips; null: not fixed; empty size: position only
    QTest::addColumn<Font>("font");
    // A caption that grows (Grows) keeps the edge it grows away from, its
    // top and its height, and is at least as wide as given.
    QTest::addColumn<int>("grows");
}

void ControlInventoryTest::row(const char *name, const char *kind, const QString &text, QRect rect,
                               const Font &font, Grows grows)
{
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << text << rect
                        << font << int(grows);
}

// Checks the current row's control inside window.
void ControlInventoryTest::checkControl(QWidget *window)
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QRect, rect);
    QFETCH(Font, font);
    QFETCH(int, grows);

    QObject *object = window->findChild<QObject *>(name);
    QVERIFY2(object, qPrintable(name));
    QVERIFY2(object->inherits(kind.toLatin1().constData()),
             qPrintable(QStringLiteral("%1 is a %2").arg(name, QLatin1String(object->metaObject()->className()))));
    auto *control = qobject_cast<QWidget *>(object);
    if (!control)
        return;   // an invisible control without a place of its own

    if (auto *button = qobject_cast<QAbstractButton *>(control))
        QCOMPARE(button->text(), text);
    else if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), text);
    else if (auto *box = qobject_cast<QLineEdit *>(control))
        QCOMPARE(box->text(), text);
    else if (auto *combo = qobject_cast<QComboBox *>(control))
        QCOMPARE(combo->currentText(), text);
    else
        QVERIFY2(text.isEmpty(), "a control without text");

    if (!rect.isNull()) {
        const QRect given = twipsRect(rect.x(), rect.y(), rect.width(), rect.height());
        if (rect.size().isEmpty()) {
            QCOMPARE(control->pos(), given.topLeft());
        } else if (grows == Left) {
            QCOMPARE(control->geometry().right(), given.right());
            QCOMPARE(control->y(), given.y());
            QCOMPARE(control->height(), given.height());
            QVERIFY(control->x() <= given.x());
        } else if (grows == Right) {
            QCOMPARE(control->pos(), given.topLeft());
            QCOMPARE(control->height(), given.height());
            QVERIFY(control->width() >= given.width());
        } else {
            QCOMPARE(control->geometry(), given);
        }
    }
    if (!font.family.isEmpty()) {
        QCOMPARE(control->font().family(), font.family);
        QCOMPARE(control->font().pointSizeF(), font.points);
        QCOMPARE(control->font().bold(), font.bold);
    }
}

// --- Main window -------------------------------------------------------------

void ControlInventoryTest::mainWindow_data()
{
    addColumns();
    row("MSComm1", "SerialPort", QString());
    row("StatusBar1", "StatusBar", QString());
    row("pic_com_0", "QLabel", QString(), QRect(8820, 2340, 615, 525));
    row("pic_com_1", "QLabel", QString(), QRect(8850, 2970, 615, 525));
    row("EXIT_BUTTON", "QPushButton", "EXIT", QRect(4470, 30, 1665, 435));
    row("CMD_Einstellungen", "QPushButton", "&Einstellungen", QRect(5070, 3210, 1095, 375));
    row("Database", "QPushButton", "&Database", QRect(3210, 510, 1185, 435));
    row("Command_save_P", "QPushButton", "&Update station", QRect(4470, 510, 1665, 435));
    row("Command_saveas_P", "QPushButton", "S&ave station as ..", QRect(4470, 990, 1665, 435));
    row("QUICK_BUTTON", "QPushButton", "&Quick key", QRect(3210, 990, 1185, 435));
    row("LOG_BUTTON", "QPushButton", "&Log", QRect(2100, 870, 705, 300));
    row("STATION", "QLabel", QString(), QRect(90, 3270, 4935, 285));
    row("Picture2", "QWidget", QString(), QRect(2100, 1200, 705, 285));
    row("FRQDISP", "QLineEdit", QString(), QRect(150, 330, 2655, 495), {"Courier New", 21.75, true});
    row("UpDown1", "UpDown", QString());
    row("Picture1", "QLabel", QString(), QRect(150, 1140, 1875, 1815));
    // The mode list, under the display's right end; shown only with a
    // receiver that sets modes.
    row("CMB_MODE", "QComboBox", QString(), QRect(2070, 930, 1005, 255));
    row("FRQ_STEP", "QLineEdit", "100", QRect(2070, 2790, 615, 285));
    row("UpDown3", "UpDown", QString());
    row("FRQSTEPDEFAULT_0", "QRadioButton", "9 KHz", QRect(2070, 1530, 855, 255));
    row("FRQSTEPDEFAULT_1", "QRadioButton", "1 KHz", QRect(2070, 1800, 855, 255));
    row("FRQSTEPDEFAULT_2", "QRadioButton", "100 Hz", QRect(2070, 2070, 855, 255));
    row("FRQSTEPDEFAULT_3", "QRadioButton", "10 Hz", QRect(2070, 2340, 855, 255));
    row("MANUAL_BUTTON", "QPushButton", "RESET", QRect(3210, 30, 1185, 435));
    row("Picture8", "QWidget", QString(), QRect(3120, 1470, 3015, 1695));
    row("Label16", "QLabel", "SCAN", QRect(2370, 30, 525, 195));
    row("Label8", "QLabel", "from", QRect(0, 90, 405, 225));
    row("Label9", "QLabel", "to", QRect(0, 420, 405, 225));
    row("Label10", "QLabel", "Step", QRect(60, 720, 405, 225));
    row("Label11", "QLabel", "Dwell", QRect(60, 1080, 405, 225));
    row("Label12", "QLabel", "[KHz]", QRect(1650, 90, 390, 195), Font(), Right);
    row("Label13", "QLabel", "[KHz]", QRect(1650, 420, 390, 195), Font(), Right);
    row("Label14", "QLabel", "[Hz]", QRect(1380, 750, 285, 195), Font(), Right);
    row("Label15", "QLabel", "[msec]", QRect(1380, 1110, 465, 195), Font(), Right);
    row("FRQ_FROM", "QLineEdit", "10", QRect(450, 30, 915, 315));
    row("FRQ_TO", "QLineEdit", "30000", QRect(450, 360, 915, 315));
    row("SCAN_STEP", "QLineEdit", "1000", QRect(510, 690, 585, 315));
    row("SCAN_DWELL", "QLineEdit", "1000", QRect(510, 1020, 585, 315));
    row("UpDown5", "UpDown", QString());
    row("UpDown6", "UpDown", QString());
    row("UpDown7", "UpDown", QString());
    row("UpDown8", "UpDown", QString());
    row("SCAN_START", "QPushButton", "Start scan", QRect(1950, 900, 975, 315));
    row("SCAN_STOP", "QPushButton", "Stop scan", QRect(1950, 1230, 975, 345));
    row("SCAN_SUSPEND", "QPushButton", "Pause", QRect(2130, 540, 795, 345));
    row("CHK_LOOP", "QCheckBox", "Loop", QRect(2220, 270, 675, 195));
    row("CHK_PRESELECTOR", "QCheckBox", "Preselector Control", QRect(90, 3600, 1635, 225), Font(), Right);
    row("LBL_PRESELECTOR_STATUS", "QLabel", QString(), QRect(1800, 3600, 4365, 195));
    // The window's own rows under the preselector: the signal stop, and the
    // line of what is on the air above the status bar.
    row("CHK_SIGNAL_STOP", "QCheckBox", "Signal stop", QRect(90, 3885, 1020, 240), Font(), Right);
    row("SCAN_SIGNAL_LEVEL", "QComboBox", "S9", QRect(1290, 3855, 840, 300));
    row("LBL_ONAIR", "QLabel", QString(), QRect(90, 4200, 6015, 255));
}

void ControlInventoryTest::mainWindow()
{
    MAREND_FRM window(m_values, m_dialogs);
    QCOMPARE(window.windowTitle(), QStringLiteral("MAREND V7712"));
    QCOMPARE(window.size(), QSize(twips(6195), twips(4365 + 135 + 285)));
    checkControl(&window);
}

// --- Options dialog ------------------------------------------------------------

void ControlInventoryTest::optionsDialog_data()
{
    addColumns();
    const Font arial{QStringLiteral("Arial"), 8.25, false};
    row("pic_com_param", "QWidget", QString(), QRect(30, 0, 2805, 1275));
    row("Label1", "QLabel", "COM Nummer", QRect(90, 150, 990, 195), Font(), Left);
    row("COMNR", "QLineEdit", QString(), QRect(1170, 60, 1485, 345));
    row("Label2", "QLabel", "Parameter", QRect(360, 510, 720, 195), Font(), Left);
    row("Settings", "QLineEdit", QString(), QRect(1170, 450, 1485, 345));
    row("Label3", "QLabel", "Timeout", QRect(510, 900, 570, 195), Font(), Left);
    row("TIMEOUT", "QLineEdit", QString(), QRect(1170, 840, 1485, 345));
    row("Picture1", "QWidget", QString(), QRect(30, 1290, 2805, 975));
    row("Label4", "QLabel", "Verbindungsart", QRect(90, 30, 1395, 225), arial);
    row("opt_verbindungs_art_0", "QRadioButton", "Eigene COM-Schnittstelle", QRect(150, 300, 2355, 315), arial);
    row("opt_verbindungs_art_1", "QRadioButton", "OLE-COM Umschalter", QRect(150, 600, 2385, 315), arial);
    row("Picture2", "QWidget", QString(), QRect(30, 2280, 2805, 1185));
    row("CHK_EditEnable", "QCheckBox", "Editieren mit Doppelclick erlauben", QRect(0, 0, 2805, 225));
    row("opt_presel_0", "QRadioButton", "Empfänger steuert Preselector A", QRect(0, 270, 2775, 285), arial);
    row("opt_presel_1", "QRadioButton", "Empfänger steuert Preselector B", QRect(0, 555, 2775, 285), arial);
    row("opt_presel_2", "QRadioButton", "Keine Preselector Steuerung", QRect(0, 840, 2775, 285), arial);
    row("cmdOK", "QPushButton", "&OK", QRect(2910, 45, 1095, 375));
    row("cmdCancel", "QPushButton", "&Abbrechen", QRect(2910, 480, 1095, 375));
    // The receiver, below the original layout.
    row("pic_receiver", "QWidget", QString(), QRect(30, 3510, 3975, 780));
    row("Label5", "QLabel", "Empfänger", QRect(90, 90, 990, 195), Font(), Left);
    row("RECEIVER", "QComboBox", "Built-in receiver (0)", QRect(1170, 30, 2745, 345));
    row("Label6", "QLabel", "Pfad", QRect(90, 480, 990, 195), Font(), Left);
    row("RIG_PATH", "QLineEdit", QString(), QRect(1170, 420, 2745, 345));
    row("pic_audio", "QWidget", QString(), QRect(30, 4290, 3975, 390));
    row("Label7", "QLabel", "Audio", QRect(90, 60, 990, 195), Font(), Left);
    row("AUDIO_INPUT", "QComboBox", "None", QRect(1170, 0, 2745, 345));
}

void ControlInventoryTest::optionsDialog()
{
    SerialPort port;
    frmOptions dialog(port, [] {});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Optionen"));
    // Taller by the receiver box; as wide as before.
    QCOMPARE(dialog.size(), QSize(twips(4035), twips(3510 + 780 + 390)));
    checkControl(&dialog);
}

// --- Search window -------------------------------------------------------------

void ControlInventoryTest::searchWindow_data()
{
    addColumns();
    row("DBGrid1", "QTableView", QString(), QRect(90, 30, 5055, 3585));
    row("Command_setthisstation", "QPushButton", "&Diese Station einstellen", QRect(5190, 30, 1365, 525));
    row("Command6", "QPushButton", "&Quick key", QRect(6600, 30, 1365, 525));
    row("Command_cancel", "QPushButton", "&Zurück", QRect(5190, 600, 1365, 525));
    row("Command_DELETE", "QPushButton", "&Löschen", QRect(6600, 600, 1365, 525));
    row("SCAN_LOOK", "QCheckBox", "Click && &Tune", QRect(5190, 1200, 0, 0));
    row("Picture1", "QWidget", QString(), QRect(5160, 2010, 3525, 1575));
    row("Label5", "QLabel", "Station suchen");
    row("Command1", "QPushButton", "S&uchen");
    row("Label1", "QLabel", "FRQ1");
    row("FRQ1", "QLineEdit", QString());
    row("UpDown1", "UpDown", QString());
    row("Label2", "QLabel", "FRQ2");
    row("FRQ2", "QLineEdit", QString());
    row("UpDown2", "UpDown", QString());
    row("Label3", "QLabel", "Land");
    row("COUNTRY", "QComboBox", QString());
    row("Label4", "QLabel", "Mode");
    row("MODE", "QComboBox", QString());
    row("PRZED", "QCheckBox", "...");
    row("SE_NAME", "QLineEdit", QString());
    row("PO", "QCheckBox", "....");
    // Below the old window: the on-air box and the station's schedule.
    row("CHK_ONAIR", "QCheckBox", "Jetzt auf Sendung", QRect(5190, 3690, 3495, 285));
    row("SCHEDULE", "ScheduleView", QString(), QRect(90, 3690, 5055, 1455));
}

void ControlInventoryTest::searchWindow()
{
    StationStore store;
    QVERIFY(store.open(m_values.MDB_FILE));
    REC_TAB window(m_values, m_dialogs, store);
    QCOMPARE(window.windowTitle(), QStringLiteral("Database"));
    QCOMPARE(window.size(), QSize(twips(8730), twips(3645 + 1530)));
    checkControl(&window);
}

// --- Quick key panel -------------------------------------------------------------

void ControlInventoryTest::quickKeyPanel_data()
{
    addColumns();
    QTest::addColumn<int>("tabIndex");   // place in the tab order; -1: not fixed
    QTest::newRow("Picture_quick") << "Picture_quick" << "QWidget" << QString()
                                   << QRect(0, 0, 7845, 3585) << Font() << int(Fixed) << -1;
    for (int i = 0; i < 63; ++i) {
        const QString name = QStringLiteral("QUICKTAST_%1").arg(i);
        QTest::newRow(qPrintable(name)) << name << "QPushButton" << QString()
                                        << QRect(1110 * (i % 7), 390 * (i / 7), 1125, 405) << Font() << int(Fixed)
                                        << i;
    }
}

void ControlInventoryTest::quickKeyPanel()
{
    QFETCH(QString, name);
    QFETCH(int, tabIndex);

    QUICK_PANEL panel(m_values, m_dialogs);
    QCOMPARE(panel.windowTitle(), QStringLiteral("QUICK KEY"));
    QCOMPARE(panel.size(), QSize(twips(7860), twips(3600)));
    QCOMPARE(panel.geometry().topLeft(), twipsRect(1395, 3075, 0, 0).topLeft());
    checkControl(&panel);

    auto *control = panel.findChild<QWidget *>(name);
    if (tabIndex >= 0) {
        // The keys use the dialog font of the system, and Tab goes from
        // key to key in the order of their index.
        QVERIFY(!control->testAttribute(Qt::WA_SetFont));
        QList<QWidget *> keys;
        QWidget *w = panel.findChild<QWidget *>(QStringLiteral("QUICKTAST_0"));
        for (int guard = 0; guard < 1000 && keys.size() < 63; ++guard, w = w->nextInFocusChain()) {
            if (w->objectName().startsWith(QLatin1String("QUICKTAST_")) && !keys.contains(w))
                keys << w;
        }
        QCOMPARE(keys.value(tabIndex), control);
    }
}

// --- Captions ----------------------------------------------------------------

// Every caption of a label, check box and option button is shown whole in
// the program's type.
void ControlInventoryTest::captionsNotCut()
{
    MAREND_FRM main(m_values, m_dialogs);
    SerialPort port;
    frmOptions options(port, [] {});
    StationStore store;
    QVERIFY(store.open(m_values.MDB_FILE));
    REC_TAB search(m_values, m_dialogs, store);
    QStringList cut;
    for (QWidget *window : {static_cast<QWidget *>(&main), static_cast<QWidget *>(&options),
                            static_cast<QWidget *>(&search)}) {
        const QList<QWidget *> controls = window->findChildren<QWidget *>();
        for (QWidget *control : controls) {
            auto *label = qobject_cast<QLabel *>(control);
            auto *box = qobject_cast<QAbstractButton *>(control);
            int needed = 0, room = 0;
            if (label && !label->text().isEmpty() && label->pixmap().isNull()) {
                needed = label->fontMetrics().horizontalAdvance(label->text());
                room = label->contentsRect().width();
            } else if ((control->inherits("QCheckBox") || control->inherits("QRadioButton")) && !box->text().isEmpty()) {
                needed = control->sizeHint().width();
                room = control->width();
            }
            if (needed > room) {
                cut << QStringLiteral("%1.%2 (%3 of %4 pixels)")
                           .arg(window->objectName(), control->objectName()).arg(room).arg(needed);
            }
        }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
}

// --- Overlaps ------------------------------------------------------------------

// The controls this program has beyond the old windows stand clear of every
// other control (also of those shown only at times, such as "Stop scan")
// and of the painted tuning panel, frames included, in the program's type.
void ControlInventoryTest::newControlsStandClear_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    for (const char *name : {"CHK_SIGNAL_STOP", "SCAN_SIGNAL_LEVEL", "LBL_ONAIR"})
        QTest::addRow("main %s", name) << "main" << name;
    for (const char *name : {"pic_receiver", "Label5", "RECEIVER", "Label6", "RIG_PATH"})
        QTest::addRow("options %s", name) << "options" << name;
}

void ControlInventoryTest::newControlsStandClear()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    MAREND_FRM main(m_values, m_dialogs);
    SerialPort port;
    frmOptions options(port, [] {});
    QWidget *top = window == QLatin1String("main") ? static_cast<QWidget *>(&main) : &options;
    auto *subject = top->findChild<QWidget *>(control);
    QVERIFY(subject);
    const QRect place(subject->mapTo(top, QPoint(0, 0)), subject->size());
    QVERIFY2(top->rect().contains(place), "outside its window");

    // Every other control of the window with a name: the background
    // picture, containers and the controls in them. A container of the
    // control, or a part of it, is no other control; popups are windows of
    // their own.
    QStringList overlapped;
    for (QWidget *other : top->findChildren<QWidget *>()) {
        if (other == subject || other->objectName().isEmpty() || other->window() != top
            || other->isAncestorOf(subject) || subject->isAncestorOf(other))
            continue;
        const QRect otherPlace(other->mapTo(top, QPoint(0, 0)), other->size());
        if (otherPlace.intersects(place) && top->rect().intersects(otherPlace))
            overlapped << QStringLiteral("%1 (%2,%3 %4x%5)")
                              .arg(other->objectName())
                              .arg(otherPlace.x())
                              .arg(otherPlace.y())
                              .arg(otherPlace.width())
                              .arg(otherPlace.height());
    }
    QVERIFY2(overlapped.isEmpty(),
             qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 overlaps %6")
                            .arg(control)
                            .arg(place.x())
                            .arg(place.y())
                            .arg(place.width())
                            .arg(place.height())
                            .arg(overlapped.join(QStringLiteral(", ")))));
}

// --- Accessibility -------------------------------------------------------------

void ControlInventoryTest::accessibleNames_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    QTest::newRow("from") << "main" << "FRQ_FROM" << "from" << "[KHz]";
    QTest::newRow("to") << "main" << "FRQ_TO" << "to" << "[KHz]";
    QTest::newRow("step") << "main" << "SCAN_STEP" << "Step" << "[Hz]";
    QTest::newRow("dwell") << "main" << "SCAN_DWELL" << "Dwell" << "[msec]";
    QTest::newRow("frq1") << "search" << "FRQ1" << "FRQ1" << "";
    QTest::newRow("frq2") << "search" << "FRQ2" << "FRQ2" << "";
    // A combo box is named by its text here; its edit field by its caption.
    QTest::newRow("country") << "search" << "COUNTRY" << "Land" << "";
    QTest::newRow("mode") << "search" << "MODE" << "Mode" << "";
    QTest::newRow("name") << "search" << "SE_NAME" << "Station name" << "";
    QTest::newRow("mode list") << "main" << "CMB_MODE" << "Mode" << "Mode of the receiver";
}

// What a screen reader says for each field: the caption beside it.
void ControlInventoryTest::accessibleNames()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, description);

    StationStore store;
    QVERIFY(store.open(m_values.MDB_FILE));
    std::unique_ptr<QWidget> shown;
    if (window == QLatin1String("main"))
        shown = std::make_unique<MAREND_FRM>(m_values, m_dialogs);
    else
        shown = std::make_unique<REC_TAB>(m_values, m_dialogs, store);
    QWidget *field = shown->findChild<QWidget *>(control);
    QVERIFY(field);
    if (auto *box = qobject_cast<QComboBox *>(field); box && box->isEditable()) {
        box->setEditText(QStringLiteral("Germany"));
        field = box->lineEdit();
    }
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->text(QAccessible::Description), description);
}

// While a scan runs the step presets are locked; their captions stay
// readable on the grey of the main window's picture and on the window
// itself, and still look locked.
void ControlInventoryTest::disabledCaptionsReadable()
{
    MAREND_FRM window(m_values, m_dialogs);
    for (int i = 0; i < 4; ++i) {
        auto *preset = window.findChild<QWidget *>(QStringLiteral("FRQSTEPDEFAULT_%1").arg(i));
        QVERIFY(preset);
        preset->setEnabled(false);
        const QPalette palette = preset->palette();
        const QColor caption = palette.color(QPalette::Disabled, QPalette::WindowText);
        QVERIFY2(looks::contrastRatio(caption, artwork::faceColor()) >= 3.0, qPrintable(caption.name()));
        QVERIFY2(looks::contrastRatio(caption, palette.color(QPalette::Disabled, QPalette::Window)) >= 3.0,
                 qPrintable(caption.name()));
        QVERIFY(caption != palette.color(QPalette::Active, QPalette::WindowText));
    }
}

QTEST_MAIN(ControlInventoryTest)
#include "tst_controlinventory.moc"
