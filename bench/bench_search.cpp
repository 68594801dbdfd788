// bench_search [stations]: the station search on 100,000 stations (or as
// many as given), measured side by side in one run.
//  (a) a search as the search window runs it (StationStore::runSearch and
//      the grid model's first fetch) against the same statement with the
//      same values on the bare engine through the sqlite3 C API (the plain
//      statement, without the store's name index), stepping
//      as many rows as the model fetched and reading every column; once on
//      a connection of its own with the engine's built-in LIKE, and once on
//      the store's own handle, whose LIKE is the program's Unicode one.
//      Medians over interleaved rounds;
//  (b) the "&Database" click: constructing the search window, loading it
//      (pick lists, settings, first search), showing it, the activation
//      that moves the cursor to the stored station, until the grid has
//      painted; offscreen, for three stored stations;
//  (c) the same searches as the search window runs them on the SQLite file
//      and on a PostgreSQL server holding the same 100,000 stations (a
//      server of the benchmark's own, locale C, over its Unix socket),
//      side by side, with the two known pitfalls: a server locale that
//      folds ASCII only, and patterns too short for the trigram index.
// Everything lives in a temporary directory.

#include "app/filelocations.h"
#include "app/inifile.h"
#include "app/velmcode.h"
#include "bench/benchsupport.h"
#include "stations/rec_tab.h"
#include "stations/searchstatement.h"
#include "stations/stationstore.h"
#include "ui/dialogs.h"

#include "pgserver.h"

#include <QTableView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

int StationCount = 100000;
constexpr int SearchRounds = 50;
constexpr int OpenRounds = 20;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

