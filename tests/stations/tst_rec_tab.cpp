#include "stations/rec_tab.h"

#include "app/inifile.h"
#include "app/velmcode.h"
#include "quickkeys/quick_panel.h"
#include "stations/stationresultmodel.h"
#include "stations/stationstore.h"
#include "ui/dialogs.h"
#include "ui/twips.h"
#include "ui/updown.h"

#include "sqlfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlRecord>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

Q_DECLARE_METATYPE(Dialogs::Answer)

// Stands in for the main window: the search window reaches it only by the
// name of its invokable set_station, and every call is recorded.
class CallingForm : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void set_station(const QString &recnumber) { calls << recnumber; }
    QStringList calls;
};

namespace {

const QString Section = QStringLiteral("SEARCH DB");

struct Station
{
    const char *name;      // nullptr: NULL
    double frequency;      // < 0: NULL
    const char *country;   // nullptr: NULL
    const char *mode;
};

// Record numbers are the positions here, from 1. Every row is an edge of
// the search: case, quotes, "%", "_" and "*" in names, non-ASCII letters,
// a fractional frequency, a row without a name and one without a frequency.
const Station Stations[] = {
    {"Radio Bremen", 936, "Germany", "AM"},              // 1
    {"Deutsche Welle", 6075, "Germany", "USB"},          // 2
    {"Radio Prague", 5930, "Czechia", "AM"},             // 3
    {"BBC World", 648, "UK", "AM"},                      // 4
    {"radio noord", 1008.5, "Netherlands", "AM"},        // 5
    {"Wetterdienst", 7880, "Germany", "USB"},            // 6
    {"O'Brien Radio", 555, "Ireland", "AM"},             // 7
    {"100% Hits", 605, "Germany", "FM"},                 // 8
    {"Radio_1", 1500, "Germany", "AM"},                  // 9
    {"RadioX1", 1510, "Germany", "AM"},                  // 10
    {"Rock*Star", 702, "UK", "AM"},                      // 11
    {"Rock Star", 703, "UK", "AM"},                      // 12
    {"Öko Radio", 6000, "Österreich", "USB"},            // 13
    {"Côte d'Ivoire Info", 4960, "Côte d'Ivoire", "AM"}, // 14
    {nullptr, 0, nullptr, "CW"},                         // 15
    {"Ohne Frequenz", -1, "Germany", "AM"},              // 16
};
constexpr int StationCount = int(std::size(Stations));

// Everything a search with no conditions but FREQUENCY>=0 finds.
QStringList everyNameWithFrequency()
{
    QStringList names;
    for (const Station &s : Stations) {
        if (s.frequency >= 0)
            names << QString::fromUtf8(s.name ? s.name : "");
    }
    names.sort();
    return names;
}

struct Criteria
{
    QString frq1 = QStringLiteral("0");
    QString frq2 = QStringLiteral("0");
    QString name;
    bool przed = false;
    bool po = false;
    QString country;
    QString mode;
};

} // namespace

Q_DECLARE_METATYPE(Criteria)

// The search window on a real database file and settings file in a
// temporary program directory, with scripted message boxes and a stand-in
// for the main window. The statement builder has tests of its own; these
// check that the window's controls, settings and buttons reach it and the
// store as they should.
class TestRecTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void captionsFit();
    void firstOpening();
    void gridShowsStoredValues();
    void gridOfImportedTable();
    void search_data();
    void search();
    void spinners_data();
    void spinners();
    void closeAndReopen_data();
    void closeAndReopen();
    void position_data();
    void position();
    void activation_data();
    void activation();
    void clickAndTune_data();
    void clickAndTune();
    void enterPressesDefaultButton_data();
    void enterPressesDefaultButton();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void deleteStation_data();
    void deleteStation();
    void inertWithoutCellText_data();
    void inertWithoutCellText();
    void quickKeySetting();
    void engineErrors_data();
    void engineErrors();

private:
    QString ini(const QString &key, const QString &missing = QStringLiteral("<missing>")) const
    {
        return INI_READ(Section, key, missing, m_values.INI_FILE);
    }
    void setIni(const QString &key, const QString &value)
    {
        INI_WRITE(Section, key, value, m_values.INI_FILE);
    }
    void insertStations();
    void insertFillers(int count);
    bool openStore(int busyTimeoutMs = 5000);
    REC_TAB *openWindow();
    void enterCriteria(REC_TAB &w, const Criteria &c);
    static QStringList allNames(REC_TAB &w);
    static int column(REC_TAB &w, const QString &name);
    static qint64 numberAt(REC_TAB &w, int row);
    static int rowOf(REC_TAB &w, qint64 number);
    static void moveTo(REC_TAB &w, int row, const QString &columnName);

    std::unique_ptr<QTemporaryDir> m_dir;
    VelmCode m_values;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<StationStore> m_store;
    CallingForm m_form;
    std::unique_ptr<REC_TAB> m_window;
};

void TestRecTab::initTestCase()
{
    // The program's own type, as main() sets it; the layout is made for it.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    QApplication::setFont(font);
}

void TestRecTab::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_values = VelmCode();
    m_values.INI_FILE = m_dir->filePath(QStringLiteral("VELM.INI"));
    m_values.MDB_FILE = m_dir->filePath(QStringLiteral("VELM.MDB"));
    m_values.CALLING_FORM = &m_form;
    m_dialogs = ScriptedDialogs();
    m_form.calls.clear();
}

void TestRecTab::cleanup()
{
    m_window.reset();
    m_store.reset();
    m_dir.reset();
}

void TestRecTab::insertStations()
{
    SqlFile file(m_values.MDB_FILE);
    QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
    auto text = [](const char *s) {
        return s ? QVariant(QString::fromUtf8(s)) : QVariant(QMetaType(QMetaType::QString));
    };
    for (const Station &s : Stations) {
        const QVariant frequency = s.frequency < 0 ? QVariant(QMetaType(QMetaType::Double))
                                                   : QVariant(s.frequency);
        // BFO stays NULL in every row: an empty cell in a row with a name.
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE, "
                                          "BANDWITH, AGC, RF_GAIN, SQUELCH, NOISE_BLANKER, DATE) "
                                          "VALUES (?, ?, ?, ?, '6', 'FAST', '10', 'OFF', 'ON', "
                                          "'01.02.2003')"),
                           {text(s.name), frequency, text(s.country), text(s.mode)})
                     .isValid());
    }
}

void TestRecTab::insertFillers(int count)
{
    SqlFile file(m_values.MDB_FILE);
    QVERIFY(file.db().transaction());
    for (int i = 0; i < count; ++i) {
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE) "
                                          "VALUES (?, ?, 'Filler', 'AM')"),
                           {QStringLiteral("Filler %1").arg(i), 20000 + i})
                     .isValid());
    }
    QVERIFY(file.db().commit());
}

