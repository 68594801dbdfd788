#include "stations/stationstore.h"

#include "app/numbers.h"
#include "stations/sqliteconnection.h"

#include <QLocale>
#include <QSqlRecord>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace {

const QString kDriver = QStringLiteral("QSQLITE");

const QString kTableExists = QStringLiteral(
    "SELECT 1 FROM sqlite_master WHERE type='table' AND name='RECEIVE' COLLATE NOCASE");
const QString kCreateTable = QStringLiteral(
    "CREATE TABLE RECEIVE ("
    "Number INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, FREQUENCY REAL, "
    "COUNTRY TEXT, MODE TEXT, BANDWITH TEXT, BFO TEXT, AGC TEXT, RF_GAIN TEXT, "
    "SQUELCH TEXT, NOISE_BLANKER TEXT, DATE TEXT)");
const QString kCreateFrequencyIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS RECEIVE_FREQUENCY ON RECEIVE (FREQUENCY)");

const QString kFindStation = QStringLiteral(
    "SELECT Number, NAME, FREQUENCY FROM RECEIVE WHERE Number=?");
const QString kAddStation = QStringLiteral(
    "INSERT INTO RECEIVE (NAME, FREQUENCY, DATE) VALUES (?, ?, ?)");
const QString kUpdateStation = QStringLiteral(
    "UPDATE RECEIVE SET FREQUENCY=?, DATE=? WHERE Number=?");
const QString kDeleteStation = QStringLiteral("DELETE FROM RECEIVE WHERE Number=?");
const QString kDistinctCountries = QStringLiteral(
    "SELECT DISTINCT COUNTRY FROM RECEIVE WHERE COUNTRY IS NOT NULL ORDER BY COUNTRY");
const QString kDistinctModes = QStringLiteral(
    "SELECT DISTINCT MODE FROM RECEIVE WHERE MODE IS NOT NULL ORDER BY MODE");

// Indexes that keep the search window quick on large tables. The name
// search's LIKE cannot use an ordinary index (any substring, any case), so
// a trigram index of NAME, kept in step with RECEIVE by triggers, narrows
// it to the rows that can match. The pick lists walk the COUNTRY and MODE
// indexes from one distinct value to the next instead of reading every row.
const QString kNameIndex = QStringLiteral("RECEIVE_NAME_TRIGRAMS");
const QStringList kCreateSearchIndexes = {
    QStringLiteral("CREATE INDEX IF NOT EXISTS RECEIVE_COUNTRY ON RECEIVE (COUNTRY)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS RECEIVE_MODE ON RECEIVE (MODE)"),
    QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS RECEIVE_NAME_TRIGRAMS USING fts5("
                   "NAME, content='RECEIVE', content_rowid='rowid', tokenize='trigram')"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS RECEIVE_NAME_TRIGRAMS_INSERT AFTER INSERT ON RECEIVE "
                   "BEGIN INSERT INTO RECEIVE_NAME_TRIGRAMS (rowid, NAME) VALUES (new.rowid, new.NAME); END"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS RECEIVE_NAME_TRIGRAMS_DELETE AFTER DELETE ON RECEIVE "
                   "BEGIN INSERT INTO RECEIVE_NAME_TRIGRAMS (RECEIVE_NAME_TRIGRAMS, rowid, NAME) "
                   "VALUES ('delete', old.rowid, old.NAME); END"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS RECEIVE_NAME_TRIGRAMS_UPDATE AFTER UPDATE ON RECEIVE "
                   "WHEN old.NAME IS NOT new.NAME OR old.rowid IS NOT new.rowid "
                   "BEGIN INSERT INTO RECEIVE_NAME_TRIGRAMS (RECEIVE_NAME_TRIGRAMS, rowid, NAME) "
                   "VALUES ('delete', old.rowid, old.NAME); "
                   "INSERT INTO RECEIVE_NAME_TRIGRAMS (rowid, NAME) VALUES (new.rowid, new.NAME); END"),
};
const QString kRebuildNameIndex = QStringLiteral(
    "INSERT INTO RECEIVE_NAME_TRIGRAMS (RECEIVE_NAME_TRIGRAMS) VALUES ('rebuild')");