bool fill(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    const char *prefixes[] = {"Radio", "Deutsche Welle", "BBC", "Voice of", "China Radio",
                              "Wetterdienst", "Küstenfunk", "RTTY", "Utility", "Beacon"};
    const char *countries[] = {"Germany", "UK", "France", "China", "USA", "Österreich",
                               "Czechia", "Netherlands", "Ireland", "Japan", "Brazil", "Egypt"};
    const char *modes[] = {"AM", "USB", "LSB", "CW", "FM", "RTTY"};
    std::mt19937 random(7712);
    std::uniform_int_distribution<int> tenHz(1000, 3000000);

    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE, BANDWITH, BFO, AGC, "
                       "RF_GAIN, SQUELCH, NOISE_BLANKER, DATE) "
                       "VALUES (?, ?, ?, ?, '6', '0', 'FAST', '10', 'OFF', 'ON', '01.02.2003')",
                       -1, &insert, nullptr);
    for (int i = 0; i < StationCount; ++i) {
        const QByteArray name =
            QByteArray(prefixes[random() % std::size(prefixes)]) + ' ' + QByteArray::number(i);
        sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, tenHz(random) / 100.0);
        sqlite3_bind_text(insert, 3, countries[random() % std::size(countries)], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, modes[random() % std::size(modes)], -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

sqlite3 *storeHandle(const StationStore &store)
{
    const QVariant handle = store.database().driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// The statement on the bare engine: prepare, bind, step rows rows reading
// every column as the model caches it, finalize. Returns the rows read.
int runDirect(sqlite3 *db, const SearchStatement &statement, int rows)
{
    const QByteArray sql = statement.sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return -1;
    int index = 1;
    for (const QVariant &value : statement.values) {
        if (value.typeId() == QMetaType::Double) {
            sqlite3_bind_double(stmt, index++, value.toDouble());
        } else {
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(stmt, index++, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    }
    int read = 0;
    volatile double sink = 0;
    while (read < rows && sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: sink = sink + double(sqlite3_column_int64(stmt, c)); break;
            case SQLITE_FLOAT: sink = sink + sqlite3_column_double(stmt, c); break;
            case SQLITE_TEXT: sink = sink + sqlite3_column_bytes(stmt, c) + *sqlite3_column_text(stmt, c); break;
            default: break;
            }
        }
        ++read;
    }
    sqlite3_finalize(stmt);
    return read;
}

// The window's search: the store's statement into the grid model, which
// fetches its first portion. Returns the rows the engine had to produce:
// the rows fetched, or all of them (INT_MAX) when the result ended there,
// since finding the end means running the statement to its end.
int runProgram(const StationStore &store, QSqlQueryModel &model, const SearchCriteria &criteria)
{
    QSqlError error;
    model.setQuery(store.runSearch(criteria, &error));
    if (error.isValid())
        return -1;
    if (model.rowCount() == 0 && model.canFetchMore())
        model.fetchMore();
    return model.canFetchMore() ? model.rowCount() : INT_MAX;
}

struct Case
{
    const char *title;
    SearchCriteria criteria;
};

SearchCriteria criteria(const char *frq1, const char *frq2, const char *name, bool przed, bool po)
{
    SearchCriteria c;
    c.frq1 = QString::fromUtf8(frq1);
    c.frq2 = QString::fromUtf8(frq2);
    c.name = QString::fromUtf8(name);
    c.przed = przed;
    c.po = po;
    return c;
}

// Copies every row of the SQLite store into the server's RECEIVE, numbers
// included, in statements of 1,000 rows with the values quoted by the
// driver. Returns false with a reason.
bool copyToServer(const StationStore &from, const StationStore &to, QString *why)
{
    const QStringList columns = {"Number", "NAME", "FREQUENCY", "COUNTRY", "MODE", "BANDWITH", "BFO",
                                 "AGC", "RF_GAIN", "SQUELCH", "NOISE_BLANKER", "DATE"};
    QSqlQuery read(from.database());
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1 FROM RECEIVE ORDER BY Number").arg(columns.join(u',')))) {
        *why = read.lastError().text();
        return false;
    }
    QSqlDatabase db = to.database();
    QSqlDriver *driver = db.driver();
    const QString head = QStringLiteral("INSERT INTO RECEIVE (%1) VALUES ").arg(columns.join(u','));
    QStringList rows;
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
            QSqlField field(QString(), read.value(c).metaType());
            field.setValue(read.value(c));
            values << driver->formatValue(field);
        }
        rows << u'(' + values.join(u',') + u')';
        if (rows.size() == 1000 && !flush())
            return false;
    }
    if (!flush())
        return false;
    QSqlQuery finish(db);
    const bool ok = db.commit()
        && finish.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('receive', 'number'), "
                                      "(SELECT max(number) FROM receive))"))
        && finish.exec(QStringLiteral("ANALYZE receive"));
    if (!ok)
        *why = finish.lastError().text();
    return ok;
}