bool TestRecTab::openStore(int busyTimeoutMs)
{
    m_store = std::make_unique<StationStore>();
    StationStore::Options options;
    options.busyTimeoutMs = busyTimeoutMs;
    return m_store->open(m_values.MDB_FILE, options);
}

REC_TAB *TestRecTab::openWindow()
{
    if (!m_store)
        openStore();
    m_window = std::make_unique<REC_TAB>(m_values, m_dialogs, *m_store);
    m_window->show();
    return m_window.get();
}

void TestRecTab::enterCriteria(REC_TAB &w, const Criteria &c)
{
    w.FRQ1()->setText(c.frq1);
    w.FRQ2()->setText(c.frq2);
    w.SE_NAME()->setText(c.name);
    w.PRZED()->setChecked(c.przed);
    w.PO()->setChecked(c.po);
    w.COUNTRY()->setEditText(c.country);
    w.MODE()->setEditText(c.mode);
}

QStringList TestRecTab::allNames(REC_TAB &w)
{
    StationResultModel *model = w.result();
    const int name = column(w, QStringLiteral("NAME"));
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, name).data().toString();
    names.sort();
    return names;
}

int TestRecTab::column(REC_TAB &w, const QString &name)
{
    return w.result()->record().indexOf(name);
}

qint64 TestRecTab::numberAt(REC_TAB &w, int row)
{
    return w.result()->index(row, column(w, QStringLiteral("Number"))).data(Qt::EditRole).toLongLong();
}

int TestRecTab::rowOf(REC_TAB &w, qint64 number)
{
    StationResultModel *model = w.result();
    for (int row = 0;; ++row) {
        if (row >= model->rowCount())
            return -1;
        if (numberAt(w, row) == number)
            return row;
    }
}

// Moves the grid's current cell the way a click would.
void TestRecTab::moveTo(REC_TAB &w, int row, const QString &columnName)
{
    w.DBGrid1()->setCurrentIndex(w.result()->index(row, column(w, columnName)));
}

// --- Layout ---------------------------------------------------------------

void TestRecTab::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("rect"); // in twips; a zero size: only the position is given

    QTest::newRow("grid") << "DBGrid1" << "" << QRect(90, 30, 5055, 3585);
    QTest::newRow("set this station") << "Command_setthisstation" << "&Diese Station einstellen"
                                      << QRect(5190, 30, 1365, 525);
    QTest::newRow("quick key") << "Command6" << "&Quick key" << QRect(6600, 30, 1365, 525);
    QTest::newRow("back") << "Command_cancel" << "&Zurück" << QRect(5190, 600, 1365, 525);
    QTest::newRow("delete") << "Command_DELETE" << "&Löschen" << QRect(6600, 600, 1365, 525);
    QTest::newRow("click and tune") << "SCAN_LOOK" << "Click && &Tune" << QRect(5190, 1200, 0, 0);
    QTest::newRow("panel") << "Picture1" << "" << QRect(5160, 2010, 3525, 1575);
    QTest::newRow("panel title") << "Label5" << "Station suchen" << QRect();
    QTest::newRow("search") << "Command1" << "S&uchen" << QRect();
    QTest::newRow("FRQ1 label") << "Label1" << "FRQ1" << QRect();
    QTest::newRow("FRQ2 label") << "Label2" << "FRQ2" << QRect();
    QTest::newRow("country label") << "Label3" << "Land" << QRect();
    QTest::newRow("mode label") << "Label4" << "Mode" << QRect();
    QTest::newRow("wildcard in front") << "PRZED" << "..." << QRect();
    QTest::newRow("wildcard behind") << "PO" << "...." << QRect();
    // Below the old window: the on-air box and the station's schedule.
    QTest::newRow("on the air now") << "CHK_ONAIR" << "Jetzt auf Sendung" << QRect(5190, 3690, 3495, 285);
    QTest::newRow("schedule") << "SCHEDULE" << "" << QRect(90, 3690, 5055, 1455);
}

void TestRecTab::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, rect);

    openStore();
    REC_TAB w(m_values, m_dialogs, *m_store);
    QCOMPARE(w.windowTitle(), QStringLiteral("Database"));
    // The old client area and a strip of 1530 twips for the schedule.
    QCOMPARE(w.minimumSize(), QSize(twips(8730), twips(3645 + 1530)));
    QCOMPARE(w.maximumSize(), w.minimumSize());

    auto *control = w.findChild<QWidget *>(name);
    QVERIFY(control);
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        QCOMPARE(button->text(), caption);
    else if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), caption);
    if (rect.isNull())
        return;
    if (rect.size().isNull()) {
        QCOMPARE(control->pos(), twipsRect(rect.x(), rect.y(), 0, 0).topLeft());
        QVERIFY(w.rect().contains(control->geometry()));
    } else {
        QCOMPARE(control->geometry(), twipsRect(rect.x(), rect.y(), rect.width(), rect.height()));
    }
}

// Every caption can be read in full at the program's 8-point type, and the
// criteria panel is arranged as the operator knows it.
void TestRecTab::captionsFit()
{
    openStore();
    REC_TAB w(m_values, m_dialogs, *m_store);
    w.show();

    for (auto *label : w.findChildren<QLabel *>())
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->objectName()));
    for (auto *box : w.findChildren<QCheckBox *>())
        QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->objectName()));
    for (auto *button : w.findChildren<QPushButton *>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QRect needed = button->fontMetrics().boundingRect(
            contents, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, button->text());
        QVERIFY2(contents.contains(needed), qPrintable(button->objectName()));
    }

    QWidget *panel = w.Picture1();
    for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QVERIFY2(panel->contentsRect().contains(child->geometry()), qPrintable(child->objectName()));
    QVERIFY(w.Command1()->geometry().bottom() < w.FRQ1()->y());
    QCOMPARE(w.UpDown1()->x(), w.FRQ1()->geometry().right() + 1);
    QCOMPARE(w.UpDown1()->y(), w.FRQ1()->y());
    QCOMPARE(w.UpDown2()->x(), w.FRQ2()->geometry().right() + 1);
    QVERIFY(w.FRQ1()->geometry().bottom() < w.FRQ2()->y());
    QVERIFY(w.COUNTRY()->x() > w.UpDown1()->geometry().right());
    QVERIFY(w.MODE()->x() > w.UpDown2()->geometry().right());
    QVERIFY(w.COUNTRY()->geometry().bottom() < w.MODE()->y());
    QVERIFY(w.PRZED()->geometry().right() < w.SE_NAME()->x());
    QVERIFY(w.SE_NAME()->geometry().right() < w.PO()->x());
    QVERIFY(w.SE_NAME()->y() > w.FRQ2()->geometry().bottom());
    QVERIFY(w.SE_NAME()->y() > w.MODE()->geometry().bottom());
    QCOMPARE(w.UpDown1()->maximum(), 1000000000);
    QCOMPARE(w.UpDown1()->buddy(), w.FRQ1());
    QCOMPARE(w.UpDown2()->buddy(), w.FRQ2());
    w.close();
}