const QString kSearchIndexesPresent = QStringLiteral(
    "SELECT count(*) FROM sqlite_master WHERE name IN ('RECEIVE_COUNTRY', 'RECEIVE_MODE', "
    "'RECEIVE_NAME_TRIGRAMS', 'RECEIVE_NAME_TRIGRAMS_INSERT', 'RECEIVE_NAME_TRIGRAMS_DELETE', "
    "'RECEIVE_NAME_TRIGRAMS_UPDATE')");
constexpr int SearchIndexCount = 6;
// The rows of RECEIVE the trigram index names, under the table's own name.
// The index hands them over one by one in rowid order (the CROSS JOIN keeps
// it the outer loop), so the first rows of a common name come as quickly
// as from a plain read of the table, in the same order.
const QString kPlainSource = QStringLiteral("select * from RECEIVE");
const QString kNameIndexSource = QStringLiteral(
    "select * from (select RECEIVE.* from RECEIVE_NAME_TRIGRAMS cross join RECEIVE "
    "on RECEIVE.rowid = RECEIVE_NAME_TRIGRAMS.rowid where RECEIVE_NAME_TRIGRAMS match ?) as RECEIVE");
// The same lists as kDistinctCountries and kDistinctModes, one index seek
// per distinct value.
const QString kDistinctCountriesIndexed = QStringLiteral(
    "WITH RECURSIVE v(x) AS (SELECT min(COUNTRY) FROM RECEIVE "
    "UNION ALL SELECT (SELECT min(COUNTRY) FROM RECEIVE WHERE COUNTRY > x) FROM v WHERE x IS NOT NULL) "
    "SELECT x FROM v WHERE x IS NOT NULL");
const QString kDistinctModesIndexed = QStringLiteral(
    "WITH RECURSIVE v(x) AS (SELECT min(MODE) FROM RECEIVE "
    "UNION ALL SELECT (SELECT min(MODE) FROM RECEIVE WHERE MODE > x) FROM v WHERE x IS NOT NULL) "
    "SELECT x FROM v WHERE x IS NOT NULL");
// The trigram index folds case like the search's LIKE for every character
// whose folded form lies below U+0250 (the Latin blocks); beyond that some
// letters (Cyrillic, Georgian, Cherokee among them) fold differently, so
// the index is not trusted with them.
constexpr char32_t NameIndexFoldLimit = 0x0250;

const QString kColumns = QStringLiteral("PRAGMA table_info(RECEIVE)");
const QString kStationCount = QStringLiteral("SELECT count(*) FROM RECEIVE");
const QString kBeginImmediate = QStringLiteral("BEGIN IMMEDIATE");
const QString kCommit = QStringLiteral("COMMIT");
const QString kRollback = QStringLiteral("ROLLBACK");
const QString kAllStations = QStringLiteral("SELECT * FROM RECEIVE");

// A column name as an SQL identifier. Only names the table itself declares
// get here (addStations checks), the quoting keeps odd ones intact.
QString quotedIdentifier(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

void report(QSqlError *out, const QSqlError &error)
{
    if (out)
        *out = error;
}

// Runs work inside one transaction; commits when it returns true, rolls
// back otherwise (work has then set error).
bool inTransaction(QSqlDatabase db, QSqlError *error, const std::function<bool()> &work)
{
    if (!db.transaction()) {
        report(error, db.lastError());
        return false;
    }
    if (!work()) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        report(error, db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

bool execute(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error)
{
    if (!query.prepare(sql)) {
        report(error, query.lastError());
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        report(error, query.lastError());
        return false;
    }
    return true;
}

} // namespace

QString stationDateText(const QDate &date)
{
    return QLocale().toString(date, QLocale::ShortFormat);
}

QString engineErrorText(const QSqlError &error)
{
    if (!error.databaseText().isEmpty())
        return error.databaseText();
    if (!error.driverText().isEmpty())
        return error.driverText();
    return error.text();
}

StationStore::StationStore()
    : m_connectionName(QStringLiteral("marend-stations-")
                       + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

StationStore::~StationStore()
{
    close();
}

bool StationStore::open(const QString &path, const Options &options)
{
    close();
    m_path = path;
    m_openError = QSqlError();

    QString connectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeoutMs);
    if (options.readOnly)
        connectOptions += QStringLiteral(";QSQLITE_OPEN_READONLY");

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, m_connectionName);
        db.setDatabaseName(path);
        db.setConnectOptions(connectOptions);
        if (!db.open()) {
            m_openError = db.lastError();
        } else {
            QString reason;
            if (!registerUnicodeLike(db, &reason))
                m_openError = QSqlError(reason, QString(), QSqlError::ConnectionError);
        }
    }
    if (!m_openError.isValid()) {
        m_open = true;
        if (prepareSchema(&m_openError))
            m_searchIndexes = prepareSearchIndexes();
    }
    if (m_openError.isValid()) {
        close();
        return false;
    }
    return true;
}

