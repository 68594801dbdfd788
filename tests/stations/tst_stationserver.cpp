/*
 * Runs the station store against a PostgreSQL cluster that the test starts in initTestCase and
 * stops in cleanupTestCase, with SQLite files in a temporary directory for comparison. Most tests
 * take a database of their own from freshDatabase, so their rows never meet. The search tests
 * share one database that fillBoth fills on first use. The on-air table tests share one season
 * database from seasonDatabase, and both names are cached in members so later data rows reuse
 * them. Tests that stop a server start their own PgServer, so the shared cluster stays up for the
 * rest.
 */
#include "stations/stationactions.h"
#include "stations/stationlocation.h"
#include "stations/stationresultmodel.h"
#include "stations/stationstool.h"
#include "stations/stationstore.h"
#include "app/inifile.h"
#include "app/velmcode.h"
#include "stations/rec_tab.h"
#include "ui/dialogs.h"

#include "mainwindowfixture.h"
#include "pgserver.h"
#include "schedulecases.h"
#include "searchcases.h"
#include "sqlfile.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QSqlDriver>
#include <QSqlField>
#include <QBuffer>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

// The station list on a PostgreSQL server the test starts itself, next to
// the same list in an SQLite file: the schema the store makes, the search
// semantics on both engines, several positions sharing one list, a server
// that goes away and comes back, and the addresses that are refused.
class TestStationServer : public QObject
{
    Q_OBJECT

private slots:
    // A failure here ends the whole run, since every test needs both the temporary directory and
    // the running cluster.
    void initTestCase();
    void cleanupTestCase();

    void createsTable();
    void keepsExistingTableAndExtraColumns();
    void searchOnBothEngines_data();
    void searchOnBothEngines();
    void pickListsAgreeOnBothEngines();
    void serverFoldsUmlautsOnlyThroughTheStore();
    void foldedSearchesUseTheirIndexes_data();
    void foldedSearchesUseTheirIndexes();

    void twoPositionsShareStations();
    void concurrentWritesLoseNothing();
    void actionsAtTwoPositions();

    void unreachableAtStartConnectsLater();
    void serverGoneAndBack();
    void refusesPasswordInAddress_data();
    void refusesPasswordInAddress();
    void passwordFromPasswordFile();
    void stationsKeyChoosesDatabase_data();
    void stationsKeyChoosesDatabase();
    void searchWindowOnServer();
    void programsShareStationsThroughTheKey();
    void programStartsWithServerDown();
    void programRefusesPasswordInKey();
    void toolMovesListToServerAndBack();

    // The broadcast schedule, the same cases as on SQLite files.
    void scheduleImportTwice() { withStore(schedulecases::importTwice); }
    void scheduleNextSeason() { withStore(schedulecases::nextSeason); }
    void scheduleModesAndAccents() { withStore(schedulecases::modesAndAccents); }
    void scheduleLinesGoWithTheStation() { withStore(schedulecases::linesGoWithTheStation); }
    void scheduleLinesKeepTheirOwn() { withStore(schedulecases::linesKeepTheirOwn); }
    void olderScheduleIsCompiledAnew();
    void scheduleAgreesWithTheRule() { withStore(schedulecases::agreesWithTheRule); }
    // Both on-air tests draw their rows from schedulecases::addOnAirRows: a time, a frequency and
    // the expected 'frequency|name|times|…' lines.
    void scheduleOnAirNow_data() { schedulecases::addOnAirRows(); }
    void scheduleOnAirNow();
    void scheduleSearchOnAirOnBothEngines_data() { schedulecases::addOnAirRows(); }
    void scheduleSearchOnAirOnBothEngines();
    void oldServerTableGetsSchedule();

private:
    // Runs one shared schedule case on a store opened on a new server database.
    void withStore(const std::function<void(StationStore &)> &test);
    QString seasonDatabase();
    QString freshDatabase();
    void fillBoth(StationStore &sqlite, StationStore &server);
    // Static and taking the query by value, so a temporary returned by runSearch can be passed
    // straight in.
    static QStringList orderedNames(QSqlQuery query);

    // The cluster shared by every test that does not stop a server.
    PgServer m_server;
    // Holds the SQLite files the tests compare against; QTemporaryDir removes it when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    // Name of the database fillBoth made and filled; while empty, the next fillBoth call creates
    // and fills one.
    QString m_searchDb;
    // Name of the database with season B imported; it is set only after a successful import, so a
    // failed attempt is retried on the next call.
    QString m_seasonDb;
};

// Reads NAME by field name from each remaining row in the order the query returns them. An
// inactive query gives an empty list, since next() returns false at once.
QStringList TestStationServer::orderedNames(QSqlQuery query)
{
    QStringList result;
    while (query.next())
        result << query.value(QStringLiteral("NAME")).toString();
    return result;
}

void TestStationServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The server's own error text is shown when the cluster cannot start.
    QVERIFY2(m_server.start(), qPrintable(m_server.error()));
}

void TestStationServer::cleanupTestCase()
{
    QVERIFY2(m_server.stop(), qPrintable(m_server.error()));
}

QString TestStationServer::freshDatabase()
{
    // An empty name means the server could not make a database; its error is logged so the
    // caller's next failing check has a cause beside it.
    const QString name = m_server.createDatabase();
    if (name.isEmpty())
        qWarning("%s", qPrintable(m_server.error()));
    return name;
}

void TestStationServer::withStore(const std::function<void(StationStore &)> &test)
{
    StationStore store;
    // A QVERIFY that fails here returns from this helper only, so the case is never run, and
    // QtTest still records the failure for the calling slot.
    QVERIFY2(store.open(m_server.uri(freshDatabase())), qPrintable(store.unavailableText()));
    // The case needs the schedule tables the open is expected to make.
    QVERIFY(store.hasSchedule());
    test(store);
}

void TestStationServer::scheduleOnAirNow()
{
    QFETCH(QDateTime, at);
    QFETCH(double, frequency);
    QFETCH(QStringList, expected);
    StationStore store;
    // Opens a new store on the cached season database for each data row, so rows cost a connection
    // but not a database.
    QVERIFY(store.open(m_server.uri(seasonDatabase())));
    // QCOMPARE on lists checks order as well as content.
    QCOMPARE(schedulecases::onAirNow(store, at, frequency), expected);
}

