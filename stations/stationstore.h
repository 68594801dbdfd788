#pragma once

#include "stations/searchstatement.h"
#include "stations/stationdialect.h"
#include "stations/stationinsertion.h"
#include "stations/stationlocation.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class StatementCache;

// One row of RECEIVE as the station procedures need it.
struct StationRecord
{
    qint64 number = 0;
    QString name;         // empty when NULL
    QVariant frequency;   // as stored: a number, a text from an imported file, or null
    QString mode;         // MODE as stored; empty when NULL
};

// One column of RECEIVE as the database declares it.
struct StationColumn
{
    QString name;
    QString declaredType;   // as written in the table's definition, may be empty
};

// A row's place in a search's order: its FREQUENCY and Number (the result
// of a range is ordered by both, any other result by Number alone).
struct ResultKey
{
    QVariant frequency;
    qint64 number = 0;
};

// Which part of a search's result a statement reads; see
// StationStore::resultStatement().
struct ResultSlice
{
    enum Read {
        Rows,    // every column of the rows, in the result's order
        Count,   // count(*); with countBefore, a second column: the rows before that key
        Key,     // FREQUENCY and Number of the station `number`, when it is in the result
    };
    Read read = Rows;
    // Rows and Count: only the rows after `from` (before it, when
    // backwards), or at it and after (before) with inclusive.
    std::optional<ResultKey> from;
    bool inclusive = false;
    // Rows and Count, forwards: only the rows before `to`.
    std::optional<ResultKey> to;
    // Rows: in the reverse of the result's order (Count: see from).
    bool backwards = false;
    // Rows: at most limit rows (negative: all), after skipping offset.
    int limit = -1;
    qint64 offset = 0;
    std::optional<ResultKey> countBefore;
    qint64 number = 0;
};

// A day as DATE holds it: ISO 8601 text ("2026-12-13") under every locale,
// so that the column sorts and reads the same on every machine. The station
// procedures write today's date so and the import writes every date it
// recognises so.
QString stationDateText(const QDate &date);

// How a DATE value is shown (the search grid): a date stored as above, or
// held by the engine as a date, in the locale's short form; any other stored
// text (older rows, another program's) as it is; nothing for no value.
QString stationDateShown(const QVariant &stored, const QLocale &locale = QLocale());

// The station list: the table RECEIVE in the SQLite file VELM.MDB, or in a
// PostgreSQL database that several operator positions share.
//
// open() takes the database as text, a file path or a postgresql:// URI (see
// StationLocation), and connects; the store keeps it, so a database
// that cannot be reached at open() (a damaged file, a server that is down)
// is tried again by the next operation, and a server connection that was
// lost is made anew by the next operation. Each instance owns one
// connection of its own (a unique connection name).
//
// Connecting creates the table when the database has none (so a missing
// file becomes a fresh, empty station list) and otherwise uses the table
// as it is: rows and any extra columns stay untouched. A file that is not a
// database makes the connection fail with the engine's error and is never
// written. A write-protected database opens for reading; writes then fail.
//
// Every statement binds its values; no text from the operator ever becomes
// SQL. Every write runs in its own transaction, so a failed write leaves no
// partial row, also when the server goes away in the middle of it. Errors
// come back as QSqlError (invalid when there was none); nothing throws, and
// the caller decides how to show them (operatorText()). Name patterns
// ignore case for all scripts on both engines (see StationDialect).
//
// No widgets here: QtSql and QtCore only.
class StationStore
{
public:
    struct Options
    {
        // How long a statement waits for another connection's lock before
        // failing with "database is locked".
        int busyTimeoutMs = 5000;
        // Open without write access; a missing file is then an error.
        bool readOnly = false;
        // An SQLite file on a local file system is put into write-ahead
        // logging with synchronous NORMAL (see useWriteAheadLog()): what
        // the program does, whose saves must commit in a few milliseconds
        // on a busy disk. The file keeps the mode for every program that
        // opens it later.
        bool writeAheadLog = false;
    };

    // The options of the program's own store.
    static Options programOptions()
    {
        Options options;
        options.writeAheadLog = true;
        return options;
    }