// Sqlite does not read a file when it opens it, so the first statement is
// the one that finds out whether the file is a database at all; it only
// reads, which is what keeps a stray file byte for byte as it was.
bool StationStore::prepareSchema(QSqlError *error)
{
    QSqlDatabase db = database();
    bool hasTable = false;
    {
        QSqlQuery query(db);
        if (!execute(query, kTableExists, {}, error))
            return false;
        hasTable = query.next();
    }

    if (!hasTable) {
        return inTransaction(db, error, [&] {
            QSqlQuery query(db);
            return execute(query, kCreateTable, {}, error)
                && execute(query, kCreateFrequencyIndex, {}, error);
        });
    }

    // The index only makes searches of large tables fast, so a database
    // that cannot take it (write-protected, locked by another program right
    // now) is still used as it is.
    if (!isReadOnlyConnection(db)) {
        QSqlQuery query(db);
        execute(query, kCreateFrequencyIndex, {}, nullptr);
    }
    return true;
}

// Creates the search indexes when they are missing (filling the trigram
// index from the rows already there) and tells whether all of them are
// there. Best effort, like the frequency index: without them the search
// reads the whole table and finds the same rows.
bool StationStore::prepareSearchIndexes()
{
    QSqlDatabase db = database();
    auto present = [&] {
        QSqlQuery query(db);
        return execute(query, kSearchIndexesPresent, {}, nullptr) && query.next()
            && query.value(0).toInt() == SearchIndexCount;
    };
    if (present())
        return true;
    if (isReadOnlyConnection(db))
        return false;
    return inTransaction(db, nullptr, [&] {
        QSqlQuery query(db);
        for (const QString &sql : kCreateSearchIndexes) {
            if (!execute(query, sql, {}, nullptr))
                return false;
        }
        return execute(query, kRebuildNameIndex, {}, nullptr);
    }) && present();
}

QString StationStore::nameIndexQuery(const SearchCriteria &criteria)
{
    QString starPattern = criteria.name;
    if (criteria.przed)
        starPattern.prepend(u'*');
    if (criteria.po)
        starPattern.append(u'*');
    QStringList phrases;
    QList<uint> run;
    auto endRun = [&] {
        if (run.size() >= 3) {
            phrases << u'"' + QString::fromUcs4(reinterpret_cast<const char32_t *>(run.constData()), run.size())
                                  .replace(u'"', QStringLiteral("\"\""))
                           + u'"';
        }
        run.clear();
    };
    for (const uint c : starPattern.toUcs4()) {
        if (c == u'*' || QChar::toCaseFolded(c) >= NameIndexFoldLimit)
            endRun();
        else
            run << c;
    }
    endRun();
    return phrases.join(QStringLiteral(" AND "));
}