// --- Opening and the grid ---------------------------------------------------

void TestRecTab::firstOpening()
{
    insertStations();
    REC_TAB &w = *openWindow();

    QCOMPARE(w.FRQ1()->text(), QStringLiteral("0"));
    QCOMPARE(w.FRQ2()->text(), QStringLiteral("0"));
    QCOMPARE(w.COUNTRY()->currentText(), QString());
    QCOMPARE(w.MODE()->currentText(), QString());
    QCOMPARE(w.SE_NAME()->text(), QString());
    QVERIFY(!w.PRZED()->isChecked());
    QVERIFY(!w.PO()->isChecked());
    QVERIFY(!w.SCAN_LOOK()->isChecked());
    QCOMPARE(w.pos(), QPoint(0, 0));
    QVERIFY(m_dialogs.shown.isEmpty());

    // Lists: every distinct value of the whole table, also of the row
    // that no search finds.
    QStringList countries;
    for (int i = 0; i < w.COUNTRY()->count(); ++i)
        countries << w.COUNTRY()->itemText(i);
    QCOMPARE(countries.size(), 7);
    for (const char *c : {"Germany", "Czechia", "UK", "Netherlands", "Ireland", "Österreich", "Côte d'Ivoire"})
        QVERIFY2(countries.contains(QString::fromUtf8(c)), c);
    QStringList modes;
    for (int i = 0; i < w.MODE()->count(); ++i)
        modes << w.MODE()->itemText(i);
    modes.sort();
    QCOMPARE(modes, (QStringList{"AM", "CW", "FM", "USB"}));

    const QModelIndex current = w.DBGrid1()->currentIndex();
    QCOMPARE(current.row(), 0);
    QCOMPARE(current.column(), column(w, QStringLiteral("NAME")));
    QCOMPARE(allNames(w), everyNameWithFrequency());

    w.close();
    QCOMPARE(ini(QStringLiteral("ACTREC")), QString::number(numberAt(w, 0)));
    QCOMPARE(ini(QStringLiteral("FORMLEFT")), QStringLiteral("0"));
    QCOMPARE(ini(QStringLiteral("TXT1")), QStringLiteral("OFF"));
}

void TestRecTab::gridShowsStoredValues()
{
    insertStations();
    {
        SqlFile file(m_values.MDB_FILE);
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (Number, NAME, FREQUENCY) "
                                          "VALUES (99, 'Fine tuned', 15000.05)"))
                     .isValid());
    }
    REC_TAB &w = *openWindow();
    QTableView *grid = w.DBGrid1();
    QHeaderView *header = grid->horizontalHeader();

    QStringList headings;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            headings << w.result()->headerData(logical, Qt::Horizontal).toString();
    }
    QCOMPARE(headings, REC_TAB::gridColumns());
    QVERIFY(grid->isColumnHidden(column(w, QStringLiteral("Number"))));

    // What the grid paints: the stored value's own text, the same under
    // any locale, with every digit.
    auto cell = [&](qint64 number, const char *name) {
        const QModelIndex index = w.result()->index(rowOf(w, number), column(w, QLatin1String(name)));
        auto *delegate = qobject_cast<QStyledItemDelegate *>(grid->itemDelegateForIndex(index));
        return delegate ? delegate->displayText(index.data(), QLocale(QLocale::German))
                        : QStringLiteral("<no delegate>");
    };
    QCOMPARE(cell(1, "FREQUENCY"), QStringLiteral("936"));
    QCOMPARE(cell(5, "FREQUENCY"), QStringLiteral("1008.5"));
    QCOMPARE(cell(99, "FREQUENCY"), QStringLiteral("15000.05"));
    QCOMPARE(cell(15, "NAME"), QString());
    QCOMPARE(cell(13, "COUNTRY"), QStringLiteral("Österreich"));
    QCOMPARE(cell(1, "BFO"), QString());
    QCOMPARE(cell(1, "DATE"), QStringLiteral("01.02.2003"));

    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectItems);
    QCOMPARE(grid->selectionMode(), QAbstractItemView::SingleSelection);
    w.close();
}

// A table brought over from elsewhere, with its own column order and a
// column the program does not know: the grid still shows the eleven, in
// order, and the buttons still find each row's Number.
void TestRecTab::gridOfImportedTable()
{
    {
        SqlFile file(m_values.MDB_FILE);
        QVERIFY(!file.exec(QStringLiteral(
                    "CREATE TABLE RECEIVE (DATE TEXT, REMARK TEXT, FREQUENCY REAL, NAME TEXT, "
                    "BFO TEXT, MODE TEXT, COUNTRY TEXT, BANDWITH TEXT, AGC TEXT, RF_GAIN TEXT, "
                    "Number INTEGER PRIMARY KEY AUTOINCREMENT, SQUELCH TEXT, NOISE_BLANKER TEXT)"))
                     .isValid());
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (Number, NAME, FREQUENCY, REMARK) "
                                          "VALUES (41, 'Imported', 999, 'note')"))
                     .isValid());
    }
    REC_TAB &w = *openWindow();
    QHeaderView *header = w.DBGrid1()->horizontalHeader();
    QStringList shown;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            shown << w.result()->record().fieldName(logical);
    }
    QCOMPARE(shown, REC_TAB::gridColumns());
    QCOMPARE(w.currentCellText(), QStringLiteral("Imported"));
    QTest::mouseClick(w.Command_setthisstation(), Qt::LeftButton);
    QCOMPARE(m_form.calls, QStringList{"41"});
}

// --- Search ---------------------------------------------------------------