// A schedule stored by an older version, on the server: the new columns
// come with the first open, the old line gets its station's code, and
// "13th" is compiled anew as the 13th of the month.
void TestStationServer::olderScheduleIsCompiledAnew()
{
    // Both stores below use the same address; the first is scoped so its connection is closed
    // before the second open has to bring the tables up to date.
    const QString uri = m_server.uri(freshDatabase());
    {
        StationStore store;
        // The first open makes the current schema; the statements below take it back to the older
        // shape and add one station with one schedule line.
        QVERIFY2(store.open(uri), qPrintable(store.unavailableText()));
        QSqlQuery query(store.database());
        // Each statement is checked on its own, so a failure reports that statement's server
        // error. The INSERT … SELECT copies the new station's Number, so the line belongs to it
        // without knowing the number beforehand.
        for (const char *sql :
             {"DROP TABLE SCHEDULE_RULES", "DROP TABLE SCHEDULE_SEASON",
              "ALTER TABLE SCHEDULE DROP COLUMN ITU, DROP COLUMN SEASON, DROP COLUMN SEASON_BEGINS, "
              "DROP COLUMN SEASON_ENDS",
              "INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY) VALUES ('R Habana Cuba', 6000, 'CUB')",
              "INSERT INTO SCHEDULE (Number, START_TIME, STOP_TIME, DAYS, REMARKS, DAY_MASK) "
              "SELECT Number, 1430, 1500, '13th', 'Bauta', 13 FROM RECEIVE"})
            QVERIFY2(query.exec(QString::fromLatin1(sql)), qPrintable(query.lastError().text()));
    }
    StationStore store;
    // This second open is the one that has to add the dropped tables and columns.
    QVERIFY2(store.open(uri), qPrintable(store.unavailableText()));
    QVERIFY(store.hasSchedule());
    // Only the day differs between the two calls: on the 20th nothing is on air at 14:30, on the
    // 13th the one line is.
    QCOMPARE(schedulecases::onAirNow(store, schedulecases::utc(2022, 4, 20, 14, 30), 0), QStringList());
    // The expected line joins frequency, name and time span with '|', the same form the on-air
    // data rows use.
    QCOMPARE(schedulecases::onAirNow(store, schedulecases::utc(2022, 4, 13, 14, 30), 0),
             QStringList{QStringLiteral("6000|R Habana Cuba|1430-1500|")});
    QSqlError error;
    // The inserted SCHEDULE row carried no country, so 'CUB' here can only have come from the
    // station row.
    const QList<ScheduleLine> lines = wholeSchedule(store, &error);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().country, QStringLiteral("CUB"));
    QCOMPARE(lines.first().remarks, QStringLiteral("Bauta"));
}

// One database with season B for the table-driven cases (a server takes a
// limited number of connections, and each new database costs one).
QString TestStationServer::seasonDatabase()
{
    // Only an open plus a successful import stores the name; on failure the empty cache is
    // returned and the next call tries again with another new database.
    if (m_seasonDb.isEmpty()) {
        const QString db = freshDatabase();
        StationStore store;
        if (store.open(m_server.uri(db)) && schedulecases::importSchedule(store, schedulecases::seasonB()).ok)
            m_seasonDb = db;
    }
    return m_seasonDb;
}

// "Jetzt auf Sendung" finds the same stations, in the same order, on both.
void TestStationServer::scheduleSearchOnAirOnBothEngines()
{
    QFETCH(QDateTime, at);
    QFETCH(double, frequency);
    QFETCH(QStringList, expected);
    // The file stays in the temporary directory for the whole run, so only the first data row
    // imports season B into it.
    const QString file = m_dir.filePath(QStringLiteral("onair-season.mdb"));
    // Checked before opening the store, since the open leaves the file in place for later rows.
    const bool imported = QFile::exists(file);
    StationStore sqlite;
    QVERIFY(sqlite.open(file));
    if (!imported)
        QVERIFY(schedulecases::importSchedule(sqlite, schedulecases::seasonB()).ok);
    StationStore server;
    QVERIFY(server.open(m_server.uri(seasonDatabase())));
    {
        SearchCriteria criteria;
        // A frequency above zero becomes a window half a unit either side, e.g. 6000 gives 5999.5
        // to 6000.5; zero puts "0" in both bounds, the form the other tests use for a search with
        // no frequency limit.
        criteria.frq1 = frequency > 0 ? QString::number(frequency - 0.5) : QStringLiteral("0");
        criteria.frq2 = frequency > 0 ? QString::number(frequency + 0.5) : QStringLiteral("0");
        criteria.onAirNow = true;
        criteria.onAirAt = at;
        QSqlError error;
        // The server's order must equal the file's exactly; the expected lines only fix which
        // names appear, so that part is compared after sorting.
        const QStringList onServer = orderedNames(server.runSearch(criteria, &error));
        QVERIFY2(!error.isValid(), qPrintable(error.text()));
        QCOMPARE(onServer, orderedNames(sqlite.runSearch(criteria, &error)));
        QStringList names;
        // Field 1 of each expected line is the station name; a station with several lines on air
        // appears once in the search result, hence removeDuplicates.
        for (const QString &line : expected)
            names << line.section(u'|', 1, 1);
        names.removeDuplicates();
        QStringList sortedServer = onServer;
        sortedServer.sort();
        names.sort();
        QCOMPARE(sortedServer, names);
    }
}

// A database whose RECEIVE was made before the schedule gets SCHEDULE, with
// the rule that takes a station's lines away with it.
void TestStationServer::oldServerTableGetsSchedule()
{
    const QString db = freshDatabase();
    // RECEIVE is made by hand with an identity key and no schedule tables, so opening the store
    // has to add them to an existing table.
    QVERIFY2(m_server.exec({QStringLiteral(
                 "CREATE TABLE RECEIVE (Number integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                 "NAME text, FREQUENCY double precision, COUNTRY text, MODE text, BANDWITH text, BFO text, "
                 "AGC text, RF_GAIN text, SQUELCH text, NOISE_BLANKER text, DATE text)"),
                             QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES ('R Habana Cuba', 6000)")},
                            db),
             qPrintable(m_server.error()));
    StationStore store;
    QVERIFY(store.open(m_server.uri(db)));
    QVERIFY(store.hasSchedule());
    // Season B matches the one station, whose identity number is 1, the first value an identity
    // column gives.
    const StationImportReport report = schedulecases::importSchedule(store, schedulecases::seasonB());
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.matched, 1);
    // Three schedule lines land on that station.
    QCOMPARE(schedulecases::countOf(store, QStringLiteral("SELECT count(*) FROM SCHEDULE WHERE Number = 1")), 3);
    QSqlError error;
    // Deleting the station must take its lines too, through the rule the open added.
    QVERIFY(store.deleteStation(1, &error));
    QCOMPARE(schedulecases::countOf(store, QStringLiteral("SELECT count(*) FROM SCHEDULE WHERE Number = 1")), 0);
}