// A search with a name narrowed by the trigram index. Only where the plain
// statement reads the table in its own order (a lower frequency bound
// alone): the index hands over rows in that same order, so the result and
// its order stay as they are without it. With both bounds the FREQUENCY
// index decides the order, and the statement stays as it is.
SearchStatement StationStore::withNameIndex(SearchStatement statement,
                                            const SearchCriteria &criteria) const
{
    if (!m_searchIndexes || criteria.name.trimmed().isEmpty()
        || num::val(criteria.frq1) < num::val(criteria.frq2))
        return statement;
    const QString match = nameIndexQuery(criteria);
    if (match.isEmpty() || !statement.sql.startsWith(kPlainSource))
        return statement;
    statement.sql.replace(0, kPlainSource.size(), kNameIndexSource);
    statement.values.prepend(match);
    return statement;
}

void StationStore::close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_open = false;
    m_searchIndexes = false;
}

QSqlDatabase StationStore::database() const
{
    if (!QSqlDatabase::contains(m_connectionName))
        return QSqlDatabase();
    return QSqlDatabase::database(m_connectionName, false);
}

QSqlError StationStore::notOpenError() const
{
    QString text = QStringLiteral("the station database %1 is not open").arg(m_path);
    if (m_openError.isValid())
        text += QStringLiteral(": ") + engineErrorText(m_openError);
    return QSqlError(text, QString(), QSqlError::ConnectionError);
}