void TestRecTab::search_data()
{
    QTest::addColumn<Criteria>("criteria");
    QTest::addColumn<QStringList>("found");

    auto c = [](const char *frq1, const char *frq2, const char *name, bool przed, bool po,
                const char *country, const char *mode) {
        Criteria r;
        r.frq1 = QString::fromUtf8(frq1);
        r.frq2 = QString::fromUtf8(frq2);
        r.name = QString::fromUtf8(name);
        r.przed = przed;
        r.po = po;
        r.country = QString::fromUtf8(country);
        r.mode = QString::fromUtf8(mode);
        return r;
    };
    auto names = [](std::initializer_list<const char *> list) {
        QStringList r;
        for (const char *n : list)
            r << QString::fromUtf8(n);
        r.sort();
        return r;
    };

    QTest::newRow("both bounds zero") << c("0", "0", "", false, false, "", "") << everyNameWithFrequency();
    QTest::newRow("letters in the bounds") << c("abc", "xyz", "", false, false, "", "") << everyNameWithFrequency();
    QTest::newRow("range") << c("500", "1000", "", false, false, "", "")
                           << names({"Radio Bremen", "BBC World", "O'Brien Radio", "100% Hits", "Rock*Star", "Rock Star"});
    QTest::newRow("upper below lower") << c("6000", "5000", "", false, false, "", "")
                                       << names({"Deutsche Welle", "Wetterdienst", "Öko Radio"});
    QTest::newRow("equal bounds") << c("6000", "6000", "", false, false, "", "")
                                  << names({"Deutsche Welle", "Wetterdienst", "Öko Radio"});
    QTest::newRow("fractional bounds") << c("1008.4", "1008.6", "", false, false, "", "") << names({"radio noord"});
    QTest::newRow("comma is no decimal point") << c("1008,6", "1009", "", false, false, "", "") << names({"radio noord"});
    QTest::newRow("blanks in the bound") << c(" 1 008.4", "1008.6 ", "", false, false, "", "") << names({"radio noord"});
    QTest::newRow("whole name") << c("0", "0", "Radio Bremen", false, false, "", "") << names({"Radio Bremen"});
    QTest::newRow("whole name, other case") << c("0", "0", "RADIO BREMEN", false, false, "", "") << names({"Radio Bremen"});
    QTest::newRow("part of a name without wildcards") << c("0", "0", "Radio", false, false, "", "") << QStringList();
    QTest::newRow("name begins") << c("0", "0", "radio", false, true, "", "")
                                 << names({"Radio Bremen", "Radio Prague", "radio noord", "Radio_1", "RadioX1"});
    QTest::newRow("name ends") << c("0", "0", "radio", true, false, "", "") << names({"O'Brien Radio", "Öko Radio"});
    QTest::newRow("name contains") << c("0", "0", "radio", true, true, "", "")
                                   << names({"Radio Bremen", "Radio Prague", "radio noord", "O'Brien Radio",
                                             "Radio_1", "RadioX1", "Öko Radio"});
    QTest::newRow("name of blanks") << c("0", "0", "   ", true, true, "", "") << everyNameWithFrequency();
    QTest::newRow("name not trimmed") << c("0", "0", " Radio Bremen", false, false, "", "") << QStringList();
    QTest::newRow("quote in the name") << c("0", "0", "O'Brien Radio", false, false, "", "") << names({"O'Brien Radio"});
    QTest::newRow("percent sign is literal") << c("0", "0", "Radi%", false, true, "", "") << QStringList();
    QTest::newRow("percent sign in a name") << c("0", "0", "100%", false, true, "", "") << names({"100% Hits"});
    QTest::newRow("underscore is literal") << c("0", "0", "Radio_1", false, false, "", "") << names({"Radio_1"});
    QTest::newRow("star in the middle") << c("0", "0", "Rock*Star", false, false, "", "") << names({"Rock*Star", "Rock Star"});
    QTest::newRow("non-ASCII case") << c("0", "0", "öko radio", false, false, "", "") << names({"Öko Radio"});
    QTest::newRow("statement text in the name") << c("0", "0", "x' or '1'='1", true, true, "", "") << QStringList();
    QTest::newRow("country") << c("0", "0", "", false, false, "Germany", "")
                             << names({"Radio Bremen", "Deutsche Welle", "Wetterdienst", "100% Hits", "Radio_1", "RadioX1"});
    QTest::newRow("country with a quote") << c("0", "0", "", false, false, "Côte d'Ivoire", "") << names({"Côte d'Ivoire Info"});
    QTest::newRow("country of blanks") << c("0", "0", "", false, false, "  ", "") << everyNameWithFrequency();
    QTest::newRow("country not trimmed") << c("0", "0", "", false, false, "Germany ", "") << QStringList();
    QTest::newRow("mode") << c("0", "0", "", false, false, "", "USB") << names({"Deutsche Welle", "Wetterdienst", "Öko Radio"});
    QTest::newRow("everything together") << c("500", "1000", "radio", true, true, "Germany", "AM") << names({"Radio Bremen"});
}

void TestRecTab::search()
{
    QFETCH(Criteria, criteria);
    QFETCH(QStringList, found);

    insertStations();
    REC_TAB &w = *openWindow();
    enterCriteria(w, criteria);
    QTest::mouseClick(w.Command1(), Qt::LeftButton);

    QCOMPARE(m_dialogs.shown, QStringList());
    QCOMPARE(allNames(w), found);
    // The search leaves the cursor on the first row it found.
    QCOMPARE(w.DBGrid1()->currentIndex().row(), found.isEmpty() ? -1 : 0);
    w.close();
}

void TestRecTab::spinners_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("after");

    QTest::newRow("up") << "41" << true << "42";
    QTest::newRow("down") << "41" << false << "40";
    QTest::newRow("down at zero") << "0" << false << "0";
    QTest::newRow("up at the top") << "1000000000" << true << "1000000000";
    QTest::newRow("fraction") << "604.7" << true << "606";
}

void TestRecTab::spinners()
{
    QFETCH(QString, typed);
    QFETCH(bool, up);
    QFETCH(QString, after);

    REC_TAB &w = *openWindow();
    for (auto [box, spinner] : {std::pair{w.FRQ1(), w.UpDown1()}, std::pair{w.FRQ2(), w.UpDown2()}}) {
        box->setText(typed);
        auto *arrow = spinner->findChild<QAbstractButton *>(up ? QStringLiteral("up") : QStringLiteral("down"));
        QVERIFY(arrow);
        QTest::mouseClick(arrow, Qt::LeftButton);
        QCOMPARE(box->text(), after);
    }
    w.close();
}

// --- Closing, reopening, position ---------------------------------------------

void TestRecTab::closeAndReopen_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("tunes");

    QTest::newRow("Zurück") << "back" << false;
    QTest::newRow("Esc") << "esc" << false;
    QTest::newRow("close box") << "close" << false;
    QTest::newRow("done") << "done" << false;
    QTest::newRow("Diese Station einstellen") << "set" << true;
    QTest::newRow("double click") << "double click" << true;
}