void TestStationServer::createsTable()
{
    const QString db = freshDatabase();
    StationStore store;
    QVERIFY2(store.open(m_server.uri(db)), qPrintable(store.unavailableText()));
    // A postgresql address selects the PostgreSQL dialect.
    QCOMPARE(store.dialect().engine, StationDialect::PostgreSQL);

    // A separate connection from the server, not the store's, checks what the open created.
    QSqlDatabase check = m_server.connection(db);
    QSqlQuery q(check);
    // PostgreSQL folds unquoted identifiers to lower case, so the store's upper-case names show up
    // as 'receive', 'number' and so on; is_identity YES marks Number as an identity column.
    QVERIFY(q.exec(QStringLiteral(
        "SELECT column_name, data_type, is_identity FROM information_schema.columns "
        "WHERE table_name = 'receive' ORDER BY ordinal_position")));
    QList<QStringList> columns;
    while (q.next())
        columns << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    const QList<QStringList> expected = {
        {"number", "integer", "YES"},  {"name", "text", "NO"},     {"frequency", "double precision", "NO"},
        {"country", "text", "NO"},     {"mode", "text", "NO"},     {"bandwith", "text", "NO"},
        {"bfo", "text", "NO"},         {"agc", "text", "NO"},      {"rf_gain", "text", "NO"},
        {"squelch", "text", "NO"},     {"noise_blanker", "text", "NO"}, {"date", "text", "NO"},
    };
    QCOMPARE(columns, expected);
    QVERIFY(q.exec(QStringLiteral("SELECT indexname FROM pg_indexes WHERE tablename = 'receive' ORDER BY 1")));
    QStringList indexes;
    while (q.next())
        indexes << q.value(0).toString();
    // Besides the primary key there are plain indexes on country, frequency and mode and folded
    // ones on country, mode and name, the ones foldedSearchesUseTheirIndexes expects to see in
    // plans.
    QCOMPARE(indexes, (QStringList{"receive_country", "receive_country_folded", "receive_frequency",
                                   "receive_mode", "receive_mode_folded", "receive_name_folded",
                                   "receive_pkey"}));

    // Numbers come from the server; a second store on the table goes on
    // from there.
    QSqlError error;
    // value_or(-1) turns a failed add into a mismatch with 1 rather than a dereference of an empty
    // optional.
    QCOMPARE(store.addStation(QStringLiteral("Radio Berlin"), 605, QStringLiteral("d1"), &error).value_or(-1), 1);
    StationStore second;
    QVERIFY(second.open(m_server.uri(db)));
    // Both stores draw from the same server identity, so the second store's first add gets 2.
    QCOMPARE(second.addStation(QStringLiteral("BBC"), 648, QStringLiteral("d2"), &error).value_or(-1), 2);
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    // The first store reads the row the second one added without reopening.
    QCOMPARE(store.findStation(2, &error)->name, QStringLiteral("BBC"));
}

void TestStationServer::keepsExistingTableAndExtraColumns()
{
    const QString db = freshDatabase();
    // The table exists before the store opens, with a serial key and an extra remark column;
    // opening must keep both the row and the column.
    QVERIFY2(m_server.exec({QStringLiteral(
                                "CREATE TABLE receive (number serial PRIMARY KEY, name text, "
                                "frequency double precision, country text, mode text, bandwith text, "
                                "bfo text, agc text, rf_gain text, squelch text, noise_blanker text, "
                                "date text, remark text)"),
                            QStringLiteral("INSERT INTO receive (name, frequency, remark) "
                                           "VALUES ('Radio Berlin', 605, 'keep me')")},
                           db),
             qPrintable(m_server.error()));

    StationStore store;
    QVERIFY2(store.open(m_server.uri(db)), qPrintable(store.unavailableText()));
    QSqlError error;
    const qint64 added = store.addStation(QStringLiteral("New"), 700, QStringLiteral("today"), &error).value_or(-1);
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    // The serial sequence already gave 1 to the row inserted above, so the store's add gets 2.
    QCOMPARE(added, 2);

    QSqlQuery q(m_server.connection(db));
    QVERIFY(q.exec(QStringLiteral("SELECT number, name, frequency, remark, date FROM receive ORDER BY number")));
    QVERIFY(q.next());
    QCOMPARE(q.value(3).toString(), QStringLiteral("keep me"));
    QVERIFY(q.next());
    QCOMPARE(q.value(1).toString(), QStringLiteral("New"));
    // The store does not write remark, so the new row's remark stays NULL.
    QVERIFY(q.value(3).isNull());
    QCOMPARE(q.value(4).toString(), QStringLiteral("today"));

    // The grid finds its columns by name whatever case the engine gives.
    QSqlQueryModel model;
    // SearchCriteria is filled by position: two frequency bounds of "0", then name, two flags,
    // country and mode, all empty here.
    model.setQuery(store.runSearch(SearchCriteria{"0", "0", {}, false, false, {}, {}}, &error));
    QCOMPARE(model.rowCount(), 2);
    // The server returns lower-case column names; QSqlRecord::indexOf compares names without
    // regard to case, so 'REMARK' and 'Number' are still found.
    QVERIFY(model.record().indexOf(QStringLiteral("REMARK")) >= 0);
    QVERIFY(model.record().indexOf(QStringLiteral("Number")) >= 0);
}

// Opens both stores on the shared search data: the first call makes the server database and
// inserts every fixture row into both, later calls only open.
void TestStationServer::fillBoth(StationStore &sqlite, StationStore &server)
{
    if (m_searchDb.isEmpty()) {
        // The name is stored before the rows go in, so a later call opens this database whether or
        // not the filling below finished.
        m_searchDb = freshDatabase();
        const QString file = m_dir.filePath(QStringLiteral("search.mdb"));
        QVERIFY(sqlite.open(file));
        QVERIFY(server.open(m_server.uri(m_searchDb)));
        // The same rows through the store's own connections, so both get
        // them in the same order and with the same numbers.
        for (const searchcases::Row &row : searchcases::fixtureRows()) {
            // Each row goes to the file and the server in turn, so both receive the rows in one
            // order and hand out matching numbers.
            for (StationStore *store : {&sqlite, &server}) {
                QSqlQuery insert(store->database());
                QVERIFY(insert.prepare(QStringLiteral(
                    "INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE) VALUES (?, ?, ?, ?)")));
                insert.addBindValue(row.name);
                // A missing frequency, country or mode is bound as a typed null, so both engines
                // store NULL rather than 0 or an empty string.
                insert.addBindValue(row.frequency.isValid() ? row.frequency
                                                            : QVariant(QMetaType(QMetaType::Double)));
                insert.addBindValue(row.country.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(row.country));
                insert.addBindValue(row.mode.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(row.mode));
                // A failing QVERIFY returns from fillBoth only; the callers read
                // QTest::currentTestFailed to stop.
                QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
            }
        }
        return;
    }
    // Later calls reopen the file and the database the first call filled.
    QVERIFY(sqlite.open(m_dir.filePath(QStringLiteral("search.mdb"))));
    QVERIFY(server.open(m_server.uri(m_searchDb)));
}

