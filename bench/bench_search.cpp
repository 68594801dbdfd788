// bench_search [stations...]: the search window on 100,000 stations (or on
// each count given, e.g. "bench_search 100000 1000000"), on the SQLite file
// and on a PostgreSQL server holding the same stations (a server of the
// benchmark's own, locale C, over its Unix socket), side by side in one run.
// For each count and engine:
//  (1) the first screen of a search: the grid's search (its first page;
//      the count follows) and the texts of its first 30 rows, against the plain
//      statement on the same connection reading those 30 rows;
//  (2) the "&Database" click to the painted window, no criteria, stored
//      station first, in the middle, last of the result (offscreen);
//  (3) Ctrl+End in the open window to the painted last row;
//  (4) memory of the open window holding the whole table as its result,
//      after paging through 200 screens and Ctrl+End, above the program
//      without it; once plain and once with accessibility on and a client
//      reading every child of the grid at each screen;
//  (5) an import (a second connection, busy timeout 5 s) committing while
//      the window shows a result it has not read through;
//  (6) "Liste &scannen": the list from the current row (the first) to the
//      first station tuned (its row read to recall it), and the memory the
//      list holds while it walks 100 pages.
// The rows are generated once per count and copied to the server once.
// Everything lives in a temporary directory.

#include "app/inifile.h"
#include "app/velmcode.h"
#include "bench/benchsupport.h"
#include "stations/rec_tab.h"
#include "stations/searchscan.h"
#include "stations/searchstatement.h"
#include "stations/stationactions.h"
#include "stations/stationresultmodel.h"
#include "stations/stationstore.h"
#include "ui/dialogs.h"

#include "pgserver.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// Rows counted as one screen: the first-screen timing reads the texts of this many rows, and the
// plain statement reads the same number, so the two figures in (1) compare like with like.
constexpr int ScreenRows = 30;

// Takes the samples by value and sorts the copy. An empty set gives -1, which is then printed as a
// time. An even count averages the two middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives
// (2 + 3) / 2 = 2.5.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    // Elapsed nanoseconds turned into milliseconds, so times below one millisecond keep their
    // fraction.
    return double(timer.nsecsElapsed()) / 1e6;
}