// Every way of closing stores criteria, position and the current station
// once; the next opening comes back to all of them.
void TestRecTab::closeAndReopen()
{
    QFETCH(QString, way);
    QFETCH(bool, tunes);

    insertStations();
    REC_TAB &w = *openWindow();
    Criteria criteria;
    criteria.frq1 = QStringLiteral("500");
    criteria.frq2 = QStringLiteral("7000");
    criteria.name = QStringLiteral("radio");
    criteria.przed = true;
    criteria.po = true;
    criteria.country = QStringLiteral("Germany");
    criteria.mode = QStringLiteral("AM");
    enterCriteria(w, criteria);
    QTest::mouseClick(w.Command1(), Qt::LeftButton);
    QCOMPARE(allNames(w), (QStringList{"Radio Bremen", "RadioX1", "Radio_1"}));
    moveTo(w, rowOf(w, 9), QStringLiteral("FREQUENCY"));
    w.SCAN_LOOK()->setChecked(true);
    w.move(300, 150);
    QCOMPARE(w.pos(), QPoint(300, 150));
    QVERIFY(m_form.calls.isEmpty());
    // The operator widens NAME and narrows COUNTRY by their header edges.
    auto columnWidth = [](REC_TAB &window, const QString &name) {
        const QAbstractItemModel *model = window.DBGrid1()->model();
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->headerData(column, Qt::Horizontal).toString() == name)
                return window.DBGrid1()->columnWidth(column);
        }
        return -1;
    };
    auto dragEdge = [](REC_TAB &window, const QString &name, int by) {
        QHeaderView *header = window.DBGrid1()->horizontalHeader();
        const QAbstractItemModel *model = window.DBGrid1()->model();
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->headerData(column, Qt::Horizontal).toString() != name)
                continue;
            const QPoint edge(header->sectionViewportPosition(column) + header->sectionSize(column) - 1,
                              header->height() / 2);
            QTest::mousePress(header->viewport(), Qt::LeftButton, {}, edge);
            QMouseEvent move(QEvent::MouseMove, edge + QPoint(by, 0), header->viewport()->mapToGlobal(edge + QPoint(by, 0)),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &move);
            QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, edge + QPoint(by, 0));
        }
    };
    const int frequencyWidth = columnWidth(w, QStringLiteral("FREQUENCY"));
    dragEdge(w, QStringLiteral("COUNTRY"), -20);
    dragEdge(w, QStringLiteral("NAME"), 130);
    QCOMPARE(columnWidth(w, QStringLiteral("NAME")), 240);
    const int countryWidth = columnWidth(w, QStringLiteral("COUNTRY"));
    QVERIFY(countryWidth < frequencyWidth);

    if (way == u"back") {
        QTest::mouseClick(w.Command_cancel(), Qt::LeftButton);
    } else if (way == u"esc") {
        w.DBGrid1()->setFocus();
        QTest::keyClick(w.DBGrid1(), Qt::Key_Escape);
    } else if (way == u"close") {
        w.close();
    } else if (way == u"done") {
        w.done(QDialog::Accepted);
    } else if (way == u"set") {
        QTest::mouseClick(w.Command_setthisstation(), Qt::LeftButton);
    } else if (way == u"double click") {
        const QRect cell = w.DBGrid1()->visualRect(w.DBGrid1()->currentIndex());
        // A widget gets a double click as press, release, double click.
        QTest::mouseClick(w.DBGrid1()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(w.DBGrid1()->viewport(), Qt::LeftButton, {}, cell.center());
    }

    QVERIFY(!w.isVisible());
    QCOMPARE(m_form.calls, tunes ? QStringList{"9"} : QStringList());
    QCOMPARE(ini(QStringLiteral("FORMLEFT")), QStringLiteral("4500"));
    QCOMPARE(ini(QStringLiteral("FORMTOP")), QStringLiteral("2250"));
    QCOMPARE(ini(QStringLiteral("FRQ1")), QStringLiteral("500"));
    QCOMPARE(ini(QStringLiteral("FRQ2")), QStringLiteral("7000"));
    QCOMPARE(ini(QStringLiteral("COUNTRY")), QStringLiteral("Germany"));
    QCOMPARE(ini(QStringLiteral("MODE")), QStringLiteral("AM"));
    QCOMPARE(ini(QStringLiteral("NAME")), QStringLiteral("radio"));
    QCOMPARE(ini(QStringLiteral("TXT1")), QStringLiteral("ON"));
    QCOMPARE(ini(QStringLiteral("TXT2")), QStringLiteral("ON"));
    QCOMPARE(ini(QStringLiteral("ACTREC")), QStringLiteral("9"));
    // The widths come last, in twips, by column name.
    QVERIFY2(ini(QStringLiteral("COLWIDTHS")).startsWith(
                 QStringLiteral("NAME 3600,FREQUENCY %1,COUNTRY %2,").arg(frequencyWidth * 15).arg(countryWidth * 15)),
             qPrintable(ini(QStringLiteral("COLWIDTHS"))));
    const QByteArray file = fileBytes(m_values.INI_FILE);
    QVERIFY(file.indexOf("ACTREC=") < file.indexOf("COLWIDTHS="));

    // Stored once: destroying the closed window writes nothing more.
    setIni(QStringLiteral("FRQ1"), QStringLiteral("written after closing"));
    m_window.reset();
    QCOMPARE(ini(QStringLiteral("FRQ1")), QStringLiteral("written after closing"));
    setIni(QStringLiteral("FRQ1"), QStringLiteral("500"));

    REC_TAB &again = *openWindow();
    QCOMPARE(again.FRQ1()->text(), QStringLiteral("500"));
    QCOMPARE(again.FRQ2()->text(), QStringLiteral("7000"));
    QCOMPARE(again.SE_NAME()->text(), QStringLiteral("radio"));
    QVERIFY(again.PRZED()->isChecked());
    QVERIFY(again.PO()->isChecked());
    QCOMPARE(again.COUNTRY()->currentText(), QStringLiteral("Germany"));
    QCOMPARE(again.MODE()->currentText(), QStringLiteral("AM"));
    QVERIFY(!again.SCAN_LOOK()->isChecked());
    QCOMPARE(again.pos(), QPoint(300, 150));
    QCOMPARE(allNames(again), (QStringList{"Radio Bremen", "RadioX1", "Radio_1"}));
    QCOMPARE(again.currentNumber(), std::optional<qint64>(9));
    QCOMPARE(again.currentCellText(), QStringLiteral("Radio_1"));
    QCOMPARE(m_form.calls, tunes ? QStringList{"9"} : QStringList());
    QCOMPARE(columnWidth(again, QStringLiteral("NAME")), 240);
    QCOMPARE(columnWidth(again, QStringLiteral("COUNTRY")), countryWidth);
    QCOMPARE(columnWidth(again, QStringLiteral("FREQUENCY")), frequencyWidth);
    again.close();
}

void TestRecTab::position_data()
{
    QTest::addColumn<QString>("left");   // null: not in the file
    QTest::addColumn<QString>("top");
    QTest::addColumn<QPoint>("moveTo");  // null: the window stays where it opened
    QTest::addColumn<QPoint>("opensAt");
    QTest::addColumn<QString>("storedLeft");
    QTest::addColumn<QString>("storedTop");

    QTest::newRow("not stored") << QString() << QString() << QPoint() << QPoint(0, 0) << "0" << "0";
    QTest::newRow("empty") << "" << "" << QPoint() << QPoint(0, 0) << "0" << "0";
    QTest::newRow("whole pixels") << "1500" << "750" << QPoint() << QPoint(100, 50) << "1500" << "750";
    QTest::newRow("between pixels, not moved") << "1000" << "1010" << QPoint() << QPoint(67, 67) << "1000" << "1010";
    QTest::newRow("between pixels, moved") << "1000" << "1010" << QPoint(20, 67) << QPoint(67, 67) << "300" << "1010";
    QTest::newRow("fraction") << "1500.4" << "750.6" << QPoint() << QPoint(100, 50) << "1500" << "751";
    QTest::newRow("not a number") << "left" << "top" << QPoint() << QPoint(0, 0) << "0" << "0";
    QTest::newRow("leading number") << "1500 twips" << "&H2EE" << QPoint() << QPoint(100, 50) << "1500" << "750";
    QTest::newRow("negative") << "-1500" << "0" << QPoint() << QPoint(-100, 0) << "-1500" << "0";
}