void TestStationServer::searchOnBothEngines_data()
{
    searchcases::addSearchRows();
}

void TestStationServer::searchOnBothEngines()
{
    QFETCH(SearchCriteria, criteria);
    QFETCH(QStringList, expected);

    StationStore sqlite;
    StationStore server;
    fillBoth(sqlite, server);
    // fillBoth's QVERIFY cannot end this slot, so its failure is read back here.
    if (QTest::currentTestFailed())
        return;

    QSqlError error;
    const QStringList fromFile = orderedNames(sqlite.runSearch(criteria, &error));
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    const QStringList fromServer = orderedNames(server.runSearch(criteria, &error));
    QVERIFY2(!error.isValid(), qPrintable(error.text()));

    // The same rows in the same order on both.
    QCOMPARE(fromServer, fromFile);
    // The expected names fix only membership, so both lists are sorted before comparing; expected
    // is a fetched copy and can be sorted in place.
    QStringList sorted = fromServer;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(sorted, expected);
}

void TestStationServer::pickListsAgreeOnBothEngines()
{
    StationStore sqlite;
    StationStore server;
    fillBoth(sqlite, server);
    if (QTest::currentTestFailed())
        return;
    QSqlError error;
    const QStringList countries = server.distinctCountries(&error);
    QVERIFY(!error.isValid());
    // The server's country list must equal the file's, order included, and both must equal the
    // fixed list below.
    QCOMPARE(countries, sqlite.distinctCountries(&error));
    QCOMPARE(countries, (QStringList{"Austria", "Côte d'Ivoire", "Germany", "Ireland", "Russia", "UK"}));
    QCOMPARE(server.distinctModes(&error), sqlite.distinctModes(&error));
}

// The cluster has the locale C: its own ILIKE misses the umlaut, the
// store's search finds it.
void TestStationServer::serverFoldsUmlautsOnlyThroughTheStore()
{
    StationStore sqlite;
    StationStore server;
    fillBoth(sqlite, server);
    if (QTest::currentTestFailed())
        return;
    QSqlQuery plain(server.database());
    QVERIFY(plain.exec(QStringLiteral("SELECT count(*) FROM receive WHERE name ILIKE 'ärzte%'")));
    QVERIFY(plain.next());
    QCOMPARE(plain.value(0).toInt(), 0);

    QSqlError error;
    // The same pattern through runSearch finds the row, so the store's statement does its own
    // folding and does not rely on ILIKE.
    QCOMPARE(orderedNames(server.runSearch(SearchCriteria{"0", "0", "ärzte", false, true, {}, {}}, &error)),
             QStringList{"Ärzte Funk"});
}

void TestStationServer::foldedSearchesUseTheirIndexes_data()
{
    QTest::addColumn<SearchCriteria>("criteria");
    QTest::addColumn<QString>("index");
    // Each row searches one field with a spelling in another case, e.g. 'ÖSTERREICH' for country
    // and 'usb' for mode, and names the index its folded comparison must use.
    QTest::newRow("name") << SearchCriteria{"0", "0", "küstenfunk", true, true, {}, {}} << "receive_name_folded";
    QTest::newRow("country") << SearchCriteria{"0", "0", {}, false, false, "ÖSTERREICH", {}}
                             << "receive_country_folded";
    QTest::newRow("mode") << SearchCriteria{"0", "0", {}, false, false, {}, "usb"} << "receive_mode_folded";
}

// Each folded comparison has an index over the same folded expression.
void TestStationServer::foldedSearchesUseTheirIndexes()
{
    QFETCH(SearchCriteria, criteria);
    QFETCH(QString, index);
    StationStore sqlite;
    StationStore server;
    fillBoth(sqlite, server);
    if (QTest::currentTestFailed())
        return;
    // searchStatement gives the SQL with '?' placeholders and the values in placeholder order,
    // without running it.
    const SearchStatement statement = server.searchStatement(criteria);
    QSqlQuery explain(server.database());
    // With sequential scans off the planner takes any index it can use even on a small table, so
    // the plan shows the index only if the folded expression matches it.
    QVERIFY(explain.exec(QStringLiteral("SET enable_seqscan = off")));
    // EXPLAIN cannot be prepared: the values go in as the driver quotes them.
    QString sql = statement.sql;
    // Each '?' is replaced by the driver's literal for the next bound value; indexOf finds the
    // first placeholder still left, so values go in from left to right, e.g. a string 'usb'
    // becomes the quoted literal the driver forms for it.
    for (const QVariant &value : statement.values) {
        QSqlField field(QString(), value.metaType());
        field.setValue(value);
        sql.replace(sql.indexOf(u'?'), 1, server.database().driver()->formatValue(field));
    }
    QVERIFY2(explain.exec(QStringLiteral("EXPLAIN ") + sql), qPrintable(explain.lastError().text()));
    QString plan;
    while (explain.next())
        plan += explain.value(0).toString() + u'\n';
    // Reset before the plan is checked, so the setting is undone even when the index is missing.
    QVERIFY(explain.exec(QStringLiteral("RESET enable_seqscan")));
    QVERIFY2(plan.contains(index), qPrintable(plan));
}

void TestStationServer::twoPositionsShareStations()
{
    const QString db = freshDatabase();
    StationStore first;
    StationStore second;
    QVERIFY(first.open(m_server.uri(db)));
    QVERIFY(second.open(m_server.uri(db)));

    QSqlError error;
    // A failed add gives -1, a number that finds nothing, so the checks below fail instead of
    // dereferencing an empty optional.
    const qint64 berlin = first.addStation(QStringLiteral("Radio Berlin"), 605, QStringLiteral("d1"), &error).value_or(-1);
    // Seen at the other position at its next recall and search.
    QCOMPARE(second.findStation(berlin, &error)->name, QStringLiteral("Radio Berlin"));
    // 'radio*' ends in the wildcard and matches 'Radio Berlin' despite the lower-case r.
    QCOMPARE(orderedNames(second.runSearch(SearchCriteria{"0", "0", "radio*", false, false, {}, {}}, &error)),
             QStringList{"Radio Berlin"});

    QVERIFY(second.updateStation(berlin, 610, QStringLiteral("d2"), &error));
    QCOMPARE(first.findStation(berlin, &error)->frequency.toDouble(), 610.0);
    // The later of two updates wins.
    QVERIFY(first.updateStation(berlin, 620, QStringLiteral("d3"), &error));
    QCOMPARE(second.findStation(berlin, &error)->frequency.toDouble(), 620.0);

    QVERIFY(second.deleteStation(berlin, &error));
    // A missing station gives an empty result with no error: absence is not a failure.
    QVERIFY(!first.findStation(berlin, &error));
    QVERIFY(!error.isValid());
    // Updating a deleted station returns false, yet leaves the error invalid.
    QVERIFY(!first.updateStation(berlin, 630, QStringLiteral("d4"), &error));
    QVERIFY(!error.isValid());
}