// Resident memory of the process in MB, after handing freed memory back.
double residentMb()
{
    // Hands freed heap pages back to the kernel first, so the resident size reflects memory still
    // in use rather than memory freed but kept by malloc.
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmRSS:   51200 kB". mid(6) drops the key, and the first word left is
    // the size in kB, which is divided by 1024 (51200 kB gives 50.0 MB). Without the file or the
    // line the result is -1.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The table as the program creates it, filled with count generated
// stations in one transaction; the program adds its search indexes when it
// first opens the file.
bool fill(const QString &path, int count)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    const char *prefixes[] = {"Radio", "Deutsche Welle", "BBC", "Voice of", "China Radio",
                              "Wetterdienst", "Küstenfunk", "RTTY", "Utility", "Beacon"};
    const char *countries[] = {"Germany", "UK", "France", "China", "USA", "Österreich",
                               "Czechia", "Netherlands", "Ireland", "Japan", "Brazil", "Egypt"};
    const char *modes[] = {"AM", "USB", "LSB", "CW", "FM", "RTTY"};
    // A fixed seed makes every run generate the same stations for a given count. The draws happen
    // in a fixed order per row (prefix, frequency, country, mode), so reordering them changes
    // every row after the first.
    std::mt19937 random(7712);
    // Hundredths drawn from 1000 to 3000000 and divided by 100 give frequencies from 10.00 to
    // 30000.00 in steps of 0.01.
    std::uniform_int_distribution<int> tenHz(1000, 3000000);

    // Errors here are not checked. Only the frequency index is created at this point; the search
    // indexes come from StationStore::open, and runCount times that call separately.
    sqlite3_exec(db,
                 "CREATE TABLE RECEIVE (Number INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, "
                 "FREQUENCY REAL, COUNTRY TEXT, MODE TEXT, BANDWITH TEXT, BFO TEXT, AGC TEXT, "
                 "RF_GAIN TEXT, SQUELCH TEXT, NOISE_BLANKER TEXT, DATE TEXT);"
                 "CREATE INDEX RECEIVE_FREQUENCY ON RECEIVE (FREQUENCY);",
                 nullptr, nullptr, nullptr);
    // One transaction for all rows, so the whole fill is a single commit instead of one commit per
    // insert.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE, BANDWITH, BFO, AGC, "
                       "RF_GAIN, SQUELCH, NOISE_BLANKER, DATE) "
                       "VALUES (?, ?, ?, ?, '6', '0', 'FAST', '10', 'OFF', 'ON', '01.02.2003')",
                       -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
        // The running index makes every name unique, for example "BBC 42".
        const QByteArray name =
            QByteArray(prefixes[random() % std::size(prefixes)]) + ' ' + QByteArray::number(i);
        // SQLITE_TRANSIENT makes SQLite copy the name, because the QByteArray is destroyed at the
        // end of each iteration. The literals below outlive the statement, so SQLITE_STATIC is
        // enough for them.
        sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, tenHz(random) / 100.0);
        sqlite3_bind_text(insert, 3, countries[random() % std::size(countries)], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, modes[random() % std::size(modes)], -1, SQLITE_STATIC);
        // The result of each step is not checked; only the COMMIT's result decides what fill
        // returns.
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Copies every row of the SQLite store into the server's RECEIVE, numbers
// included, in statements of 2,000 rows with the values quoted by the
// driver. Returns false with a reason.
bool copyToServer(const StationStore &from, const StationStore &to, QString *why)
{
    // One column list serves both the SELECT and the INSERT, so the value positions line up,
    // Number included.
    const QStringList columns = {"Number", "NAME", "FREQUENCY", "COUNTRY", "MODE", "BANDWITH", "BFO",
                                 "AGC", "RF_GAIN", "SQUELCH", "NOISE_BLANKER", "DATE"};
    QSqlQuery read(from.database());
    // Forward-only, so the driver does not keep every row it has already read.
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1 FROM RECEIVE ORDER BY Number").arg(columns.join(u',')))) {
        *why = read.lastError().text();
        return false;
    }
    QSqlDatabase db = to.database();
    QSqlDriver *driver = db.driver();
    const QString head = QStringLiteral("INSERT INTO RECEIVE (%1) VALUES ").arg(columns.join(u','));
    QStringList rows;
    // An empty batch counts as success. This covers an empty table and the final flush when the
    // row count is a multiple of 2,000. The batch is cleared whether or not the statement worked.
    auto flush = [&] {
        if (rows.isEmpty())
            return true;
        QSqlQuery insert(db);
        const bool ok = insert.exec(head + rows.join(u','));
        if (!ok)
            *why = insert.lastError().text();
        rows.clear();
        return ok;
    };
    db.transaction();
    while (read.next()) {
        QStringList values;
        for (int c = 0; c < columns.size(); ++c) {
            // The field is typed by the value's own type, so the target driver quotes and escapes
            // text, writes numbers as literals, and keeps NULLs as NULL.
            QSqlField field(QString(), read.value(c).metaType());
            field.setValue(read.value(c));
            values << driver->formatValue(field);
        }
        rows << u'(' + values.join(u',') + u')';
        // With 100,000 rows this sends 50 statements, and the final flush finds nothing left.
        if (rows.size() == 2000 && !flush())
            return false;
    }
    if (!flush())
        return false;
    QSqlQuery finish(db);
    // The rows were inserted with explicit Numbers, so the serial sequence never advanced. Setting
    // it to the largest Number lets the next plain insert, such as the import in (5), get max + 1
    // instead of a number already taken. VACUUM ANALYZE runs after the commit because VACUUM
    // cannot run inside a transaction; it also refreshes the planner's statistics for the
    // searches.
    const bool ok = db.commit()
        && finish.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('receive', 'number'), "
                                      "(SELECT max(number) FROM receive))"))
        && finish.exec(QStringLiteral("VACUUM ANALYZE receive"));
    if (!ok)
        *why = finish.lastError().text();
    return ok;
}

// The single wildcards flag fills both boolean fields of SearchCriteria. Passing "0" for both
// frequencies is how every case here asks for no frequency range.
SearchCriteria criteria(const char *frq1, const char *frq2, const char *name = "", bool wildcards = false,
                        const char *country = "", const char *mode = "")
{
    return SearchCriteria{QString::fromUtf8(frq1), QString::fromUtf8(frq2), QString::fromUtf8(name),
                          wildcards, wildcards, QString::fromUtf8(country), QString::fromUtf8(mode)};
}