int countOf(const StationStore &store, const QString &sql)
{
    QSqlQuery q(store.database());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// Paint of the grid's viewport: the window is on the screen with its rows.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]).toInt() > 0)
        StationCount = QByteArray(argv[1]).toInt();
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    QApplication::setFont(font);

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_search: no temporary directory\n");
        return 1;
    }
    VelmCode values;
    values.INI_FILE = useBenchDirectory(dir.path());
    values.MDB_FILE = velmFilePath(VelmFile::Stations);
    {
        StationStore creator;
        if (!creator.open(values.MDB_FILE)) {
            std::fprintf(stderr, "bench_search: cannot create %s\n", qPrintable(values.MDB_FILE));
            return 1;
        }
    }
    const double fillMs = millisecondsOf([&] { fill(values.MDB_FILE); });
    StationStore store;
    if (!store.open(values.MDB_FILE)) {
        std::fprintf(stderr, "bench_search: cannot open %s\n", qPrintable(values.MDB_FILE));
        return 1;
    }
    sqlite3 *bare = nullptr;
    sqlite3_open_v2(values.MDB_FILE.toUtf8().constData(), &bare, SQLITE_OPEN_READONLY, nullptr);
    sqlite3 *programs = storeHandle(store);
    if (!bare || !programs) {
        std::fprintf(stderr, "bench_search: no sqlite3 handle\n");
        return 1;
    }
    std::printf("bench_search: %d stations, SQLite %s, filled in %.0f ms\n\n", StationCount,
                sqlite3_libversion(), fillMs);

    // (a) The search.
    const Case cases[] = {
        {"frequency range 6000..6200 kHz", criteria("6000", "6200", "", false, false)},
        {"name pattern *radio*", criteria("0", "0", "radio", true, true)},
        {"name pattern Radio 4711 (whole name)", criteria("0", "0", "Radio 4711", false, false)},
        {"no criteria (the first opening)", criteria("0", "0", "", false, false)},
    };
    bool searchTargets = true;
    std::printf("(a) search: program = runSearch + model's first fetch; direct = sqlite3 C API,\n"
                "    same statement and values, same number of rows read; medians of %d rounds\n",
                SearchRounds);
    std::printf("    %-38s %6s %10s %10s %10s %7s %7s  %s\n", "criterion", "rows", "program",
                "direct", "direct+", "ratio", "ratio+", "target");
    for (const Case &c : cases) {
        const SearchStatement statement = buildSearchStatement(c.criteria);
        std::vector<double> program, direct, directLike;
        int rows = 0;
        int shown = 0;
        for (int round = 0; round < SearchRounds; ++round) {
            // The three take turns at going first, so none of them always
            // runs on caches the one before it warmed.
            auto viaProgram = [&] {
                QSqlQueryModel model;
                program.push_back(millisecondsOf([&] { rows = runProgram(store, model, c.criteria); }));
                shown = model.rowCount();
            };
            auto viaBare = [&] { direct.push_back(millisecondsOf([&] { runDirect(bare, statement, rows); })); };
            auto viaStoreHandle = [&] {
                directLike.push_back(millisecondsOf([&] { runDirect(programs, statement, rows); }));
            };
            if (round == 0)
                viaProgram(); // the row count the direct runs read
            const std::function<void()> order[3] = {viaProgram, viaBare, viaStoreHandle};
            for (int i = 0; i < 3; ++i)
                order[(round + i) % 3]();
        }
        program.erase(program.begin());
        rows = shown;
        const double p = median(program), d = median(direct), dl = median(directLike);
        const char *verdict = p > 10.0 ? (p / d > 2.0 ? "missed" : "over 10 ms")
                                       : (p / d > 2.0 ? "over 2x" : "met");
        std::printf("    %-38s %6d %8.3f ms %7.3f ms %7.3f ms %7.2f %7.2f  %s\n", c.title, rows, p,
                    d, dl, p / d, p / dl, verdict);
        if (p > 10.0 || p / d > 2.0)
            searchTargets = false;
    }
    std::printf("    direct+ = on the store's handle with the program's Unicode LIKE;\n"
                "    ratio = program / direct, ratio+ = program / direct+\n");
    std::printf("    target: under 10 ms and within 2x of the direct statement (ratio): %s\n\n",
                searchTargets ? "met" : "not met for every criterion");

    // Pick lists, read at every opening.
    std::vector<double> lists;
    for (int round = 0; round < SearchRounds; ++round) {
        lists.push_back(millisecondsOf([&] {
            QSqlError error;
            store.distinctCountries(&error);
            store.distinctModes(&error);
        }));
    }
    std::printf("    pick lists (distinct COUNTRY and MODE over the table): %.3f ms (target under 10 ms: %s)\n\n",
                median(lists), median(lists) < 10.0 ? "met" : "not met");

    // (b) The window.
    struct Opening
    {
        const char *title;
        QString actrec;
    };
    // With no criteria the result comes in the table's own order.
    auto numberAtResultRow = [&](int rank) {
        QSqlQuery q(store.database());
        q.exec(QStringLiteral("SELECT Number FROM RECEIVE ORDER BY Number LIMIT 1 OFFSET %1").arg(rank));
        q.next();
        return q.value(0).toString();
    };
    const QString middleNumber = numberAtResultRow(StationCount / 2);
    const QString lastNumber = numberAtResultRow(StationCount - 1);
    const Opening openings[] = {
        {"stored station not in the result (ACTREC 0)", QStringLiteral("0")},
        {"stored station in the first rows", numberAtResultRow(10)},
        {"stored station in the middle of the result", middleNumber},
        {"stored station last of the result", lastNumber},
    };
    ScriptedDialogs dialogs;
    const QString section = QStringLiteral("SEARCH DB");
    std::printf("(b) \"&Database\" click to painted window (construct, load, show, activate, paint),\n"
                "    no criteria (all %d stations found); medians of %d openings\n",
                StationCount, OpenRounds);
    bool openTarget = true;
    for (const Opening &o : openings) {
        std::vector<double> times;
        QString found;
        for (int round = 0; round < OpenRounds; ++round) {
            INI_WRITE(section, QStringLiteral("ACTREC"), o.actrec, values.INI_FILE);
            INI_WRITE(section, QStringLiteral("FRQ1"), QStringLiteral("0"), values.INI_FILE);
            INI_WRITE(section, QStringLiteral("FRQ2"), QStringLiteral("0"), values.INI_FILE);
            PaintWatch watch;
            QElapsedTimer timer;
            timer.start();
            auto window = std::make_unique<REC_TAB>(values, dialogs, store);
            window->DBGrid1()->viewport()->installEventFilter(&watch);
            window->show();
            while (!watch.painted && timer.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            found = window->currentNumber() ? QString::number(*window->currentNumber()) : QString();
            window->close();
        }
        const double t = median(times);
        std::printf("    %-46s %8.2f ms  (cursor on %s)\n", o.title, t, qPrintable(found));
        if (o.actrec != lastNumber && o.actrec != middleNumber && t > 150.0)
            openTarget = false;
    }
    std::printf("    target: under 150 ms (stored station in the result's first rows or not in it): %s\n",
                openTarget ? "met" : "not met");
    if (!dialogs.shown.isEmpty())
        std::printf("    messages shown: %s\n", qPrintable(dialogs.shown.join(QStringLiteral(" | "))));

    // (c) Both engines.
    std::printf("\n(c) the search window's searches on both engines, same 100,000 stations;\n"
                "    runSearch + the grid model's first fetch; medians of %d interleaved rounds\n",
                SearchRounds);
    PgServer server;
    if (!server.start()) {
        std::printf("    no PostgreSQL server: %s\n", qPrintable(server.error()));
        sqlite3_close(bare);
        return 0;
    }
    const QString pgDatabase = server.createDatabase();
    StationStore pg;
    QString why;
    const double copyMs = millisecondsOf([&] {
        if (!pg.open(server.uri(pgDatabase)) || !copyToServer(store, pg, &why))
            why += pg.unavailableText();
    });
    if (!why.isEmpty()) {
        std::printf("    cannot fill the server: %s\n", qPrintable(why));
        sqlite3_close(bare);
        return 0;
    }
    {
        QSqlQuery version(pg.database());
        version.exec(QStringLiteral("SELECT current_setting('server_version'), current_setting('lc_ctype')"));
        version.next();
        std::printf("    PostgreSQL %s, locale %s, over a Unix socket; copied in %.0f ms\n",
                    qPrintable(version.value(0).toString()), qPrintable(version.value(1).toString()),
                    copyMs);
    }
    SearchCriteria countryAndMode = criteria("0", "0", "", false, false);
    countryAndMode.country = QStringLiteral("österreich");
    countryAndMode.mode = QStringLiteral("usb");
    const Case both[] = {
        {"frequency range 6000..6200 kHz", criteria("6000", "6200", "", false, false)},
        {"name *radio* (a fifth of the rows)", criteria("0", "0", "radio", true, true)},
        {"name Radio 4711 (whole name)", criteria("0", "0", "Radio 4711", false, false)},
        {"name *KÜSTENFUNK 471* (umlaut, 3+ chars)", criteria("0", "0", "KÜSTENFUNK 471", true, true)},
        {"name *funk 4711 (ends with)", criteria("0", "0", "funk 4711", true, false)},
        {"name *71* (2 chars: no trigram)", criteria("0", "0", "71", true, true)},
        {"name *ü* (1 char: no trigram)", criteria("0", "0", "\u00fc", true, true)},
        {"country österreich, mode usb", countryAndMode},
        {"range 6000..6200 and *radio*", criteria("6000", "6200", "radio", true, true)},
        {"no criteria (the first opening)", criteria("0", "0", "", false, false)},
    };
    std::printf("    %-42s %7s %11s %11s %7s  %s\n", "criterion", "rows", "SQLite", "PostgreSQL",
                "ratio", "same rows");
    bool pgTarget = true;
    bool allSame = true;
    for (const Case &c : both) {
        std::vector<double> onFile, onServer;
        int fileRows = 0, serverRows = 0;
        bool same = true;
        for (int round = 0; round < SearchRounds; ++round) {
            auto viaFile = [&] {
                QSqlQueryModel model;
                onFile.push_back(millisecondsOf([&] { runProgram(store, model, c.criteria); }));
                fileRows = model.rowCount();
            };
            auto viaServer = [&] {
                QSqlQueryModel model;
                onServer.push_back(millisecondsOf([&] { runProgram(pg, model, c.criteria); }));
                serverRows = model.rowCount();
            };
            if (round % 2) {
                viaFile();
                viaServer();
            } else {
                viaServer();
                viaFile();
            }
        }
        // The whole result, row by row, in the same order.
        int found = 0;
        {
            QSqlQueryModel a, b;
            runProgram(store, a, c.criteria);
            runProgram(pg, b, c.criteria);
            while (a.canFetchMore())
                a.fetchMore();
            while (b.canFetchMore())
                b.fetchMore();
            found = a.rowCount();
            same = a.rowCount() == b.rowCount();
            const int numberColumn = a.record().indexOf(QStringLiteral("Number"));
            const int numberColumnPg = b.record().indexOf(QStringLiteral("Number"));
            for (int r = 0; same && r < a.rowCount(); ++r)
                same = a.data(a.index(r, numberColumn)).toLongLong()
                    == b.data(b.index(r, numberColumnPg)).toLongLong();
        }
        const double f = median(onFile), p = median(onServer);
        Q_UNUSED(fileRows);
        Q_UNUSED(serverRows);
        std::printf("    %-42s %7d %8.3f ms %8.3f ms %7.2f  %s\n", c.title, found, f, p, p / f,
                    same ? "yes" : "NO");
        if (!same)
            allSame = false;
        if (p > 20.0)
            pgTarget = false;
    }
    std::printf("    rows = rows found; the grid's first fetch reads 256 of them from SQLite, while the\n"
                "    PostgreSQL driver takes the whole result at once; ratio = PostgreSQL / SQLite;\n"
                "    same rows = the same rows in the same order on both engines\n");
    std::printf("    target: every PostgreSQL search under 20 ms: %s; same rows on both: %s\n",
                pgTarget ? "met" : "not met for every criterion", allSame ? "yes" : "NO");

    // The pitfalls.
    const int ilike = countOf(pg, QStringLiteral("SELECT count(*) FROM receive WHERE name ILIKE '%KÜSTENFUNK%'"));
    QSqlError error;
    QSqlQueryModel folded;
    folded.setQuery(pg.runSearch(criteria("0", "0", "KÜSTENFUNK", true, true), &error));
    while (folded.canFetchMore())
        folded.fetchMore();
    std::printf("    locale C pitfall: the server's own ILIKE '%%KÜSTENFUNK%%' finds %d rows, the store's\n"
                "    search *KÜSTENFUNK* finds %d (SQLite: %d)\n",
                ilike, folded.rowCount(),
                countOf(store, QStringLiteral("SELECT count(*) FROM RECEIVE WHERE NAME LIKE '%KÜSTENFUNK%'")));

    sqlite3_close(bare);
    return 0;
}