// Positions writing at the same time, each on its own thread and
// connection: every added row is there, each with a number of its own,
// and rows updated by both hold one writer's frequency and date together.
void TestStationServer::concurrentWritesLoseNothing()
{
    const QString db = freshDatabase();
    const QString uri = m_server.uri(db);
    {
        // In a fresh database the ten shared stations get numbers 1 to 10; the threads update them
        // by those numbers.
        StationStore creator;
        QVERIFY(creator.open(uri));
        QSqlError error;
        for (int i = 0; i < 10; ++i)
            QVERIFY(creator.addStation(QStringLiteral("Shared %1").arg(i), 1000 + i, QString(), &error));
    }
    constexpr int Positions = 3;
    constexpr int Adds = 60;
    // Each thread writes only its own slot of failures, so the lists need no lock; they are read
    // only after every thread has been waited for.
    QStringList failures[Positions];
    std::unique_ptr<QThread> threads[Positions];
    for (int p = 0; p < Positions; ++p) {
        // p is captured by value so each thread keeps its own index; the rest by reference. Each
        // thread opens its own StationStore, because a Qt SQL connection may only be used on the
        // thread that created it.
        threads[p].reset(QThread::create([&, p] {
            StationStore store;
            if (!store.open(uri)) {
                failures[p] << store.unavailableText();
                return;
            }
            QSqlError error;
            for (int i = 0; i < Adds; ++i) {
                // Each position adds 60 stations of its own with frequency p*1000 + i and date 'p'
                // + p.
                if (!store.addStation(QStringLiteral("Position %1 station %2").arg(p).arg(i), p * 1000 + i,
                                      QStringLiteral("p%1").arg(p), &error))
                    failures[p] << error.text();
                // Iteration i updates station 1 + i % 10, e.g. i = 23 updates station 4, so each
                // position updates every shared station six times, interleaved with the others.
                const qint64 shared = 1 + (i % 10);
                // The return value is ignored; only an error counts as a failure here.
                store.updateStation(shared, 5000 + p, QStringLiteral("p%1").arg(p), &error);
                if (error.isValid())
                    failures[p] << error.text();
            }
        }));
        threads[p]->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));
    for (const QStringList &f : failures)
        QVERIFY2(f.isEmpty(), qPrintable(f.join(u'\n')));

    QSqlQuery q(m_server.connection(db));
    // Both counts are 180 (3 × 60) only if no add was lost and no two adds got the same number.
    QVERIFY(q.exec(QStringLiteral("SELECT count(*), count(DISTINCT number) FROM receive WHERE name LIKE 'Position %'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), Positions * Adds);
    QCOMPARE(q.value(1).toInt(), Positions * Adds);
    QVERIFY(q.exec(QStringLiteral("SELECT frequency, date FROM receive WHERE name LIKE 'Shared %'")));
    int shared = 0;
    while (q.next()) {
        ++shared;
        // E.g. frequency 5002 means position 2 wrote last, so the date must be 'p2'; a row holding
        // one writer's frequency and another's date fails here.
        const int writer = int(q.value(0).toDouble()) - 5000;
        QCOMPARE(q.value(1).toString(), QStringLiteral("p%1").arg(writer));
    }
    QCOMPARE(shared, 10);
}

// Two main-window station procedures on one server: a station saved at one
// position is recalled at the other.
void TestStationServer::actionsAtTwoPositions()
{
    const QString db = freshDatabase();
    // The label and line edit are children of window and are deleted with it; actions is declared
    // last, so it is destroyed first, before the store, dialogs and widgets it refers to.
    struct Position
    {
        StationStore store;
        QWidget window;
        QLabel *station = new QLabel(&window);
        QLineEdit *frqdisp = new QLineEdit(&window);
        ScriptedDialogs dialogs;
        QStringList tuned;
        std::unique_ptr<StationActions> actions;
    };
    Position a, b;
    for (Position *p : {&a, &b}) {
        QVERIFY(p->store.open(m_server.uri(db)));
        // The callback logs what the line edit holds each time a station is tuned, capturing p so
        // each position logs to its own list.
        p->actions = std::make_unique<StationActions>(p->store, p->dialogs, p->station, p->frqdisp,
                                                      [p] { p->tuned << p->frqdisp->text(); });
    }
    a.frqdisp->setText(QStringLiteral("6075.00"));
    // The scripted input answers save_as's name prompt; exactly one shown message is expected
    // afterwards.
    a.dialogs.inputs << QStringLiteral("Deutsche Welle");
    a.actions->save_as();
    QVERIFY2(a.dialogs.shown.size() == 1, qPrintable(a.dialogs.shown.join(u'|')));
    // save_as leaves the saved station's number in the label's 'tag' property.
    const QString number = a.station->property("tag").toString();

    b.actions->set_station(number);
    QCOMPARE(b.station->text(), QStringLiteral("Deutsche Welle"));
    QCOMPARE(b.tuned, QStringList{QStringLiteral("6075.00")});

    // Moved at b, recalled at a.
    b.frqdisp->setText(QStringLiteral("6100.00"));
    // The scripted Yes answers the question save asks before writing.
    b.dialogs.answers << Dialogs::Yes;
    b.actions->save();
    a.actions->set_station(number);
    // a.tuned holds only the new frequency, because the save_as at a logged nothing.
    QCOMPARE(a.tuned, QStringList{QStringLiteral("6100.00")});
}

void TestStationServer::unreachableAtStartConnectsLater()
{
    // A second server is started only to make a database and an address, then stopped, so the
    // store first meets a server that is down.
    PgServer later;
    QVERIFY2(later.start(), qPrintable(later.error()));
    const QString db = later.createDatabase();
    QVERIFY(!db.isEmpty());
    const QString uri = later.uri(db);
    QVERIFY(later.stop());

    StationStore store;
    QVERIFY(!store.open(uri));
    const QString text = store.unavailableText();
    // The host in the message is the server's socket directory, so the address reaches the server
    // over a local socket.
    QVERIFY2(text.contains(QStringLiteral("host ") + later.socketDirectory()), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("port 5432")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("database ") + db), qPrintable(text));
    // The client library's reason.
    QVERIFY2(text.contains(QStringLiteral("No such file or directory")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("cannot be saved or recalled")), qPrintable(text));

    QSqlError error;
    // While the server is down an action returns nothing and sets the error, and operatorText
    // turns it into a message naming the database.
    QVERIFY(!store.findStation(1, &error));
    QVERIFY(error.isValid());
    QVERIFY2(store.operatorText(error).contains(QStringLiteral("database ") + db),
             qPrintable(store.operatorText(error)));

    // The next station action after the server is up connects.
    QVERIFY(later.start());
    // The store never opened, yet this add connects and gets number 1 in the empty table.
    const std::optional<qint64> added = store.addStation(QStringLiteral("Radio Berlin"), 605, QString(), &error);
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    QCOMPARE(added, std::optional<qint64>(1));
    // The successful action leaves the store open.
    QVERIFY(store.isOpen());
    QVERIFY(later.stop());
}

void TestStationServer::serverGoneAndBack()
{
    PgServer own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    const QString db = own.createDatabase();
    StationStore store;
    QVERIFY(store.open(own.uri(db)));
    QSqlError error;
    const qint64 berlin = store.addStation(QStringLiteral("Radio Berlin"), 605, QStringLiteral("d1"), &error).value_or(-1);
    // The grid holds an active query on the store's connection; it is cleared before close at the
    // end.
    QSqlQueryModel grid;
    grid.setQuery(store.runSearch(SearchCriteria{"0", "0", {}, false, false, {}, {}}, &error));
    QCOMPARE(grid.rowCount(), 1);

    // Gone: every action fails with the server named, nothing is written.
    QVERIFY(own.stop());
    QVERIFY(!store.addStation(QStringLiteral("Lost"), 700, QStringLiteral("d2"), &error));
    QVERIFY(error.isValid());
    QVERIFY2(store.operatorText(error).contains(QStringLiteral("database ") + db),
             qPrintable(store.operatorText(error)));
    QVERIFY(!store.updateStation(berlin, 700, QStringLiteral("d2"), &error));
    QVERIFY(error.isValid());
    QVERIFY(!store.findStation(berlin, &error));
    QVERIFY(error.isValid());
    // A failed search reports through error and returns a query that is not active.
    QSqlQuery none = store.runSearch(SearchCriteria{"0", "0", {}, false, false, {}, {}}, &error);
    QVERIFY(error.isValid());
    QVERIFY(!none.isActive());

    // Back: the next action reconnects by itself.
    QVERIFY(own.start());
    // The first action after the restart reconnects by itself and reads the row written before the
    // stop.
    const std::optional<StationRecord> found = store.findStation(berlin, &error);
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    QCOMPARE(found->frequency.toDouble(), 605.0);
    QVERIFY(store.updateStation(berlin, 610, QStringLiteral("d3"), &error));

    // Restarted between two actions: the stale connection is replaced
    // before the write, which goes through.
    QVERIFY(own.stop());
    QVERIFY(own.start());
    // Number 2 follows Berlin, so the add refused while the server was down used no identity
    // value.
    QCOMPARE(store.addStation(QStringLiteral("After restart"), 720, QStringLiteral("d4"), &error).value_or(-1), 2);
    QVERIFY2(!error.isValid(), qPrintable(error.text()));

    QSqlQuery q(own.connection(db));
    QVERIFY(q.exec(QStringLiteral("SELECT name, frequency, date FROM receive ORDER BY number")));
    QList<QStringList> rows;
    while (q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    // The frequencies read back as the text '610' and '720'; 'Lost' is absent, and the update
    // refused while down left no trace.
    QCOMPARE(rows, (QList<QStringList>{{"Radio Berlin", "610", "d3"}, {"After restart", "720", "d4"}}));
    // The grid's query is released and the store closed before the server stops.
    grid.clear();
    store.close();
    QVERIFY(own.stop());
}

void TestStationServer::refusesPasswordInAddress_data()
{
    QTest::addColumn<QString>("uri");
    // Each form puts a password in the address in a different place: the user part, an option,
    // under the short scheme, or percent-encoded; %1 is the host.
    QTest::newRow("user and password") << "postgresql://pwuser:pwsecret@%1/stations";
    QTest::newRow("password option") << "postgresql:///stations?host=%1&password=pwsecret";
    QTest::newRow("short scheme") << "postgres://pwuser:pwsecret@%1:5432/stations?sslmode=disable";
    QTest::newRow("percent-encoded password") << "postgresql://pwuser:pw%73ecret@%1/stations";
}

void TestStationServer::refusesPasswordInAddress()
{
    QFETCH(QString, uri);
    // QString::arg replaces only the lowest-numbered marker, %1, so the '%73' in the
    // percent-encoded row is left as it is.
    uri = uri.arg(QStringLiteral("localhost"));
    StationStore store;
    QVERIFY(!store.open(uri));
    const QString text = store.unavailableText();
    // The refusal must point to the three other places a password can come from: the password
    // file, the PGPASSFILE variable and a service entry.
    for (const char *where : {"~/.pgpass", "PGPASSFILE", "service="})
        QVERIFY2(text.contains(QLatin1String(where)), qPrintable(text));
    // Neither the plain nor the percent-encoded password may be echoed back.
    QVERIFY2(!text.contains(QStringLiteral("pwsecret")) && !text.contains(QStringLiteral("pw%73ecret")),
             qPrintable(text));
    QSqlError error;
    // Later actions stay refused, and neither their message nor the store's path carries the
    // password.
    QVERIFY(!store.addStation(QStringLiteral("x"), 1, QString(), &error));
    QVERIFY(!store.operatorText(error).contains(QStringLiteral("secret")));
    QVERIFY(!store.path().contains(QStringLiteral("secret")));
}

void TestStationServer::passwordFromPasswordFile()
{
    const QString db = freshDatabase();
    // The role pwuser has to exist on the test server; owning the database lets the store create
    // its table there.
    QVERIFY(m_server.exec({QStringLiteral("GRANT ALL ON DATABASE %1 TO pwuser").arg(db),
                           QStringLiteral("ALTER DATABASE %1 OWNER TO pwuser").arg(db)}));
    const QString uri = m_server.uri(db, QStringLiteral("pwuser"));
    const QString passfile = m_dir.filePath(QStringLiteral("pgpass"));
    // PGPASSFILE is restored afterwards, so later tests see the environment as it was; a null
    // value means it was unset.
    const QByteArray before = qgetenv("PGPASSFILE");
    qputenv("PGPASSFILE", QFile::encodeName(passfile));
    {
        StationStore store;
        // libpq reads the password file named by PGPASSFILE; it does not exist yet, so the first
        // open fails for lack of a password.
        QVERIFY(!store.open(uri));
        QVERIFY2(store.unavailableText().contains(QStringLiteral("password")), qPrintable(store.unavailableText()));

        QFile file(passfile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The pgpass fields are host, port, database, user and password; '*' in the first three
        // matches any, so this line serves pwuser everywhere.
        file.write("*:*:*:pwuser:pwsecret\n");
        file.close();
        // libpq ignores a password file that group or others can read, so it is limited to the
        // owner.
        QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner);
        QSqlError error;
        // The same store connects on its next action, now with the password from the file.
        QVERIFY2(store.addStation(QStringLiteral("Radio Berlin"), 605, QString(), &error),
                 qPrintable(store.operatorText(error)));
    }
    if (before.isNull())
        qunsetenv("PGPASSFILE");
    else
        qputenv("PGPASSFILE", before);
}

void TestStationServer::stationsKeyChoosesDatabase_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("description");
    // An absent or blank STATIONS key falls back to the given file path; an address or a service
    // selects the server, described without the user or options.
    QTest::newRow("absent") << QString() << false << "/programs/VELM.MDB";
    QTest::newRow("blanks") << "   " << false << "/programs/VELM.MDB";
    QTest::newRow("server")
        << "postgresql://op@db.example:5433/stations?sslmode=require" << true
        << "host db.example, port 5433, database stations";
    QTest::newRow("service") << "postgresql:///?service=marend" << true << "service marend";
}

void TestStationServer::stationsKeyChoosesDatabase()
{
    QFETCH(QString, key);
    QFETCH(bool, server);
    QFETCH(QString, description);
    const StationLocation location =
        StationLocation::fromStationsKey(key, QStringLiteral("/programs/VELM.MDB"));
    QCOMPARE(location.isServer(), server);
    // None of these keys carries a password, so none is refused.
    QVERIFY(location.refusal().isEmpty());
    QCOMPARE(location.description(), description);
}

// The search window over the server: the pick lists, the first search, the
// cursor on the stored station, a deletion that reaches the server.
void TestStationServer::searchWindowOnServer()
{
    const QString db = freshDatabase();
    StationStore store;
    QVERIFY(store.open(m_server.uri(db)));
    // The store has made the table, so these rows inserted straight through the server get numbers
    // 1 to 3 in this order.
    QVERIFY(m_server.exec({QStringLiteral(
                               "INSERT INTO receive (name, frequency, country, mode) VALUES "
                               "('Radio Berlin', 605, 'Germany', 'AM'), ('BBC', 648, 'UK', 'AM'), "
                               "('Ärzte Funk', 940, 'Österreich', 'USB')")},
                          db));
    QTemporaryDir programDir;
    VelmCode values;
    values.INI_FILE = programDir.filePath(QStringLiteral("VELM.INI"));
    // ACTREC 2 makes the window put its cursor on station 2 when shown, and NAME '*' gives a first
    // search over all rows.
    INI_WRITE(QStringLiteral("SEARCH DB"), QStringLiteral("ACTREC"), QStringLiteral("2"), values.INI_FILE);
    INI_WRITE(QStringLiteral("SEARCH DB"), QStringLiteral("NAME"), QStringLiteral("*"), values.INI_FILE);
    ScriptedDialogs dialogs;
    {
        REC_TAB window(values, dialogs, store);
        window.show();
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(u'|')));
        QCOMPARE(window.result()->rowCount(), 3);
        // With no dialog shown, the first search ran at show and all three rows are in the grid.
        QCOMPARE(window.currentNumber(), std::optional<qint64>(2));
        QCOMPARE(window.currentName(), QStringLiteral("BBC"));
        QStringList countries;
        for (int i = 0; i < window.COUNTRY()->count(); ++i)
            countries << window.COUNTRY()->itemText(i);
        // In byte order 'Österreich' sorts after 'UK'.
        QCOMPARE(countries, (QStringList{"Germany", "UK", "Österreich"}));

        dialogs.answers << Dialogs::Yes;
        // The Yes answers the confirmation for the current station, number 2.
        window.Command_DELETE()->click();
        QCOMPARE(window.result()->rowCount(), 2);
        // A lower-case umlaut pattern finds 'Ärzte Funk' through the store's folding.
        window.SE_NAME()->setText(QStringLiteral("ärzte*"));
        window.Command1()->click();
        QCOMPARE(window.result()->rowCount(), 1);
        QCOMPARE(window.currentName(), QStringLiteral("Ärzte Funk"));
        // The window is closed inside the scope, before the ini is read back below.
        window.close();
    }
    QSqlError error;
    // The deletion reached the server: station 2 is gone without an error.
    QVERIFY(!store.findStation(2, &error));
    QVERIFY(!error.isValid());
    // The window wrote the last current station, number 3, back to ACTREC.
    QCOMPARE(INI_READ(QStringLiteral("SEARCH DB"), QStringLiteral("ACTREC"), QString(), values.INI_FILE),
             QStringLiteral("3"));
}