// The first screen as the grid shows it: the search, then the texts of
// every column of its first rows (the count comes afterwards).
void firstScreen(const StationStore &store, const SearchCriteria &c)
{
    // A fresh model on each call, so every timing includes the whole setSearch.
    StationResultModel model(store);
    if (!model.setSearch(c, std::nullopt, nullptr))
        return;
    // The volatile sink keeps the text reads from being optimised away.
    volatile int sink = 0;
    // qMin covers results shorter than a screen. rowCount is read right after setSearch, before
    // any count is finished.
    for (int row = 0; row < qMin(ScreenRows, model.rowCount()); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            sink = sink + int(model.data(model.index(row, column)).toString().size());
}

// The rows of a search's result, as the grid counts them.
int resultRows(const StationStore &store, const SearchCriteria &c)
{
    // finishCount makes rowCount the size of the whole result, not just the part fetched so far.
    StationResultModel model(store);
    if (!model.setSearch(c, std::nullopt, nullptr))
        return -1;
    model.finishCount();
    return model.rowCount();
}

// The plain statement (no paging, no count), its first rows read.
void plainStatement(const StationStore &store, const SearchCriteria &c)
{
    // The store's own statement and bind values for the criteria, bound positionally in their
    // given order.
    const SearchStatement statement = store.searchStatement(c);
    QSqlQuery query(store.database());
    query.setForwardOnly(true);
    query.prepare(statement.sql);
    for (const QVariant &value : statement.values)
        query.addBindValue(value);
    query.exec();
    volatile int sink = 0;
    for (int row = 0; row < ScreenRows && query.next(); ++row)
        for (int column = 0; column < query.record().count(); ++column)
            sink = sink + int(query.value(column).toString().size());
    // Releases the still-active query, so the connection is not left holding an open read before
    // the next measurement.
    query.finish();
}

// Paint of the grid's viewport: the window is on the screen with its rows.
class PaintWatch : public QObject
{
public:
    // Set by the first paint and never reset, so each measurement needs its own watch.
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        // Returning false lets the paint go on to the viewport.
        return false;
    }
    void waitForPaint()
    {
        QElapsedTimer timer;
        timer.start();
        // Spins the event loop in 5 ms slices. It gives up after 60 s, so a window that never
        // paints ends the wait instead of hanging; the caller then records the timeout as the
        // time.
        while (!painted && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

// The label printed in the tables and the store it measures; the store is not owned here.
struct Engine
{
    const char *name;
    StationStore *store;
};

// A client of the accessibility bus reading the grid: every child's text.
void readAccessibleChildren(QTableView *grid)
{
    // The interface can be null, and the loop guards for that. Asking for each child makes the
    // accessibility layer build an interface per cell, which is what the accessible row in (4)
    // charges to the window.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(grid);
    volatile int sink = 0;
    for (int i = 0; iface && i < iface->childCount(); ++i)
        if (QAccessibleInterface *child = iface->child(i))
            sink = sink + int(child->text(QAccessible::Name).size());
}

// The Number at a rank in Number order, without assuming Numbers run from 1. Rank 50,000 of
// 100,000 is the 50,001st row. A rank past the end leaves no row, and the result is 0.
qint64 numberAtRank(const StationStore &store, int rank)
{
    QSqlQuery q(store.database());
    q.exec(QStringLiteral("SELECT Number FROM RECEIVE ORDER BY Number LIMIT 1 OFFSET %1").arg(rank));
    q.next();
    return q.value(0).toLongLong();
}

void runCount(int count, PgServer *server, const QString &root)
{
    // One directory per count under the bench root, removed with everything in it when runCount
    // returns.
    QTemporaryDir dir(root + QStringLiteral("/XXXXXX"));
    VelmCode values;
    values.INI_FILE = dir.filePath(QStringLiteral("VELM.INI"));
    values.MDB_FILE = dir.filePath(QStringLiteral("VELM.MDB"));
    // fill's result is ignored; only its time is printed.
    const double fillMs = millisecondsOf([&] { fill(values.MDB_FILE, count); });
    StationStore file;
    const double indexMs = millisecondsOf([&] { file.open(values.MDB_FILE); });
    std::printf("\n=== %d stations: SQLite file generated in %.0f ms, search indexes built in %.0f ms\n",
                count, fillMs, indexMs);

    StationStore pg;
    bool serverReady = false;
    if (server) {
        QString why;
        const double copyMs = millisecondsOf([&] {
            // If open fails, the copy is skipped by short-circuit. Either failure appends the
            // store's unavailable text to why, and the server counts as ready only when why stays
            // empty.
            if (!pg.open(server->uri(server->createDatabase())) || !copyToServer(file, pg, &why))
                why += pg.unavailableText();
        });
        serverReady = why.isEmpty();
        if (serverReady)
            std::printf("    copied to the PostgreSQL server in %.0f ms\n", copyMs);
        else
            std::printf("    cannot fill the server: %s\n", qPrintable(why));
    }
    std::vector<Engine> engines{{"SQLite", &file}};
    if (serverReady)
        engines.push_back({"PostgreSQL", &pg});
    const bool large = count >= 500000;
    // At 500,000 stations or more, 5 rounds per median instead of 15.
    const int rounds = large ? 5 : 15;

    // (1) First screen.
    struct Case
    {
        const char *title;
        SearchCriteria criteria;
    };
    const Case cases[] = {
        {"no criteria", criteria("0", "0")},
        {"*radio*", criteria("0", "0", "radio", true)},
        {"country österreich + mode usb", criteria("0", "0", "", false, "österreich", "usb")},
        {"range 6000..6200 kHz", criteria("6000", "6200")},
    };
    std::printf("(1) first screen (search + %d rows' texts) / plain statement's first %d rows; medians of %d\n",
                ScreenRows, ScreenRows, rounds);
    std::printf("    %-32s", "search (rows)");
    for (const Engine &e : engines)
        std::printf(" %13s %9s %6s", e.name, "plain", "ratio");
    std::printf("\n");
    for (const Case &c : cases) {
        int rows = 0;
        std::vector<std::vector<double>> grid(engines.size()), plain(engines.size());
        for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < engines.size(); ++i) {
                // Both the engine order and the grid/plain order change from round to round, so
                // neither always runs first on a warmer cache. With two engines, round 0 runs
                // SQLite plain then grid, then PostgreSQL plain then grid; round 1 runs PostgreSQL
                // grid then plain, then SQLite grid then plain.
                const size_t e = (i + size_t(round)) % engines.size();
                auto viaGrid = [&] { grid[e].push_back(millisecondsOf([&] { firstScreen(*engines[e].store, c.criteria); })); };
                auto viaPlain = [&] { plain[e].push_back(millisecondsOf([&] { plainStatement(*engines[e].store, c.criteria); })); };
                if (round % 2) {
                    viaGrid();
                    viaPlain();
                } else {
                    viaPlain();
                    viaGrid();
                }
            }
        }
        // The result size is counted once, on the first engine (SQLite), outside the timed rounds.
        rows = resultRows(*engines.front().store, c.criteria);
        std::printf("    %-32s", qPrintable(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(c.title)).arg(rows)));
        for (size_t e = 0; e < engines.size(); ++e) {
            const double g = median(grid[e]), p = median(plain[e]);
            // The ratio is grid time over plain time; 2.0 means the first screen took twice as
            // long as the bare statement.
            std::printf(" %10.2f ms %6.2f ms %6.1f", g, p, g / p);
        }
        std::printf("\n");
    }

    // Collects every message the windows would have shown; they are printed at the end of the
    // count.
    ScriptedDialogs dialogs;
    const QString section = QStringLiteral("SEARCH DB");
    // Rewrites the [SEARCH DB] keys before each window: the stored station goes in ACTREC, and the
    // frequency, name, country and mode criteria are set to empty, so every opening starts from no
    // criteria.
    auto prepareIni = [&](qint64 actrec) {
        INI_WRITE(section, QStringLiteral("ACTREC"), QString::number(actrec), values.INI_FILE);
        INI_WRITE(section, QStringLiteral("FRQ1"), QStringLiteral("0"), values.INI_FILE);
        INI_WRITE(section, QStringLiteral("FRQ2"), QStringLiteral("0"), values.INI_FILE);
        INI_WRITE(section, QStringLiteral("NAME"), QString(), values.INI_FILE);
        INI_WRITE(section, QStringLiteral("COUNTRY"), QString(), values.INI_FILE);
        INI_WRITE(section, QStringLiteral("MODE"), QString(), values.INI_FILE);
    };

    // (2) The window, (3) Ctrl+End.
    const qint64 firstNumber = numberAtRank(file, 0);
    const qint64 middleNumber = numberAtRank(file, count / 2);
    const qint64 lastNumber = numberAtRank(file, count - 1);
    struct Opening
    {
        const char *title;
        qint64 actrec;
    };
    const Opening openings[] = {{"stored station first", firstNumber},
                                {"stored station in the middle", middleNumber},
                                {"stored station last", lastNumber}};
    std::printf("(2) \"&Database\" click to painted window, no criteria (%d rows); medians of %d\n", count, rounds);
    for (const Opening &o : openings) {
        std::printf("    %-32s", o.title);
        for (const Engine &e : engines) {
            std::vector<double> times;
            bool onIt = true;
            for (int round = 0; round < rounds; ++round) {
                prepareIni(o.actrec);
                PaintWatch watch;
                QElapsedTimer timer;
                timer.start();
                // The timer starts before construction, so the time covers building the window and
                // its search up to the first paint.
                auto window = std::make_unique<REC_TAB>(values, dialogs, *e.store);
                // The filter sits on the viewport because the rows are painted there, not on the
                // window frame.
                window->DBGrid1()->viewport()->installEventFilter(&watch);
                window->show();
                watch.waitForPaint();
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
                // A single round whose cursor lands elsewhere marks the whole opening.
                onIt = onIt && window->currentNumber() == o.actrec;
                window->close();
            }
            std::printf(" %s %9.1f ms%s", e.name, median(times), onIt ? "" : " (cursor NOT on it)");
        }
        std::printf("\n");
    }
    std::printf("(3) Ctrl+End to the painted last row; medians of %d\n    %-32s", rounds, "");
    for (const Engine &e : engines) {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            // Here the watch is installed only after the show has been processed, so the window's
            // opening paint is not counted; only the paint after Ctrl+End ends the wait.
            prepareIni(firstNumber);
            REC_TAB window(values, dialogs, *e.store);
            window.show();
            QCoreApplication::processEvents();
            PaintWatch watch;
            window.DBGrid1()->viewport()->installEventFilter(&watch);
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(window.DBGrid1(), Qt::Key_End, Qt::ControlModifier);
            watch.waitForPaint();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            // A mark is printed for each round that did not end on the last station.
            if (window.currentNumber() != lastNumber)
                std::printf(" (not on the last row)");
            window.close();
        }
        std::printf(" %s %9.1f ms", e.name, median(times));
    }
    std::printf("\n");

    // (4) Memory.
    std::printf("(4) memory of the open window with the whole table, after 200 screens and Ctrl+End\n");
    for (const bool accessible : {false, true}) {
        std::printf("    %-32s", accessible ? "accessibility on, client reading" : "accessibility off");
        for (const Engine &e : engines) {
            prepareIni(firstNumber);
            // Accessibility is switched on before the window exists, so its interfaces grow with
            // the paging, and it is switched off again after each engine.
            QAccessible::setActive(accessible);
            const double before = residentMb();
            double peak = before;
            {
                REC_TAB window(values, dialogs, *e.store);
                window.show();
                QCoreApplication::processEvents();
                for (int screen = 0; screen < 200; ++screen) {
                    QTest::keyClick(window.DBGrid1(), Qt::Key_PageDown);
                    QCoreApplication::processEvents();
                    if (accessible)
                        readAccessibleChildren(window.DBGrid1());
                }
                QTest::keyClick(window.DBGrid1(), Qt::Key_End, Qt::ControlModifier);
                QCoreApplication::processEvents();
                if (accessible)
                    readAccessibleChildren(window.DBGrid1());
                // Read while the window is still open, after the last screen, so the figure
                // includes what the window holds.
                peak = residentMb();
                window.close();
            }
            QAccessible::setActive(false);
            std::printf(" %s %7.1f MB", e.name, peak - before);
        }
        std::printf("\n");
    }

    // (5) An import while the window is open.
    std::printf("(5) import commit (1 row, busy timeout 5 s) while the window shows an unread result\n    %-32s", "");
    for (const Engine &e : engines) {
        prepareIni(firstNumber);
        REC_TAB window(values, dialogs, *e.store);
        window.show();
        QCoreApplication::processEvents();
        // A second connection to the same location as the window's store. For SQLite this is
        // another connection to the same file, next to the window's unread result.
        StationStore importer;
        importer.open(e.store->location(), StationStore::Options());
        qsizetype failedRow = -1;
        QSqlError error;
        bool ok = false;
        QStringList names;
        // Takes the column names as the store spells them, matched without regard to case. The
        // values below are given as name then frequency, which matches names only while the store
        // lists NAME before FREQUENCY, as the table created by fill does.
        for (const StationColumn &column : importer.columns(nullptr))
            if (column.name.compare(QLatin1String("NAME"), Qt::CaseInsensitive) == 0
                || column.name.compare(QLatin1String("FREQUENCY"), Qt::CaseInsensitive) == 0)
                names << column.name;
        const double ms = millisecondsOf([&] {
            ok = importer.addStations(names, {{QStringLiteral("Imported"), 7000.0}}, true, &failedRow, &error);
        });
        std::printf(" %s %7.1f ms %s", e.name, ms, ok ? "committed" : qPrintable(QStringLiteral("FAILED: ") + error.text()));
        window.close();
    }
    std::printf("\n");

    // (6) The list scan.
    std::printf("(6) \"Liste &scannen\" from the first row: to the first station's frequency; memory of 100 pages walked\n    %-32s", "");
    for (const Engine &e : engines) {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            times.push_back(millisecondsOf([&] {
                // A fresh list each round, and only its first step is timed. The callback reads
                // the station by number and returns its frequency text, or nothing when no station
                // has that number.
                StationScanList list = searchScanList(*e.store, criteria("0", "0"), std::nullopt);
                list.next([&](qint64 number) -> std::optional<QString> {
                    const std::optional<StationRecord> found = e.store->findStation(number, nullptr);
                    if (!found)
                        return std::nullopt;
                    return StationActions::frequencyText(*found);
                });
            }));
        }
        const double before = residentMb();
        double held = 0;
        {
            StationScanList list = searchScanList(*e.store, criteria("0", "0"), std::nullopt);
            // Walks 100 pages of PageSize steps. The callback returns a fixed text without reading
            // the store, so the held figure is the list's own memory.
            for (int step = 0; step < 100 * StationScanList::PageSize; ++step)
                list.next([](qint64) -> std::optional<QString> { return QStringLiteral("5955.00"); });
            // Taken while the list is still alive, before the block destroys it.
            held = residentMb() - before;
        }
        std::printf(" %s %7.2f ms %6.1f MB", e.name, median(times), held);
    }
    std::printf("\n");
    if (!dialogs.shown.isEmpty())
        std::printf("    messages shown: %s\n", qPrintable(dialogs.shown.join(QStringLiteral(" | "))));
    pg.close();
}

} // namespace

int main(int argc, char **argv)
{
    // Runs offscreen unless the caller chose a platform, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> counts;
    // Arguments that are not positive numbers are skipped: "abc 0 5000" gives just 5000, and no
    // usable argument gives 100,000.
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).toInt() > 0)
            counts.push_back(QByteArray(argv[i]).toInt());
    if (counts.empty())
        counts.push_back(100000);
    // A fixed 8-point application font, so the grid's row heights, and with them the rows per
    // screen, do not follow the host's default font.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    QApplication::setFont(font);

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_search: no temporary directory\n");
        return 1;
    }
    useBenchDirectory(dir.path());
    PgServer server;
    // A server that fails to start is not fatal: the counts then run on SQLite alone, and the
    // reason is printed in the header line.
    const bool serverUp = server.start();
    std::printf("bench_search: SQLite %s; PostgreSQL %s\n", sqlite3_libversion(),
                serverUp ? "server of its own, locale C, Unix socket" : qPrintable(QStringLiteral("absent: ") + server.error()));
    for (const int count : counts)
        runCount(count, serverUp ? &server : nullptr, dir.path());
    return 0;
}