std::optional<qint64> StationStore::recordNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = (t.startsWith(u'+') || t.startsWith(u'-')) ? 1 : 0;
    if (i == t.size())
        return std::nullopt;
    for (; i < t.size(); ++i) {
        if (t.at(i) < u'0' || t.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 number = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<StationRecord> StationStore::findStation(const QString &recnumber,
                                                       QSqlError *error) const
{
    const std::optional<qint64> number = recordNumber(recnumber);
    if (!number) {
        report(error, m_open ? QSqlError() : notOpenError());
        return std::nullopt;
    }
    return findStation(*number, error);
}

std::optional<StationRecord> StationStore::findStation(qint64 number, QSqlError *error) const
{
    report(error, QSqlError());
    if (!m_open) {
        report(error, notOpenError());
        return std::nullopt;
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!execute(query, kFindStation, {number}, error))
        return std::nullopt;
    if (!query.next()) {
        report(error, query.lastError());
        return std::nullopt;
    }
    StationRecord record;
    record.number = query.value(0).toLongLong();
    record.name = query.value(1).toString();
    record.frequency = query.value(2);
    return record;
}

std::optional<qint64> StationStore::addStation(const QString &name, double frequency,
                                               const QString &date, QSqlError *error)
{
    report(error, QSqlError());
    if (!m_open) {
        report(error, notOpenError());
        return std::nullopt;
    }
    qint64 number = 0;
    const bool done = inTransaction(database(), error, [&] {
        QSqlQuery query(database());
        if (!execute(query, kAddStation, {name, frequency, date}, error))
            return false;
        number = query.lastInsertId().toLongLong();
        return true;
    });
    if (!done)
        return std::nullopt;
    return number;
}

bool StationStore::updateStation(qint64 number, double frequency, const QString &date,
                                 QSqlError *error)
{
    report(error, QSqlError());
    if (!m_open) {
        report(error, notOpenError());
        return false;
    }
    int changed = 0;
    const bool done = inTransaction(database(), error, [&] {
        QSqlQuery query(database());
        if (!execute(query, kUpdateStation, {frequency, date, number}, error))
            return false;
        changed = query.numRowsAffected();
        return true;
    });
    return done && changed > 0;
}

bool StationStore::deleteStation(qint64 number, QSqlError *error)
{
    report(error, QSqlError());
    if (!m_open) {
        report(error, notOpenError());
        return false;
    }
    int deleted = 0;
    const bool done = inTransaction(database(), error, [&] {
        QSqlQuery query(database());
        if (!execute(query, kDeleteStation, {number}, error))
            return false;
        deleted = query.numRowsAffected();
        return true;
    });
    return done && deleted > 0;
}

QStringList StationStore::distinctValues(const QString &sql, QSqlError *error) const
{
    report(error, QSqlError());
    if (!m_open) {
        report(error, notOpenError());
        return {};
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!execute(query, sql, {}, error))
        return {};
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    if (query.lastError().isValid())
        report(error, query.lastError());
    return values;
}

QStringList StationStore::distinctCountries(QSqlError *error) const
{
    return distinctValues(m_searchIndexes ? kDistinctCountriesIndexed : kDistinctCountries, error);
}

QStringList StationStore::distinctModes(QSqlError *error) const
{
    return distinctValues(m_searchIndexes ? kDistinctModesIndexed : kDistinctModes, error);
}

QSqlQuery StationStore::runSearch(const SearchCriteria &criteria, QSqlError *error) const
{
    return runSearch(withNameIndex(buildSearchStatement(criteria), criteria), error);
}

QSqlQuery StationStore::runSearch(const SearchStatement &statement, QSqlError *error) const
{
    report(error, QSqlError());
    if (!m_open) {
        report(error, notOpenError());
        return QSqlQuery();
    }
    QSqlQuery query(database());
    execute(query, statement.sql, statement.values, error);
    return query;
}

QList<StationColumn> StationStore::columns(QSqlError *error) const
{
    report(error, QSqlError());
    if (!m_open) {
        report(error, notOpenError());
        return {};
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!execute(query, kColumns, {}, error))
        return {};
    QList<StationColumn> columns;
    while (query.next())
        columns.append({query.value(1).toString(), query.value(2).toString()});
    return columns;
}

std::optional<qint64> StationStore::stationCount(QSqlError *error) const
{
    report(error, QSqlError());
    if (!m_open) {
        report(error, notOpenError());
        return std::nullopt;
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!execute(query, kStationCount, {}, error) || !query.next()) {
        report(error, query.lastError());
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

bool StationStore::addStations(const QStringList &columnNames, const QList<QVariantList> &rows,
                               bool commit, qsizetype *failedRow, QSqlError *error,
                               const std::function<void(qsizetype)> &progress)
{
    *failedRow = -1;
    const QList<StationColumn> tableColumns = columns(error);
    if (tableColumns.isEmpty())
        return false;
    QStringList quoted;
    for (const QString &name : columnNames) {
        const auto known = std::find_if(tableColumns.begin(), tableColumns.end(),
                                        [&](const StationColumn &c) { return c.name == name; });
        if (known == tableColumns.end()) {
            report(error, QSqlError(QStringLiteral("RECEIVE has no column %1").arg(name), QString(),
                                    QSqlError::StatementError));
            return false;
        }
        quoted << quotedIdentifier(name);
    }
    const QString sql = QStringLiteral("INSERT INTO RECEIVE (%1) VALUES (%2)")
                            .arg(quoted.join(u','),
                                 QStringList(quoted.size(), QStringLiteral("?")).join(u','));

    // IMMEDIATE takes the write lock at once, waiting (busy timeout) while
    // another connection writes. A deferred transaction would first read
    // and then ask for the write lock, and SQLite refuses that at once
    // instead of waiting when another connection is writing.
    QSqlDatabase db = database();
    QSqlQuery control(db);
    if (!control.exec(kBeginImmediate)) {
        report(error, control.lastError());
        return false;
    }
    bool ok = true;
    {
        QSqlQuery query(db);
        if (!query.prepare(sql)) {
            report(error, query.lastError());
            ok = false;
        }
        for (qsizetype row = 0; ok && row < rows.size(); ++row) {
            const QVariantList &values = rows.at(row);
            for (qsizetype column = 0; column < values.size(); ++column)
                query.bindValue(int(column), values.at(column));
            if (!query.exec()) {
                report(error, query.lastError());
                *failedRow = row;
                ok = false;
            }
            if (progress && row % 1000 == 999)
                progress(row + 1);
        }
    }
    if (ok && commit) {
        if (control.exec(kCommit))
            return true;
        report(error, control.lastError());
        ok = false;
    }
    control.exec(kRollback);
    return ok;
}

QSqlQuery StationStore::allStations(QSqlError *error) const
{
    report(error, QSqlError());
    if (!m_open) {
        report(error, notOpenError());
        return QSqlQuery();
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    execute(query, kAllStations, {}, error);
    return query;
}