// Two programs whose VELM.INI name the same server: a station saved at one
// is recalled at the other.
void TestStationServer::programsShareStationsThroughTheKey()
{
    const QString db = freshDatabase();
    MainWindowFixture first;
    MainWindowFixture second;
    QString why;
    for (MainWindowFixture *fx : {&first, &second}) {
        QVERIFY2(fx->setUp(&why), qPrintable(why));
        // Both fixtures get the same STATIONS address before load, so both main windows open one
        // server database.
        fx->writeIni(QStringLiteral("STATIONS"), m_server.uri(db));
        fx->load();
        QVERIFY2(fx->dialogs().shown.isEmpty(), qPrintable(fx->dialogs().shown.join(u'|')));
    }
    first.field(QStringLiteral("FRQDISP"))->setText(QStringLiteral("9505.00"));
    first.dialogs().inputs << QStringLiteral("Radio Japan");
    // Save as takes the scripted name; the new number 1 is the first in the fresh database.
    first.control<QPushButton>(QStringLiteral("Command_saveas_P"))->click();
    const QString number = first.control<QLabel>(QStringLiteral("STATION"))->property("tag").toString();
    QCOMPARE(number, QStringLiteral("1"));
    // No VELM.MDB appears beside the program when the key names a server.
    QVERIFY(!QFile::exists(first.path(QStringLiteral("VELM.MDB"))));

    second.form()->set_station(number);
    QCOMPARE(second.control<QLabel>(QStringLiteral("STATION"))->text(), QStringLiteral("Radio Japan"));
    QCOMPARE(second.field(QStringLiteral("FRQDISP"))->text(), QStringLiteral("9505.00"));
}