void TestRecTab::position()
{
    QFETCH(QString, left);
    QFETCH(QString, top);
    QFETCH(QPoint, moveTo);
    QFETCH(QPoint, opensAt);
    QFETCH(QString, storedLeft);
    QFETCH(QString, storedTop);

    if (!left.isNull()) {
        setIni(QStringLiteral("FORMLEFT"), left);
        setIni(QStringLiteral("FORMTOP"), top);
    }
    REC_TAB &w = *openWindow();
    QCOMPARE(w.pos(), opensAt);
    if (!moveTo.isNull())
        w.move(moveTo);
    w.close();
    QCOMPARE(ini(QStringLiteral("FORMLEFT")), storedLeft);
    QCOMPARE(ini(QStringLiteral("FORMTOP")), storedTop);
}

// --- The current row ----------------------------------------------------------

void TestRecTab::activation_data()
{
    QTest::addColumn<QString>("actrec"); // "far" stands for a row beyond the first portion
    QTest::addColumn<QString>("name");   // NAME of the row made current

    QTest::newRow("stored station") << "3" << "Radio Prague";
    QTest::newRow("far down the result") << "far" << "Filler 500";
    QTest::newRow("zero") << "0" << "Radio Bremen";
    QTest::newRow("not in the result") << "16" << "Radio Bremen";
    QTest::newRow("no such record") << "9999" << "Radio Bremen";
    QTest::newRow("leading number") << "3abc" << "Radio Prague";
    QTest::newRow("blanks") << " 3 " << "Radio Prague";
    QTest::newRow("fraction") << "3.5" << "Radio Bremen";
    QTest::newRow("not a number") << "abc" << "Radio Bremen";
}

// The opening puts the cursor on the station stored in ACTREC, fetching
// the result only as far as that row.
void TestRecTab::activation()
{
    QFETCH(QString, actrec);
    QFETCH(QString, name);

    insertStations();
    insertFillers(600);
    if (actrec == u"far")
        actrec = QString::number(StationCount + 501);
    setIni(QStringLiteral("ACTREC"), actrec);
    // The range has Radio Bremen first whatever order the rows come in.
    setIni(QStringLiteral("FRQ1"), QStringLiteral("900"));

    REC_TAB &w = *openWindow();
    QCOMPARE(w.currentName(), name);
    QCOMPARE(w.currentCellText(), name);
    const QModelIndex current = w.DBGrid1()->currentIndex();
    QVERIFY(w.DBGrid1()->viewport()->rect().intersects(w.DBGrid1()->visualRect(current)));
    // The grid holds a few pages of the result, wherever the station is.
    QTRY_VERIFY(w.result()->isCountKnown());
    QVERIFY(w.result()->cachedRows() < w.result()->rowCount());
    QVERIFY(m_form.calls.isEmpty());
    w.close();
}

void TestRecTab::clickAndTune_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("move");      // "click <row offset> <column>" clicks a cell
    QTest::addColumn<QList<int>>("tuned");  // rows tuned, as offsets from the starting row

    QTest::newRow("down") << true << "down" << QList<int>{1};
    QTest::newRow("down and up") << true << "down up" << QList<int>{1, 0};
    QTest::newRow("sideways") << true << "right left" << QList<int>();
    QTest::newRow("click in the same column") << true << "click 2 NAME" << QList<int>{2};
    QTest::newRow("click in another column") << true << "click 2 MODE" << QList<int>();
    QTest::newRow("click in another column, then down") << true << "click 2 MODE down" << QList<int>{3};
    QTest::newRow("not ticked") << false << "down click 2 NAME" << QList<int>();
    QTest::newRow("search") << true << "search" << QList<int>();
}

// With "Click && Tune" ticked, moving up or down in one column tunes each
// row at once; moving sideways, and the window's own cursor moves, do not.
void TestRecTab::clickAndTune()
{
    QFETCH(bool, ticked);
    QFETCH(QString, move);
    QFETCH(QList<int>, tuned);

    insertStations();
    // A station in the middle of the result in any row order.
    setIni(QStringLiteral("ACTREC"), QStringLiteral("5"));
    REC_TAB &w = *openWindow();
    QCOMPARE(w.currentNumber(), std::optional<qint64>(5));
    const int start = w.DBGrid1()->currentIndex().row();
    w.SCAN_LOOK()->setChecked(ticked);

    QTableView *grid = w.DBGrid1();
    grid->setFocus();
    const QStringList steps = move.split(u' ');
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (step == u"down") {
            QTest::keyClick(grid, Qt::Key_Down);
        } else if (step == u"up") {
            QTest::keyClick(grid, Qt::Key_Up);
        } else if (step == u"right") {
            QTest::keyClick(grid, Qt::Key_Right);
        } else if (step == u"left") {
            QTest::keyClick(grid, Qt::Key_Left);
        } else if (step == u"search") {
            QTest::mouseClick(w.Command1(), Qt::LeftButton);
        } else if (step == u"click") {
            const int row = start + steps.at(++i).toInt();
            const QModelIndex target = w.result()->index(row, column(w, steps.at(++i)));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(target).center());
            QCOMPARE(grid->currentIndex(), target);
        }
    }
    QStringList expected;
    for (int offset : tuned)
        expected << QString::number(numberAt(w, start + offset));
    QCOMPARE(m_form.calls, expected);
    QVERIFY(w.isVisible());
    w.close();
}

void TestRecTab::enterPressesDefaultButton_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed"); // the start of a list entry, where there is a list

    QTest::newRow("FRQ1") << "FRQ1" << "7";
    QTest::newRow("FRQ2") << "FRQ2" << "7";
    QTest::newRow("name") << "SE_NAME" << "R";
    QTest::newRow("country") << "COUNTRY" << "Ge";
    QTest::newRow("mode") << "MODE" << "U";
    QTest::newRow("grid") << "DBGrid1" << "7";
    QTest::newRow("check box") << "PO" << "7";
}

// Enter while typing a criterion tunes to the current row and closes the
// window (the default button), it does not search.
void TestRecTab::enterPressesDefaultButton()
{
    QFETCH(QString, control);
    QFETCH(QString, typed);

    insertStations();
    setIni(QStringLiteral("ACTREC"), QStringLiteral("4"));
    REC_TAB &w = *openWindow();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QWidget *target = w.findChild<QWidget *>(control);
    QVERIFY(target);
    target->setFocus();
    QTest::keyClicks(target, typed);
    QTest::keyClick(target, Qt::Key_Return);

    QCOMPARE(m_form.calls, QStringList{"4"});
    QVERIFY(!w.isVisible());
    QCOMPARE(w.lastSearch().frq1, QStringLiteral("0"));
    QCOMPARE(w.lastSearch().name, QString());
    QCOMPARE(ini(QStringLiteral("ACTREC")), QStringLiteral("4"));
}

