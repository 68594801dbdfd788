#include "stations/stationstore.h"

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
        prepareSchema(&m_openError);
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
    return distinctValues(kDistinctCountries, error);
}

QStringList StationStore::distinctModes(QSqlError *error) const
{
    return distinctValues(kDistinctModes, error);
}

QSqlQuery StationStore::runSearch(const SearchCriteria &criteria, QSqlError *error) const
{
    return runSearch(buildSearchStatement(criteria), error);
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
