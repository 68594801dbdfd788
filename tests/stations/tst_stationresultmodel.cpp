// The search window's paged grid against the plain full result, on both
// engines: the same rows in the same order however the grid is scrolled,
// the row of a stored station, page edges, and rows another connection
// deletes and adds between two pages. Then the window over it: opening near
// the end of a large list, an import committing while the window is open,
// and a server restarted under an open window.

#include "app/inifile.h"
#include "app/velmcode.h"
#include "stations/rec_tab.h"
#include "stations/stationresultmodel.h"
#include "stations/stationstore.h"
#include "tuning/stationscanlist.h"
#include "ui/dialogs.h"

#include "pgserver.h"
#include "searchcases.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int Fillers = 600;

// The fixture of the search table and, across several pages, stations that
// most searches find, many of them sharing a frequency (ties in the order
// of a range).
QList<QVariantList> fixtureRows()
{
    QList<QVariantList> rows;
    for (const searchcases::Row &row : searchcases::fixtureRows()) {
        rows << QVariantList{row.name, row.frequency,
                             row.country.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(row.country),
                             row.mode.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(row.mode)};
    }
    for (int i = 0; i < Fillers; ++i) {
        rows << QVariantList{QStringLiteral("Radio Filler %1").arg(i), 500 + (i % 40) * 2.5,
                             QStringLiteral("Germany"), i % 2 ? QStringLiteral("USB") : QStringLiteral("LSB")};
    }
    return rows;
}

const QStringList FixtureColumns = {"NAME", "FREQUENCY", "COUNTRY", "MODE"};

// The fixture's columns as the engine names them (a server folds them to
// lower case).
QStringList columnsOf(StationStore &store)
{
    QStringList names;
    for (const QString &wanted : FixtureColumns) {
        for (const StationColumn &column : store.columns(nullptr)) {
            if (column.name.compare(wanted, Qt::CaseInsensitive) == 0)
                names << column.name;
        }
    }
    return names;
}

bool fill(StationStore &store, const QList<QVariantList> &rows)
{
    qsizetype failedRow = -1;
    QSqlError error;
    const bool ok = store.addStations(columnsOf(store), rows, true, &failedRow, &error);
    if (!ok)
        qWarning("fill: %s", qPrintable(error.text()));
    return ok;
}

// count stations "Station 0", "Station 1", ... at frequencies that repeat.
QList<QVariantList> generatedStations(int count)
{
    QList<QVariantList> rows;
    for (int i = 0; i < count; ++i)
        rows << QVariantList{QStringLiteral("Station %1").arg(i), 1000 + i % 997, QStringLiteral("Germany"),
                             QStringLiteral("AM")};
    return rows;
}

// The record numbers of the plain statement's whole result, in its order.
QList<qint64> fullResult(const StationStore &store, const SearchCriteria &criteria)
{
    QSqlError error;
    QSqlQuery query = store.runSearch(store.searchStatement(criteria), &error);
    QList<qint64> numbers;
    const int column = query.record().indexOf(QStringLiteral("Number"));
    while (query.next())
        numbers << query.value(column).toLongLong();
    return numbers;
}

qint64 numberAt(const StationResultModel &model, int row)
{
    const QVariant value = model.value(row, model.numberColumn());
    return value.isNull() ? -1 : value.toLongLong();
}

// Messages Qt and the drivers print, while installed.
QStringList *g_messages = nullptr;
void collectMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (g_messages && type != QtDebugMsg && type != QtInfoMsg)
        *g_messages << text;
}

// The focus events the grid sends: the text of the cell each one names.
QStringList *g_focused = nullptr;
void collectFocus(QAccessibleEvent *event)
{
    if (g_focused && event->type() == QAccessible::Focus) {
        QAccessibleInterface *cell = event->accessibleInterface();
        *g_focused << (cell ? cell->text(QAccessible::Name) : QStringLiteral("<none>"));
    }
}