void TestRecTab::enterPressesFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("shown");       // message box, or the modal window that opened
    QTest::addColumn<bool>("staysOpen");
    QTest::addColumn<QString>("searchedFrq1"); // the last search's lower bound afterwards

    QTest::newRow("delete asks, tunes nothing")
        << "Command_DELETE" << "Diese Station löschen :Radio Prague?" << true << "0";
    QTest::newRow("search searches") << "Command1" << "" << true << "900";
    QTest::newRow("quick key opens the panel") << "Command6" << "QUICK_PANEL" << true << "0";
    QTest::newRow("back closes") << "Command_cancel" << "" << false << "0";
    QTest::newRow("set this station tunes") << "Command_setthisstation" << "" << false << "0";
}

// Enter on a focused button presses that button; the default button is
// pressed only where no button has the focus.
void TestRecTab::enterPressesFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(QString, shown);
    QFETCH(bool, staysOpen);
    QFETCH(QString, searchedFrq1);

    insertStations();
    setIni(QStringLiteral("ACTREC"), QStringLiteral("3"));
    REC_TAB &w = *openWindow();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.FRQ1()->setText(QStringLiteral("900"));   // typed, not searched yet
    auto *target = w.findChild<QPushButton *>(button);
    QVERIFY(target);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());

    QString modal;
    if (shown == QLatin1String("QUICK_PANEL")) {
        QTimer::singleShot(0, this, [&modal] {
            if (QWidget *panel = QApplication::activeModalWidget()) {
                modal = panel->objectName();
                panel->close();
            }
        });
    }
    m_dialogs.answers.enqueue(Dialogs::No);
    QTest::keyClick(target, Qt::Key_Return);

    if (shown.startsWith(QLatin1String("Diese")))
        QCOMPARE(m_dialogs.shown, QStringList{shown});
    else
        QVERIFY(m_dialogs.shown.isEmpty());
    if (shown == QLatin1String("QUICK_PANEL"))
        QCOMPARE(modal, shown);
    QCOMPARE(m_form.calls, button == QLatin1String("Command_setthisstation") ? QStringList{"3"}
                                                                             : QStringList());
    QCOMPARE(w.isVisible(), staysOpen);
    QCOMPARE(w.lastSearch().frq1, searchedFrq1);
    if (w.isVisible())
        w.close();
}

// --- Delete -------------------------------------------------------------------

void TestRecTab::deleteStation_data()
{
    QTest::addColumn<Dialogs::Answer>("answer");

    QTest::newRow("yes") << Dialogs::Yes;
    QTest::newRow("no") << Dialogs::No;
}

void TestRecTab::deleteStation()
{
    QFETCH(Dialogs::Answer, answer);

    insertStations();
    setIni(QStringLiteral("ACTREC"), QStringLiteral("3"));
    REC_TAB &w = *openWindow();
    QCOMPARE(w.currentCellText(), QStringLiteral("Radio Prague"));
    const int row = w.DBGrid1()->currentIndex().row();
    const int nameColumn = w.DBGrid1()->currentIndex().column();
    const QStringList before = allNames(w);
    QVERIFY(row > 0);

    m_dialogs.answers.enqueue(answer);
    QTest::mouseClick(w.Command_DELETE(), Qt::LeftButton);

    QCOMPARE(m_dialogs.shown, QStringList{QStringLiteral("Diese Station löschen :Radio Prague?")});
    QCOMPARE(m_dialogs.shownButtons, QList<Dialogs::Buttons>{Dialogs::YesNo});
    SqlFile file(m_values.MDB_FILE, QStringLiteral("QSQLITE_OPEN_READONLY"));
    const int left = file.value(QStringLiteral("SELECT count(*) FROM RECEIVE WHERE Number=3")).toInt();
    QStringList after = before;
    if (answer == Dialogs::Yes) {
        QCOMPARE(left, 0);
        after.removeOne(QStringLiteral("Radio Prague"));
        // The search ran again and the cursor is on its first row.
        QCOMPARE(w.DBGrid1()->currentIndex(), w.result()->index(0, nameColumn));
        QCOMPARE(w.currentNumber(), std::optional<qint64>(numberAt(w, 0)));
        QVERIFY(numberAt(w, 0) != 3);
    } else {
        QCOMPARE(left, 1);
        QCOMPARE(w.currentNumber(), std::optional<qint64>(3));
    }
    QCOMPARE(allNames(w), after);
    // The pick lists are the ones read at opening.
    QVERIFY(w.COUNTRY()->findText(QStringLiteral("Czechia")) >= 0);
    QVERIFY(m_form.calls.isEmpty());
    QVERIFY(w.isVisible());
    w.close();
}

void TestRecTab::inertWithoutCellText_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("actrec"); // stored at closing

    QTest::newRow("empty cell of a named row") << "empty cell" << "1";
    QTest::newRow("row without a name") << "no name" << "15";
    QTest::newRow("empty result") << "empty result" << "7";
    QTest::newRow("last row deleted") << "deleted" << "7";
}

// The action buttons do nothing, without a word, when the current cell
// shows no text; an empty result has no current cell at all.
void TestRecTab::inertWithoutCellText()
{
    QFETCH(QString, situation);
    QFETCH(QString, actrec);

    insertStations();
    setIni(QStringLiteral("ACTREC"), QStringLiteral("7"));
    REC_TAB &w = *openWindow();
    if (situation == u"empty cell") {
        moveTo(w, rowOf(w, 1), QStringLiteral("BFO"));
    } else if (situation == u"no name") {
        moveTo(w, rowOf(w, 15), QStringLiteral("NAME"));
    } else if (situation == u"empty result") {
        w.SE_NAME()->setText(QStringLiteral("no such station"));
        QTest::mouseClick(w.Command1(), Qt::LeftButton);
    } else if (situation == u"deleted") {
        w.SE_NAME()->setText(QStringLiteral("Wetterdienst"));
        QTest::mouseClick(w.Command1(), Qt::LeftButton);
        QCOMPARE(allNames(w), QStringList{"Wetterdienst"});
        m_dialogs.answers.enqueue(Dialogs::Yes);
        QTest::mouseClick(w.Command_DELETE(), Qt::LeftButton);
        QCOMPARE(m_dialogs.shown.size(), 1);
        m_dialogs.shown.clear();
        QCOMPARE(w.result()->rowCount(), 0);
    }
    QCOMPARE(w.currentCellText().trimmed(), QString());

    bool panelOpened = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (auto *panel = qobject_cast<QUICK_PANEL *>(QApplication::activeModalWidget())) {
            panelOpened = true;
            panel->close();
        }
    });
    watch.start(0);
    QTest::mouseClick(w.Command_setthisstation(), Qt::LeftButton);
    QTest::mouseClick(w.Command6(), Qt::LeftButton);
    QTest::mouseClick(w.Command_DELETE(), Qt::LeftButton);
    if (w.result()->rowCount() == 0) {
        w.SCAN_LOOK()->setChecked(true);
        QTest::keyClick(w.DBGrid1(), Qt::Key_Down);
    }
    QCoreApplication::processEvents();
    watch.stop();

    QVERIFY(!panelOpened);
    QCOMPARE(m_dialogs.shown, QStringList());
    QCOMPARE(m_form.calls, QStringList());
    QVERIFY(w.isVisible());
    QCOMPARE(INI_READ(QStringLiteral("QUICK KEY"), QStringLiteral("QUICK_NR0"), QStringLiteral("<missing>"),
                      m_values.INI_FILE),
             QStringLiteral("<missing>"));
    w.close();
    QCOMPARE(ini(QStringLiteral("ACTREC")), actrec);
    QCOMPARE(ini(QStringLiteral("FRQ1")), QStringLiteral("0"));
}