// The server is down at start: the message names it, the program runs on,
// and the first station action after the server is up works.
void TestStationServer::programStartsWithServerDown()
{
    PgServer own;
    QVERIFY2(own.start(), qPrintable(own.error()));
    const QString db = own.createDatabase();
    QVERIFY(own.stop());

    MainWindowFixture fx;
    QString why;
    QVERIFY2(fx.setUp(&why), qPrintable(why));
    fx.writeIni(QStringLiteral("STATIONS"), own.uri(db));
    fx.load();
    // Exactly one message at load, naming the server as host, port and database, and the form
    // still shows.
    QCOMPARE(fx.dialogs().shown.size(), 1);
    const QString message = fx.dialogs().shown.first();
    QVERIFY2(message.contains(QStringLiteral("host %1, port 5432, database %2").arg(own.socketDirectory(), db)),
             qPrintable(message));
    QVERIFY(fx.form()->isVisible());

    QVERIFY(own.start());
    fx.field(QStringLiteral("FRQDISP"))->setText(QStringLiteral("6000.00"));
    fx.dialogs().inputs << QStringLiteral("Up again");
    fx.control<QPushButton>(QStringLiteral("Command_saveas_P"))->click();
    // The count rises to two with the save.
    QCOMPARE(fx.dialogs().shown.size(), 2);
    QCOMPARE(fx.control<QLabel>(QStringLiteral("STATION"))->text(), QStringLiteral("Up again"));
    fx.form()->close();
    QVERIFY(own.stop());
}