class CallingForm : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void set_station(const QString &recnumber) { calls << recnumber; }
    Q_INVOKABLE void scan_station_list(const StationScanList &list, bool) { lists << list; }
    QStringList calls;
    QList<StationScanList> lists;
};

} // namespace

class TestStationResultModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sqliteGridIsTheResult_data() { searchcases::addSearchRows(); }
    void sqliteGridIsTheResult();
    void serverGridIsTheResult_data() { searchcases::addSearchRows(); }
    void serverGridIsTheResult();
    void changesBetweenPages_data();
    void changesBetweenPages();
    void firstScreenBeforeTheCount_data();
    void firstScreenBeforeTheCount();
    void windowBeforeTheCount_data();
    void windowBeforeTheCount();

    void windowOpensNearTheEnd();
    void importCommitsWhileWindowIsOpen();
    void serverRestartedUnderOpenWindow();
    void accessibilityStaysBounded();

private:
    void gridIsTheResult(const StationStore &store);
    StationStore *engine(const QString &name);

    QTemporaryDir m_dir;
    PgServer m_server;
    bool m_serverUp = false;
    StationStore m_file;
    StationStore m_pg;
};

void TestStationResultModel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qRegisterMetaType<StationScanList>();
    QVERIFY(m_file.open(m_dir.filePath(QStringLiteral("VELM.MDB"))));
    QVERIFY(m_file.hasSearchIndexes());
    QVERIFY(fill(m_file, fixtureRows()));
    m_serverUp = m_server.start();
    if (m_serverUp) {
        QVERIFY2(m_pg.open(m_server.uri(m_server.createDatabase())), qPrintable(m_pg.unavailableText()));
        QVERIFY(fill(m_pg, fixtureRows()));
    } else {
        qWarning("no PostgreSQL server: %s", qPrintable(m_server.error()));
    }
}

void TestStationResultModel::cleanupTestCase()
{
    m_pg.close();
    if (m_serverUp)
        m_server.stop();
}

StationStore *TestStationResultModel::engine(const QString &name)
{
    if (name == u"sqlite")
        return &m_file;
    if (!m_serverUp)
        return nullptr;
    return &m_pg;
}

void TestStationResultModel::sqliteGridIsTheResult()
{
    gridIsTheResult(m_file);
}

void TestStationResultModel::serverGridIsTheResult()
{
    if (!m_serverUp)
        QSKIP("no PostgreSQL server");
    gridIsTheResult(m_pg);
}

// Every row, read forwards, backwards and by jumps, is the row of the plain
// statement at that place; the stored station's row is its place there.
void TestStationResultModel::gridIsTheResult(const StationStore &store)
{
    QFETCH(SearchCriteria, criteria);
    const QList<qint64> full = fullResult(store, criteria);
    const int n = int(full.size());

    QList<QList<int>> orders;
    QList<int> forward, backward, jumps;
    for (int row = 0; row < n; ++row) {
        forward << row;
        backward.prepend(row);
    }
    // The far end first, then the middle and its neighbours, then every
    // seventh row from the start: reads by position, by keyset either way.
    jumps << n - 1 << 0 << n / 2 << n / 2 - 1 << n / 2 + 1 << n / 3;
    for (int row = 0; row < n; row += 7)
        jumps << row;
    orders << forward << backward << jumps;

    for (const QList<int> &order : std::as_const(orders)) {
        StationResultModel model(store);
        QSqlError error;
        QVERIFY2(model.setSearch(criteria, std::nullopt, &error), qPrintable(error.text()));
        QTRY_COMPARE(model.rowCount(), n);
        QCOMPARE(model.record().indexOf(QStringLiteral("NAME")) >= 0, true);
        for (const int row : order) {
            if (row < 0 || row >= n)
                continue;
            QCOMPARE(numberAt(model, row), full.at(row));
            QVERIFY(model.cachedRows() <= StationResultModel::KeptPages * StationResultModel::PageRows);
        }
        QVERIFY(!model.lastError().isValid());
        QCOMPARE(numberAt(model, n), qint64(-1));
    }

    // Opening on a stored station: its row, and the rows either side of it,
    // with nothing before the page around it read.
    for (const int at : {0, 1, 63, 64, 65, 127, 128, 129, n / 2, n - 2, n - 1}) {
        if (at < 0 || at >= n)
            continue;
        StationResultModel model(store);
        QSqlError error;
        QVERIFY(model.setSearch(criteria, full.at(at), &error));
        QTRY_COMPARE(model.rowCount(), n);
        const int readsAfterSearch = model.reads();
        QCOMPARE(model.rowOf(full.at(at)), at);
        QCOMPARE(model.reads(), readsAfterSearch);
        QVERIFY(model.cachedRows() <= 2 * StationResultModel::PageRows);
        for (int row = qMax(0, at - 3); row <= qMin(n - 1, at + 3); ++row)
            QCOMPARE(numberAt(model, row), full.at(row));
        QCOMPARE(model.reads(), readsAfterSearch);
        // Another station of the result, found later (the quick key panel
        // closing): counted, not read up to.
        const int other = (at + n / 3) % n;
        QCOMPARE(model.rowOf(full.at(other)), other);
    }
    StationResultModel model(store);
    QVERIFY(model.setSearch(criteria, qint64(999999), nullptr));
    QCOMPARE(model.rowOf(999999), -1);
    QTRY_COMPARE(model.rowCount(), n);
    if (n > 0)
        QCOMPARE(numberAt(model, 0), full.first());
}