    StationStore();
    ~StationStore();
    StationStore(const StationStore &) = delete;
    StationStore &operator=(const StationStore &) = delete;

    // Opens (or creates) the station list named by database: an SQLite file's
    // path or a postgresql:// URI. On failure the store is not connected,
    // openError() tells why, and the next operation tries again.
    bool open(const QString &database, const Options &options);
    bool open(const QString &database) { return open(database, Options()); }
    bool open(const StationLocation &location, const Options &options);
    // Disconnects and forgets the database: operations then fail.
    void close();
    // Connected right now.
    bool isOpen() const { return m_open; }
    // The file's path, or the server's description (never a password).
    QString path() const { return m_location.description(); }
    const StationLocation &location() const { return m_location; }
    const StationDialect &dialect() const { return *m_dialect; }
    QSqlError openError() const { return m_openError; }

    // The text for the operator about an error of this store: for a
    // database that cannot be reached it names the file (with a hint when
    // the file is an Access/Jet database of the old program) or the server
    // (host, port, database) and says that stations cannot be saved or
    // recalled until that is mended; otherwise the engine's own words.
    QString operatorText(const QSqlError &error) const;
    // The same for the failed open() at program start.
    QString unavailableText() const { return operatorText(m_openError); }

    // The search in this store's dialect (for statements built on it).
    SearchStatement searchStatement(const SearchCriteria &criteria) const;

    // The connection, for models that show RECEIVE (for example the combo
    // box lists). Invalid while the store is closed.
    QSqlDatabase database() const;

    // A record number as text, read the way the "Number=" criterion reads
    // it: an integer, with blanks around it allowed; anything else ("",
    // "12.5", "12abc") is no record number.
    static std::optional<qint64> recordNumber(const QString &text);

    // The row with that record number. No row (or recnumber is no record
    // number): nullopt with an invalid error.
    std::optional<StationRecord> findStation(const QString &recnumber, QSqlError *error) const;
    std::optional<StationRecord> findStation(qint64 number, QSqlError *error) const;

    // Adds a row with NAME, FREQUENCY and DATE set (all other columns keep
    // the table's defaults) and returns the Number the database gave it.
    std::optional<qint64> addStation(const QString &name, double frequency, const QString &date,
                                     QSqlError *error, const QString &mode = QString());

    // Sets FREQUENCY and DATE of that row only. Returns whether a row was
    // changed; false with an invalid error means there is no such row.
    bool updateStation(qint64 number, double frequency, const QString &date, QSqlError *error);

    // Deletes that row. Returns whether a row was deleted.
    bool deleteStation(qint64 number, QSqlError *error);

    // The distinct non-null values of COUNTRY and MODE, sorted.
    QStringList distinctCountries(QSqlError *error) const;
    QStringList distinctModes(QSqlError *error) const;

    // Runs a search and hands back the active, scrollable query, ready for
    // QSqlQueryModel::setQuery(std::move(query)). On failure the query is
    // inactive and error is set. While a result is not read to its end it
    // keeps a read lock on the file: writes through this store still work,
    // writes through another connection wait for it; so let the whole
    // program share one store.
    QSqlQuery runSearch(const SearchCriteria &criteria, QSqlError *error) const;
    QSqlQuery runSearch(const SearchStatement &statement, QSqlError *error) const;

    // A statement over the result of a search: its rows from a key on (the
    // pages of the search window, read by keyset on the result's order),
    // its row count, or the key of one of its stations. All of them are
    // made from the one filter the criteria give (buildSearchFilter), so
    // they agree on the rows; on SQLite a name pattern is served by the
    // trigram index where the plain statement reads the table in Number
    // order, in that same order.
    SearchStatement resultStatement(const SearchCriteria &criteria, const ResultSlice &slice) const;

    // Runs a statement that reads rows, hands each to row() and finishes
    // it, so no statement and no read stays open afterwards. record, when
    // given, receives the result's columns (also when there are no rows).
    bool readRows(const SearchStatement &statement, const std::function<void(const QSqlQuery &)> &row,
                  QSqlRecord *record, QSqlError *error) const;