void TestStationServer::programRefusesPasswordInKey()
{
    MainWindowFixture fx;
    QString why;
    QVERIFY2(fx.setUp(&why), qPrintable(why));
    fx.writeIni(QStringLiteral("STATIONS"),
                QStringLiteral("postgresql://pwuser:pwsecret@%1/stations").arg(QStringLiteral("localhost")));
    fx.load();
    QCOMPARE(fx.dialogs().shown.size(), 1);
    const QString message = fx.dialogs().shown.first();
    // The message names the ini key and the password file; the password appears neither there nor
    // in panel1.
    QVERIFY2(message.contains(QStringLiteral("STATIONS")) && message.contains(QStringLiteral("~/.pgpass")),
             qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("pwsecret")), qPrintable(message));
    QVERIFY(!fx.panel1().contains(QStringLiteral("pwsecret")));
    // Nothing falls back to a file behind the operator's back.
    QVERIFY(!QFile::exists(fx.path(QStringLiteral("VELM.MDB"))));
}

// A list moves from an SQLite file to a server and back with the station
// tool: the same rows, value for value, and numbers the server gives later
// come after the ones the list brought along.
void TestStationServer::toolMovesListToServerAndBack()
{
    const QString db = freshDatabase();
    QVERIFY(!db.isEmpty());
    const QString file = m_dir.filePath(QStringLiteral("tool-source.mdb"));
    {
        // The source file gets the RECEIVE table from receiveTableSql and three rows with gaps in
        // Number and awkward text: quotes and a comma, an embedded newline, NULL and empty values.
        SqlFile source(file);
        QVERIFY(!source.exec(QString::fromLatin1(receiveTableSql())).isValid());
        QVERIFY(!source.exec(QStringLiteral(
            "INSERT INTO RECEIVE (Number, NAME, FREQUENCY, COUNTRY, MODE, DATE) VALUES "
            "(3, 'Küstenfunk Nord', 4235.5, 'Deutschland', 'USB', '01.03.2024'), "
            "(7, 'Radio \"Quote\", Comma', 6070, NULL, 'AM', NULL), "
            "(12, 'Line\nbreak', 9999.99, 'Österreich', '', '')")).isValid());
    }
    // Runs the tool in process with a program name as first argument; output goes to in-memory
    // buffers, the error stream is logged only on failure, and the status is returned for
    // comparison with ToolSuccess.
    auto tool = [](const QStringList &arguments, QByteArray *output = nullptr) {
        QBuffer out, err;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        const int status = runStationsTool(QStringList{QStringLiteral("marend-stations")} + arguments,
                                           out, err, false);
        if (output)
            *output = out.data();
        if (status != ToolSuccess)
            qWarning("%s", err.data().constData());
        return status;
    };
    const QString exported = m_dir.filePath(QStringLiteral("tool-source.csv"));
    const QString uri = m_server.uri(db);
    // File to CSV, then CSV to the server.
    QCOMPARE(tool({QStringLiteral("export"), exported, QStringLiteral("--db"), file}), int(ToolSuccess));
    QCOMPARE(tool({QStringLiteral("import"), exported, QStringLiteral("--db"), uri}), int(ToolSuccess));

    // Back into a new file: the same rows as the source, value for value.
    const QString fromServer = m_dir.filePath(QStringLiteral("tool-server.csv"));
    const QString copy = m_dir.filePath(QStringLiteral("tool-copy.mdb"));
    // Server to CSV, then CSV to a new file; both files are then exported to output ('-') and the
    // bytes compared, so any change in a number, text, NULL or empty value shows.
    QCOMPARE(tool({QStringLiteral("export"), fromServer, QStringLiteral("--db"), uri}), int(ToolSuccess));
    QCOMPARE(tool({QStringLiteral("import"), fromServer, QStringLiteral("--db"), copy}), int(ToolSuccess));
    QByteArray original, again;
    QCOMPARE(tool({QStringLiteral("export"), QStringLiteral("-"), QStringLiteral("--db"), file}, &original),
             int(ToolSuccess));
    QCOMPARE(tool({QStringLiteral("export"), QStringLiteral("-"), QStringLiteral("--db"), copy}, &again),
             int(ToolSuccess));
    QCOMPARE(again, original);

    // The server numbers new stations after the ones imported.
    StationStore server;
    QVERIFY(server.open(uri));
    QSqlError error;
    const std::optional<qint64> added =
        server.addStation(QStringLiteral("After the import"), 5000.0, QStringLiteral("02.03.2024"), &error);
    QVERIFY2(added, qPrintable(error.text()));
    // The source's highest number is 12, so a new number above 12 shows the server's numbering was
    // moved past the imported rows.
    QVERIFY(*added > 12);
}

QTEST_MAIN(TestStationServer)
#include "tst_stationserver.moc"