void TestStationResultModel::changesBetweenPages_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("range");
    QTest::newRow("sqlite, range") << "sqlite" << true;
    QTest::newRow("sqlite, name (trigram index)") << "sqlite" << false;
    QTest::newRow("postgresql, range") << "postgresql" << true;
    QTest::newRow("postgresql, name") << "postgresql" << false;
}

// Rows another position deletes and adds after the first page was read:
// the next pages go on after the last row shown, so no row is skipped or
// shown twice at the edge; the rows the result lost at its end show empty.
void TestStationResultModel::changesBetweenPages()
{
    QFETCH(QString, engine);
    QFETCH(bool, range);
    StationStore *store = this->engine(engine);
    if (!store)
        QSKIP("no PostgreSQL server");
    // Stations of their own, so the other cases keep their fixture.
    const QString tag = QStringLiteral("Paged%1%2").arg(range ? 1 : 0).arg(engine);
    QList<QVariantList> rows;
    for (int i = 0; i < 400; ++i)
        rows << QVariantList{QStringLiteral("%1 %2").arg(tag).arg(i), 20000 + (i % 30), QStringLiteral("Paged"),
                             QStringLiteral("AM")};
    QVERIFY(fill(*store, rows));
    SearchCriteria criteria{QStringLiteral("20000"), range ? QStringLiteral("20100") : QStringLiteral("0"), tag,
                            false, true, QString(), QString()};

    const QList<qint64> before = fullResult(*store, criteria);
    QCOMPARE(before.size(), 400);
    StationResultModel model(*store);
    QVERIFY(model.setSearch(criteria, std::nullopt, nullptr));
    QTRY_VERIFY(model.isCountKnown());
    const int shown = StationResultModel::PageRows;
    QList<qint64> seen;
    for (int row = 0; row < shown; ++row)
        seen << numberAt(model, row);
    QCOMPARE(seen, before.mid(0, shown));

    // Another position: one row gone from the page shown, one from a page
    // not read yet, two new ones in the part not read yet.
    QSqlError error;
    QVERIFY(store->deleteStation(before.at(10), &error));
    QVERIFY(store->deleteStation(before.at(300), &error));
    QVERIFY(store->deleteStation(before.at(301), &error));
    QVERIFY(store->addStation(tag + QStringLiteral(" new"), 20003, QString(), &error));
    QVERIFY(store->addStation(tag + QStringLiteral(" newer"), 20017, QString(), &error));
    const QList<qint64> after = fullResult(*store, criteria);
    QCOMPARE(after.size(), 399);

    const int lastShown = int(after.indexOf(before.at(shown - 1)));
    QVERIFY(lastShown > 0);
    const QList<qint64> expected = before.mid(0, shown) + after.mid(lastShown + 1);
    for (int row = shown; row < model.rowCount(); ++row) {
        const qint64 number = numberAt(model, row);
        if (number >= 0)
            seen << number;
    }
    QCOMPARE(model.rowCount(), 400);
    QCOMPARE(seen, expected);
    QVERIFY(!model.lastError().isValid());
}