// --- Quick key ------------------------------------------------------------------

// "&Quick key" offers the current station to the panel in "setting" mode; a
// click on a key stores it there, and when the panel has closed the window
// is activated again, which puts the cursor back on the stored station.
void TestRecTab::quickKeySetting()
{
    insertStations();
    setIni(QStringLiteral("ACTREC"), QStringLiteral("1"));
    REC_TAB &w = *openWindow();
    QCOMPARE(w.currentNumber(), std::optional<qint64>(1));
    moveTo(w, rowOf(w, 6), QStringLiteral("MODE"));
    // The cursor's way back to the stored station is the window's own
    // move: it does not tune, even with "Click && Tune" ticked.
    w.SCAN_LOOK()->setChecked(true);

    QString mode, number, name;
    std::function<void()> clickKey = [&] {
        auto *panel = qobject_cast<QUICK_PANEL *>(QApplication::activeModalWidget());
        if (!panel) {
            QTimer::singleShot(0, clickKey);
            return;
        }
        mode = panel->modus();
        number = panel->st_number();
        name = panel->st_name();
        QTest::mouseClick(panel->QUICKTAST(5), Qt::LeftButton);
        if (panel->isVisible())
            panel->close();
    };
    QTimer::singleShot(0, clickKey);
    QTest::mouseClick(w.Command6(), Qt::LeftButton);

    QCOMPARE(mode, QStringLiteral("setting"));
    QCOMPARE(number, QStringLiteral("6"));
    QCOMPARE(name, QStringLiteral("Wetterdienst"));
    const QString quick = QStringLiteral("QUICK KEY");
    QCOMPARE(INI_READ(quick, QStringLiteral("QUICK_NR5"), QString(), m_values.INI_FILE), QStringLiteral("6"));
    QCOMPARE(INI_READ(quick, QStringLiteral("QUICK_TXT5"), QString(), m_values.INI_FILE),
             QStringLiteral("Wetterdienst"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.currentNumber(), std::optional<qint64>(1));
    QCOMPARE(w.DBGrid1()->currentIndex().column(), column(w, QStringLiteral("MODE")));
    QVERIFY(m_form.calls.isEmpty());
    QVERIFY(m_dialogs.shown.isEmpty());
    w.close();
}

// --- Engine errors ----------------------------------------------------------------

void TestRecTab::engineErrors_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("words"); // the engine's words in the message

    QTest::newRow("locked") << "locked" << "locked";
    QTest::newRow("not a database") << "not a database" << "not a database";
}

// A database the engine cannot read is reported once at opening and at
// each search; the window opens empty, its buttons do nothing, and closing
// still stores the settings. Once the file is free again a search works.
void TestRecTab::engineErrors()
{
    QFETCH(QString, trouble);
    QFETCH(QString, words);

    std::unique_ptr<SqlFile> holder;
    if (trouble == u"locked") {
        insertStations();
        QVERIFY(openStore(50));
        holder = std::make_unique<SqlFile>(m_values.MDB_FILE, QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QVERIFY(!holder->exec(QStringLiteral("BEGIN EXCLUSIVE")).isValid());
    } else {
        QFile file(m_values.MDB_FILE);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("These are the operator's notes, not a database.\n").repeated(40));
        file.close();
        QVERIFY(!openStore(50));
    }
    setIni(QStringLiteral("ACTREC"), QStringLiteral("5"));
    setIni(QStringLiteral("NAME"), QStringLiteral("radio"));
    setIni(QStringLiteral("TXT1"), QStringLiteral("on"));
    setIni(QStringLiteral("TXT2"), QStringLiteral("On"));

    REC_TAB &w = *openWindow();
    QVERIFY(w.isVisible());
    QCOMPARE(m_dialogs.shown.size(), 1);
    QVERIFY2(m_dialogs.shown.at(0).contains(words), qPrintable(m_dialogs.shown.at(0)));
    QCOMPARE(m_dialogs.shownButtons, QList<Dialogs::Buttons>{Dialogs::OkOnly});
    QCOMPARE(w.result()->rowCount(), 0);
    QCOMPARE(w.SE_NAME()->text(), QStringLiteral("radio"));

    QTest::mouseClick(w.Command1(), Qt::LeftButton);
    QCOMPARE(m_dialogs.shown.size(), 2);
    QTest::mouseClick(w.Command_setthisstation(), Qt::LeftButton);
    QTest::mouseClick(w.Command_DELETE(), Qt::LeftButton);
    QCOMPARE(m_dialogs.shown.size(), 2);
    QVERIFY(m_form.calls.isEmpty());
    QVERIFY(w.isVisible());

    if (holder) {
        QVERIFY(!holder->exec(QStringLiteral("ROLLBACK")).isValid());
        QTest::mouseClick(w.Command1(), Qt::LeftButton);
        QCOMPARE(m_dialogs.shown.size(), 2);
        QCOMPARE(allNames(w).size(), 7);
    }
    const QString actrec = holder ? QString::number(w.currentNumber().value_or(-1)) : QStringLiteral("5");

    w.SE_NAME()->setText(QStringLiteral("typed while broken"));
    QTest::mouseClick(w.Command_cancel(), Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QCOMPARE(ini(QStringLiteral("NAME")), QStringLiteral("typed while broken"));
    QCOMPARE(ini(QStringLiteral("FRQ1")), QStringLiteral("0"));
    QCOMPARE(ini(QStringLiteral("ACTREC")), actrec);
    QCOMPARE(ini(QStringLiteral("TXT1")), QStringLiteral("ON"));
    if (trouble == u"not a database")
        QCOMPARE(fileBytes(m_values.MDB_FILE).left(9), QByteArray("These are"));
}

QTEST_MAIN(TestRecTab)
#include "tst_rec_tab.moc"