    // The columns of RECEIVE in table order, extra columns included.
    QList<StationColumn> columns(QSqlError *error) const;

    // How many rows RECEIVE has.
    std::optional<qint64> stationCount(QSqlError *error) const;

    // Adds rows in one transaction: all of them or, on any error, none.
    // columns names columns of RECEIVE (as columns() gives them; any other
    // name is refused before anything is written); each row holds one value
    // per column, bound as it is. A column left out keeps the table's
    // default, so without Number the database numbers the rows. On failure
    // *failedRow is the index of the row the engine refused, or -1 when the
    // failure was not one row's. With commit false the rows are inserted
    // and then rolled back: every check the engine makes runs, nothing is
    // written. progress, when given, is called now and then with the number
    // of rows added so far. (StationInsertion does the same a row at a
    // time, for rows that are not all in memory.)
    bool addStations(const QStringList &columns, const QList<QVariantList> &rows, bool commit,
                     qsizetype *failedRow, QSqlError *error,
                     const std::function<void(qsizetype)> &progress = {});

    // Every row and column of RECEIVE in the table's order, forward only.
    QSqlQuery allStations(QSqlError *error) const;

    // The trigram query (FTS5 MATCH text) that narrows a name search to the
    // rows holding every run of three or more characters between the
    // pattern's "*"; empty when the pattern has no such run. Characters the
    // index folds differently from the search's LIKE split a run, so the
    // narrowed rows always include every row the LIKE accepts.
    static QString nameIndexQuery(const SearchCriteria &criteria);
    bool hasSearchIndexes() const { return m_searchIndexes; }

    // The table SCHEDULE is there as this version reads it (a file opened
    // read-only that was made before the schedule, or before its present
    // form, has none).
    bool hasSchedule() const { return m_schedule; }
    // The schedule's line times have their indexes (SQLite only; see
    // onAirLines()).
    bool hasScheduleTimeIndexes() const { return m_scheduleTimeIndexes; }
    // Connects when there is no connection, as every operation does first;
    // false with *error set when the database is out of reach.
    bool ensureOpen(QSqlError *error) const { return ensureConnected(error); }
    // Statements kept prepared on this connection for reads that run again
    // and again (see StatementCache); emptied whenever the connection goes.
    StatementCache &statements() const { return *m_statements; }

private:
    bool prepareSearchIndexes() const;
    QString nameIndexMatch(const SearchCriteria &criteria) const;
    std::optional<SearchCondition> indexedValueCondition(const QString &column, const QString &text) const;
    bool connect() const;
    bool prepareSchema(QSqlError *error) const;
    bool ensureConnected(QSqlError *error) const;
    void checkConnection(QSqlError *error) const;
    bool alive() const;
    void disconnect() const;
    QSqlError notOpenError() const;
    QStringList distinctValues(const QString &sql, QSqlError *error) const;

    const QString m_connectionName;
    StationLocation m_location;
    Options m_options;
    const StationDialect *m_dialect = &StationDialect::sqlite();
    bool m_configured = false;
    // The connection comes and goes under const operations (a lost server,
    // a file mended while the program runs).
    mutable bool m_open = false;
    mutable QSqlError m_openError;
    // The trigram and pick list indexes are there (SQLite only).
    mutable bool m_searchIndexes = false;
    // COUNTRY and MODE have indexes in the pick lists' order.
    mutable bool m_distinctIndexes = false;
    // The table SCHEDULE is there.
    mutable bool m_schedule = false;
    mutable bool m_scheduleTimeIndexes = false;
    const std::unique_ptr<StatementCache> m_statements;
};

// The error code of a store that could not reach its database; the text is
// the reason.
constexpr const char *kUnavailableCode = "MAREND-UNAVAILABLE";

// True when the file begins like an Access/Jet database ("Standard Jet DB",
// "Standard ACE DB"), which this program cannot read itself.
bool isJetDatabaseFile(const QString &path);

// The engine's own words for an error ("database is locked", "file is not a
// database"), for messages to the operator.
QString engineErrorText(const QSqlError &error);