void TestStationResultModel::firstScreenBeforeTheCount_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<SearchCriteria>("criteria");
    for (const char *engine : {"sqlite", "postgresql"}) {
        auto row = [&](const char *what) -> QTestData & {
            return QTest::addRow("%s, %s", engine, what) << QString::fromLatin1(engine);
        };
        row("no criteria") << SearchCriteria{QStringLiteral("0"), QStringLiteral("0"), {}, false, false, {}, {}};
        row("name") << SearchCriteria{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("filler"), true, true,
                                      {}, {}};
        row("range") << SearchCriteria{QStringLiteral("400"), QStringLiteral("700"), {}, false, false, {}, {}};
        row("country and mode") << SearchCriteria{QStringLiteral("0"), QStringLiteral("0"), {}, false, false,
                                                  QStringLiteral("GERMANY"), QStringLiteral("usb")};
    }
}

// The first page shows as soon as it is read, with no count before it: the
// rows it holds are the result's, rows found further on are there at once,
// and the count follows between events, growing the rows to the whole
// result.
void TestStationResultModel::firstScreenBeforeTheCount()
{
    QFETCH(QString, engine);
    QFETCH(SearchCriteria, criteria);
    StationStore *store = this->engine(engine);
    if (!store)
        QSKIP("no PostgreSQL server");
    const QList<qint64> full = fullResult(*store, criteria);
    const int n = int(full.size());
    QVERIFY(n > 2 * StationResultModel::PageRows);

    StationResultModel model(*store);
    QSignalSpy known(&model, &StationResultModel::countKnown);
    QVERIFY(model.setSearch(criteria, std::nullopt, nullptr));
    QCOMPARE(model.reads(), 1);
    QCOMPARE(model.countReads(), 0);
    QVERIFY(!model.isCountKnown());
    QVERIFY(model.canFetchMore(QModelIndex()));
    QCOMPARE(model.rowCount(), StationResultModel::PageRows);
    for (int row = 0; row < StationResultModel::PageRows; ++row)
        QCOMPARE(numberAt(model, row), full.at(row));
    QCOMPARE(model.reads(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(known.size(), 1, 60000);
    QCOMPARE(known.first().first().toInt(), n);
    QCOMPARE(model.rowCount(), n);
    QVERIFY(!model.canFetchMore(QModelIndex()));
    QCOMPARE(numberAt(model, n - 1), full.last());
    QCOMPARE(numberAt(model, n / 2), full.at(n / 2));

    // A station far on in the result, before any count: its row, with the
    // rows up to it there.
    StationResultModel far(*store);
    QVERIFY(far.setSearch(criteria, std::nullopt, nullptr));
    QCOMPARE(far.rowOf(full.at(n - 2)), n - 2);
    QVERIFY(!far.isCountKnown());
    QVERIFY(far.rowCount() >= n - 1);
    QCOMPARE(numberAt(far, n - 2), full.at(n - 2));
    QCOMPARE(numberAt(far, n - 3), full.at(n - 3));
    QTRY_VERIFY_WITH_TIMEOUT(far.isCountKnown(), 60000);
    QCOMPARE(far.rowCount(), n);
    QCOMPARE(numberAt(far, n - 1), full.last());

    // Opening on a stored station deep in the result: the pages around it
    // at once, read by keyset from its key with nothing counted before it;
    // its row follows with the count, the rows shown moving along.
    const int at = n - StationResultModel::PageRows - 1;
    const int half = StationResultModel::PageRows / 2;
    StationResultModel located(*store);
    QVERIFY(located.setSearch(criteria, full.at(at), nullptr));
    QCOMPARE(located.reads(), 3);
    QCOMPARE(located.countReads(), 0);
    QVERIFY(!located.isCountKnown());
    QCOMPARE(located.rowOf(full.at(at)), half);
    QVERIFY(!located.isRowPlaced(half));
    QCOMPARE(located.rowCount(), half + StationResultModel::PageRows);
    for (int row = 0; row < located.rowCount(); ++row)
        QCOMPARE(numberAt(located, row), full.at(at - half + row));
    QCOMPARE(located.reads(), 3);
    // The grid at the bottom of those rows: the next page by keyset (one
    // row, the result's last).
    QVERIFY(located.canFetchMore(QModelIndex()));
    located.fetchMore(QModelIndex());
    QVERIFY(!located.canFetchMore(QModelIndex()));
    QCOMPARE(located.rowCount(), half + StationResultModel::PageRows + 1);
    QCOMPARE(numberAt(located, located.rowCount() - 1), full.last());
    const QPersistentModelIndex station = located.index(half, 0);
    QTRY_VERIFY_WITH_TIMEOUT(located.isCountKnown(), 60000);
    QCOMPARE(located.rowCount(), n);
    QCOMPARE(station.row(), at);
    QCOMPARE(located.rowOf(full.at(at)), at);
    QVERIFY(located.isRowPlaced(at));
    for (int row = qMax(0, at - StationResultModel::PageRows); row < n; ++row)
        QCOMPARE(numberAt(located, row), full.at(row));
    QCOMPARE(numberAt(located, 0), full.first());

    // The end at once (Ctrl+End) before the count: the last page read
    // backwards, after the first one; its rows take their places with the
    // count.
    StationResultModel ended(*store);
    QVERIFY(ended.setSearch(criteria, std::nullopt, nullptr));
    QVERIFY(ended.fetchEnd());
    QCOMPARE(ended.reads(), 2);
    QVERIFY(!ended.isCountKnown());
    QVERIFY(!ended.canFetchMore(QModelIndex()));
    QCOMPARE(ended.rowCount(), 2 * StationResultModel::PageRows);
    for (int row = 0; row < StationResultModel::PageRows; ++row) {
        QCOMPARE(numberAt(ended, row), full.at(row));
        QCOMPARE(numberAt(ended, StationResultModel::PageRows + row),
                 full.at(n - StationResultModel::PageRows + row));
    }
    const QPersistentModelIndex last = ended.index(ended.rowCount() - 1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(ended.isCountKnown(), 60000);
    QCOMPARE(ended.rowCount(), n);
    QCOMPARE(last.row(), n - 1);
    for (int row = 0; row < n; ++row)
        QCOMPARE(numberAt(ended, row), full.at(row));
    // Fetching counts the rest at once.
    StationResultModel fetched(*store);
    QVERIFY(fetched.setSearch(criteria, std::nullopt, nullptr));
    fetched.finishCount();
    QVERIFY(fetched.isCountKnown());
    QCOMPARE(fetched.rowCount(), n);
}

void TestStationResultModel::windowBeforeTheCount_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

// The window on 30,000 stations, before the result is counted: the cursor
// on the stored station, Ctrl+End to the last row, the scroll bar following
// the count, and the list scan from the first row.
void TestStationResultModel::windowBeforeTheCount()
{
    QFETCH(QString, engine);
    QTemporaryDir dir;
    StationStore store;
    if (engine == u"sqlite") {
        QVERIFY(store.open(dir.filePath(QStringLiteral("VELM.MDB"))));
    } else {
        if (!m_serverUp)
            QSKIP("no PostgreSQL server");
        QVERIFY(store.open(m_server.uri(m_server.createDatabase())));
    }
    constexpr int Stations = 30000;
    QVERIFY(fill(store, generatedStations(Stations)));
    const SearchCriteria all{QStringLiteral("0"), QStringLiteral("0"), {}, false, false, {}, {}};
    const QList<qint64> full = fullResult(store, all);
    QCOMPARE(full.size(), Stations);

    VelmCode values;
    values.INI_FILE = dir.filePath(QStringLiteral("VELM.INI"));
    CallingForm form;
    values.CALLING_FORM = &form;
    ScriptedDialogs dialogs;
    const QString section = QStringLiteral("SEARCH DB");
    const int stored = 20000;
    INI_WRITE(section, QStringLiteral("ACTREC"), QString::number(full.at(stored)), values.INI_FILE);
    {
        REC_TAB window(values, dialogs, store);
        window.show();
        StationResultModel *model = window.result();
        QVERIFY(!model->isCountKnown());
        QCOMPARE(window.currentNumber(), std::optional<qint64>(full.at(stored)));
        // Its row follows with the count; the cursor stays on it, on screen.
        QVERIFY(!model->isRowPlaced(window.DBGrid1()->currentIndex().row()));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(model->isCountKnown(), 60000);
        QCOMPARE(window.DBGrid1()->currentIndex().row(), stored);
        QCOMPARE(window.currentNumber(), std::optional<qint64>(full.at(stored)));
        QTRY_VERIFY(window.DBGrid1()->viewport()->rect().intersects(
            window.DBGrid1()->visualRect(window.DBGrid1()->currentIndex())));
        window.close();
    }
    {
        // Ctrl+End at once after the opening: the last rows at once, their
        // row numbers with the count.
        REC_TAB window(values, dialogs, store);
        window.show();
        StationResultModel *model = window.result();
        QVERIFY(!model->isCountKnown());
        const int reads = model->reads();
        QTest::keyClick(window.DBGrid1(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(window.currentNumber(), std::optional<qint64>(full.last()));
        QVERIFY(!model->isCountKnown());
        QCOMPARE(model->countReads(), 0);
        QVERIFY(model->reads() - reads <= 2);
        QTRY_VERIFY_WITH_TIMEOUT(model->isCountKnown(), 60000);
        QCOMPARE(model->rowCount(), Stations);
        QCOMPARE(window.DBGrid1()->currentIndex().row(), Stations - 1);
        QCOMPARE(window.currentNumber(), std::optional<qint64>(full.last()));
        window.close();
    }

    INI_WRITE(section, QStringLiteral("ACTREC"), QString::number(full.first()), values.INI_FILE);
    {
        REC_TAB window(values, dialogs, store);
        window.show();
        StationResultModel *model = window.result();
        QVERIFY(!model->isCountKnown());
        QCOMPARE(window.currentNumber(), std::optional<qint64>(full.first()));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(model->isCountKnown(), 60000);
        QCOMPARE(model->rowCount(), Stations);
        QScrollBar *bar = window.DBGrid1()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() >= Stations - window.DBGrid1()->viewport()->height());
        QVERIFY(dialogs.shown.isEmpty());
    }
    {
        REC_TAB window(values, dialogs, store);
        window.show();
        QVERIFY(!window.result()->isCountKnown());
        QVERIFY(window.Command_scanlist()->isEnabled());
        window.Command_scanlist_Click();
        QTRY_COMPARE(form.lists.size(), 1);
        StationScanList list = form.lists.first();
        const StationScanList::Probe probe = [](qint64) { return std::optional<QString>(QStringLiteral("1000.00")); };
        for (int row = 0; row < 3; ++row)
            QCOMPARE(list.next(probe), std::optional<qint64>(full.at(row)));
    }
    QVERIFY(form.calls.isEmpty());
}

// A window opened on a station near the end of a large list: the cursor is
// on it, shown, with a page or two of the list read; Ctrl+End reaches the
// last row by reading the last page alone.
void TestStationResultModel::windowOpensNearTheEnd()
{
    QTemporaryDir dir;
    StationStore store;
    QVERIFY(store.open(dir.filePath(QStringLiteral("VELM.MDB"))));
    QVERIFY(fill(store, generatedStations(30000)));
    const SearchCriteria all{QStringLiteral("0"), QStringLiteral("0"), {}, false, false, {}, {}};
    const QList<qint64> full = fullResult(store, all);
    const qint64 stored = full.at(full.size() - 5);

    VelmCode values;
    values.INI_FILE = dir.filePath(QStringLiteral("VELM.INI"));
    CallingForm form;
    values.CALLING_FORM = &form;
    INI_WRITE(QStringLiteral("SEARCH DB"), QStringLiteral("ACTREC"), QString::number(stored), values.INI_FILE);
    ScriptedDialogs dialogs;
    REC_TAB window(values, dialogs, store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.currentNumber(), std::optional<qint64>(stored));
    QTRY_VERIFY_WITH_TIMEOUT(window.result()->isCountKnown(), 60000);
    QCOMPARE(window.DBGrid1()->currentIndex().row(), int(full.size() - 5));
    QTRY_VERIFY(window.DBGrid1()->viewport()->rect().intersects(
        window.DBGrid1()->visualRect(window.DBGrid1()->currentIndex())));
    QCOMPARE(window.result()->rowCount(), int(full.size()));
    QVERIFY(window.result()->cachedRows() <= 2 * StationResultModel::PageRows);

    QTest::keyClick(window.DBGrid1(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(window.currentNumber(), std::optional<qint64>(full.first()));
    const int reads = window.result()->reads();
    QTest::keyClick(window.DBGrid1(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(window.currentNumber(), std::optional<qint64>(full.last()));
    QVERIFY(window.result()->reads() - reads <= 2);
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(form.calls.isEmpty());
    window.close();
    QCOMPARE(INI_READ(QStringLiteral("SEARCH DB"), QStringLiteral("ACTREC"), QString(), values.INI_FILE),
             QString::number(full.last()));
}

// An import (another connection, a short busy timeout) commits at once
// while the window shows a result it has not read through; the next
// search shows its stations.
void TestStationResultModel::importCommitsWhileWindowIsOpen()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VELM.MDB"));
    StationStore program;
    QVERIFY(program.open(path));
    QVERIFY(fill(program, generatedStations(5000)));

    VelmCode values;
    values.INI_FILE = dir.filePath(QStringLiteral("VELM.INI"));
    ScriptedDialogs dialogs;
    REC_TAB window(values, dialogs, program);
    window.show();
    QTRY_COMPARE(window.result()->rowCount(), 5000);
    window.DBGrid1()->scrollTo(window.result()->index(1000, 1));
    QCoreApplication::processEvents();

    StationStore importer;
    StationStore::Options quick;
    quick.busyTimeoutMs = 100;
    QVERIFY(importer.open(path, quick));
    qsizetype failedRow = -1;
    QSqlError error;
    QVERIFY2(importer.addStations(FixtureColumns, {{QStringLiteral("Imported"), 7000, QString(), QString()}}, true,
                                  &failedRow, &error),
             qPrintable(error.text()));
    QCOMPARE(importer.stationCount(nullptr).value_or(-1), 5001);

    window.Command1_Click();
    QTRY_COMPARE(window.result()->rowCount(), 5001);
    QVERIFY(dialogs.shown.isEmpty());
    window.close();
}

// The server restarts while the window is open: the next page read makes
// a new connection by itself, and nothing is printed or shown.
void TestStationResultModel::serverRestartedUnderOpenWindow()
{
    if (!m_serverUp)
        QSKIP("no PostgreSQL server");
    PgServer own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    StationStore store;
    QVERIFY(store.open(own.uri(own.createDatabase())));
    QVERIFY(fill(store, generatedStations(1000)));
    const SearchCriteria all{QStringLiteral("0"), QStringLiteral("0"), {}, false, false, {}, {}};
    const QList<qint64> full = fullResult(store, all);

    QTemporaryDir dir;
    VelmCode values;
    values.INI_FILE = dir.filePath(QStringLiteral("VELM.INI"));
    ScriptedDialogs dialogs;
    QStringList messages;
    g_messages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    {
        REC_TAB window(values, dialogs, store);
        window.show();
        QTRY_COMPARE(window.result()->rowCount(), 1000);

        QVERIFY(own.stop());
        QVERIFY(own.start());
        QCOMPARE(numberAt(*window.result(), 900), full.at(900));
        QTest::keyClick(window.DBGrid1(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(window.currentNumber(), std::optional<qint64>(full.last()));
        window.close();
    }
    qInstallMessageHandler(previous);
    g_messages = nullptr;
    QCOMPARE(messages, QStringList());
    QCOMPARE(dialogs.shown, QStringList());
    QVERIFY(own.stop());
}

// With accessibility on and a client reading the grid's children, as
// screen readers do, the grid hands over the headers and the rows on screen
// only, and keeps a bounded number of cell objects however far the client
// reads; every cell stays reachable through the table interface, and the
// focus event names the current cell.
void TestStationResultModel::accessibilityStaysBounded()
{
    QTemporaryDir dir;
    StationStore store;
    QVERIFY(store.open(dir.filePath(QStringLiteral("VELM.MDB"))));
    QVERIFY(fill(store, generatedStations(30000)));

    VelmCode values;
    values.INI_FILE = dir.filePath(QStringLiteral("VELM.INI"));
    ScriptedDialogs dialogs;
    QStringList focused;
    g_focused = &focused;
    QAccessible::installUpdateHandler(collectFocus);
    QAccessible::setActive(true);
    {
        REC_TAB window(values, dialogs, store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        StationResultModel *model = window.result();
        const int nameColumn = model->record().indexOf(QStringLiteral("NAME"));
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(window.DBGrid1());
        QVERIFY(grid);
        QCOMPARE(grid->role(), QAccessible::Table);
        QAccessibleTableInterface *table = grid->tableInterface();
        QVERIFY(table);
        QTRY_COMPARE(table->rowCount(), 30000);
        const int columns = model->columnCount();

        QAccessible::Id firstCell = 0;
        for (int page = 0; page < 40; ++page) {
            const int children = grid->childCount();
            QVERIFY(children > columns);
            QVERIFY(children <= columns * 40);
            // A client reads every child.
            for (int i = 0; i < children; ++i) {
                QAccessibleInterface *child = grid->child(i);
                QVERIFY(child);
                QCOMPARE(grid->indexOfChild(child), i);
                QAccessibleTableCellInterface *cell = child->tableCellInterface();
                QVERIFY(cell);
                const QString expected = cell->rowIndex() < 0
                    ? model->headerData(cell->columnIndex(), Qt::Horizontal).toString()
                    : model->data(model->index(cell->rowIndex(), cell->columnIndex())).toString();
                QCOMPARE(child->text(QAccessible::Name), expected);
                if (!firstCell && cell->rowIndex() == 0)
                    firstCell = QAccessible::uniqueId(child);
            }
            QTest::keyClick(window.DBGrid1(), Qt::Key_PageDown);
        }
        // The first cells read are let go again.
        QVERIFY(firstCell);
        QVERIFY(!QAccessible::accessibleInterface(firstCell));

        QAccessibleInterface *last = table->cellAt(29999, nameColumn);
        QVERIFY(last);
        QCOMPARE(last->text(QAccessible::Name), QStringLiteral("Station 29999"));

        focused.clear();
        QTest::keyClick(window.DBGrid1(), Qt::Key_End, Qt::ControlModifier);
        // Focus events reach a handler only where a platform bridge makes
        // accessibility active (not offscreen).
        if (QAccessible::isActive())
            QCOMPARE(focused, QStringList{window.currentCellText()});
        QAccessibleInterface *current = grid->focusChild();
        QVERIFY(current);
        QCOMPARE(current->text(QAccessible::Name), window.currentCellText());
        const int index = grid->indexOfChild(current);
        QVERIFY(index >= columns && index < grid->childCount());
        QCOMPARE(grid->child(index)->text(QAccessible::Name), window.currentCellText());
        window.close();
    }
    QAccessible::setActive(false);
    QAccessible::installUpdateHandler(nullptr);
    g_focused = nullptr;
}

QTEST_MAIN(TestStationResultModel)
#include "tst_stationresultmodel.moc"
