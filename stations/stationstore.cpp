#include "stations/stationstore.h"

#include "logbook/logschema.h"

#include "app/numbers.h"
#include "stations/sqliteconnection.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace {

const QString kFindStation = QStringLiteral(
    "SELECT Number, NAME, FREQUENCY, MODE FROM RECEIVE WHERE Number=?");
const QString kAddStation = QStringLiteral(
    "INSERT INTO RECEIVE (NAME, FREQUENCY, DATE, MODE) VALUES (?, ?, ?, ?) RETURNING Number");
const QString kUpdateStation = QStringLiteral(
    "UPDATE RECEIVE SET FREQUENCY=?, DATE=? WHERE Number=?");
const QString kDeleteStation = QStringLiteral("DELETE FROM RECEIVE WHERE Number=?");
const QString kAlive = QStringLiteral("SELECT 1");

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
// The rows of RECEIVE the trigram index names, in rowid order, under the
// table's own name. The index hands them over one by one (the CROSS JOIN
// keeps it the outer loop) and its rowid order is the result's, so the
// statement around it needs no sorting of its own: the first rows of a
// common name come as quickly as from a plain read of the table. %1 is a
// bound on the rowid (a page's keyset), %2 the order.
const QString kNameIndexSource = QStringLiteral(
    "(select RECEIVE.* from RECEIVE_NAME_TRIGRAMS cross join RECEIVE "
    "on RECEIVE.rowid = RECEIVE_NAME_TRIGRAMS.rowid where RECEIVE_NAME_TRIGRAMS match ?%1%2) as RECEIVE");
// The trigram index folds case like the search's LIKE for every character
// whose folded form lies below U+0250 (the Latin blocks); beyond that some
// letters (Cyrillic, Georgian, Cherokee among them) fold differently, so
// the index is not trusted with them.
constexpr char32_t NameIndexFoldLimit = 0x0250;

const QString kStationCount = QStringLiteral("SELECT count(*) FROM RECEIVE");
const QString kCommit = QStringLiteral("COMMIT");
const QString kRollback = QStringLiteral("ROLLBACK");
const QString kAllStations = QStringLiteral("SELECT * FROM RECEIVE");
// What each insert into RECEIVE keeps in step: its indexes, and the
// trigger that adds the new row's name to the trigram index.
const QString kLastRowid = QStringLiteral("SELECT max(rowid) FROM RECEIVE");
const QString kIndexNewNames = QStringLiteral(
    "INSERT INTO RECEIVE_NAME_TRIGRAMS (rowid, NAME) SELECT rowid, NAME FROM RECEIVE WHERE rowid > ?");
const QString kInsertMaintenance = QStringLiteral(
    "SELECT type, name, sql FROM sqlite_master WHERE tbl_name = 'RECEIVE' COLLATE NOCASE AND "
    "((type = 'index' AND sql IS NOT NULL) OR (type = 'trigger' AND name = 'RECEIVE_NAME_TRIGRAMS_INSERT'))");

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

// A statement without values runs as it stands: PostgreSQL prepares only
// queries and row changes, not SET or schema statements.
bool execute(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error)
{
    if (values.isEmpty()) {
        if (!query.exec(sql)) {
            report(error, query.lastError());
            return false;
        }
        return true;
    }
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
    return date.toString(Qt::ISODate);
}

QString stationDateShown(const QVariant &stored, const QLocale &locale)
{
    if (stored.isNull())
        return QString();
    if (stored.typeId() == QMetaType::QDate)
        return locale.toString(stored.toDate(), QLocale::ShortFormat);
    const QString text = stored.toString();
    static const QRegularExpression iso(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (iso.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            return locale.toString(date, QLocale::ShortFormat);
    }
    return text;
}

QString engineErrorText(const QSqlError &error)
{
    if (!error.databaseText().isEmpty())
        return error.databaseText();
    if (!error.driverText().isEmpty())
        return error.driverText();
    return error.text();
}

// The path as one word of a shell command line.
static QString shellWord(const QString &path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+:@%=,-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

bool isJetDatabaseFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(32);
    return head.contains("Standard Jet DB") || head.contains("Standard ACE DB");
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

bool StationStore::open(const QString &database, const Options &options)
{
    return open(StationLocation::fromText(database), options);
}

bool StationStore::open(const StationLocation &location, const Options &options)
{
    close();
    m_location = location;
    m_options = options;
    m_dialect = location.isServer() ? &StationDialect::postgresql() : &StationDialect::sqlite();
    m_configured = true;
    return connect();
}

// Makes the connection and readies the schema; on failure there is no
// connection and m_openError says why.
bool StationStore::connect() const
{
    disconnect();
    m_openError = QSqlError();
    if (!m_location.refusal().isEmpty()) {
        m_openError = QSqlError(m_location.refusal(), QString(), QSqlError::ConnectionError,
                                QString::fromLatin1(kUnavailableCode));
        return false;
    }

    {
        // A connection made anew keeps its name, so queries still held by a
        // model end quietly instead of pointing at a removed connection.
        QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
            ? QSqlDatabase::database(m_connectionName, false)
            : QSqlDatabase::addDatabase(m_dialect->driver, m_connectionName);
        if (m_location.isServer()) {
            db.setConnectOptions(m_location.connectOptions());
        } else {
            QString connectOptions =
                QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_options.busyTimeoutMs);
            if (m_options.readOnly)
                connectOptions += QStringLiteral(";QSQLITE_OPEN_READONLY");
            db.setDatabaseName(m_location.path());
            db.setConnectOptions(connectOptions);
        }
        if (!db.isValid()) {
            m_openError = QSqlError(
                QStringLiteral("Qt's SQL driver %1 is not installed%2").arg(m_dialect->driver,
                    m_location.isServer() ? QStringLiteral(" (Debian package libqt6sql6-psql)")
                                          : QString()),
                QString(), QSqlError::ConnectionError);
        } else if (!db.open()) {
            m_openError = db.lastError();
        } else if (m_dialect->engine == StationDialect::SQLite) {
            QString reason;
            if (!registerUnicodeLike(db, &reason))
                m_openError = QSqlError(reason, QString(), QSqlError::ConnectionError);
        }
        for (const QString &sql : m_dialect->afterConnect) {
            if (m_openError.isValid())
                break;
            QSqlQuery query(db);
            execute(query, sql, {}, &m_openError);
        }
    }
    if (!m_openError.isValid()) {
        m_open = true;
        if (prepareSchema(&m_openError))
            m_searchIndexes = prepareSearchIndexes();
        m_distinctIndexes = m_searchIndexes;
        if (!m_openError.isValid() && !m_dialect->distinctIndexesPresent.isEmpty()) {
            QSqlQuery query(database());
            m_distinctIndexes = execute(query, m_dialect->distinctIndexesPresent, {}, nullptr)
                && query.next() && query.value(0).toInt() == 2;
        }
    }
    if (m_openError.isValid()) {
        // Kept apart from the engine's errors of single statements: this
        // one means the station list is out of reach altogether.
        m_openError = QSqlError(engineErrorText(m_openError), QString(),
                                QSqlError::ConnectionError, QString::fromLatin1(kUnavailableCode));
        disconnect();
        return false;
    }
    return true;
}

// Sqlite does not read a file when it opens it, so the first statement is
// the one that finds out whether the file is a database at all; it only
// reads, which is what keeps a stray file byte for byte as it was.
bool StationStore::prepareSchema(QSqlError *error) const
{
    QSqlDatabase db = database();
    auto hasRow = [&](const QString &sql, QSqlError *err) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        return execute(query, sql, {}, err) && query.next();
    };
    QSqlError probeError;
    const bool hasTable = hasRow(m_dialect->tableExists, &probeError);
    if (probeError.isValid()) {
        report(error, probeError);
        return false;
    }

    if (!hasTable) {
        QSqlError createError;
        const bool created = inTransaction(db, &createError, [&] {
            QSqlQuery query(db);
            return execute(query, m_dialect->createTable, {}, &createError);
        });
        // Another position may have created it in the meantime.
        if (!created && !hasRow(m_dialect->tableExists, nullptr)) {
            report(error, createError);
            return false;
        }
    }

    // The schedule comes to an old file with its first open that may write;
    // one opened read-only goes without (no line is then on the air).
    m_schedule = hasRow(m_dialect->scheduleExists, nullptr);
    if (!m_schedule && !(m_dialect->engine == StationDialect::SQLite && isReadOnlyConnection(db))) {
        inTransaction(db, nullptr, [&] {
            QSqlQuery query(db);
            for (const QString &sql : m_dialect->createSchedule) {
                if (!execute(query, sql, {}, nullptr))
                    return false;
            }
            return true;
        });
        m_schedule = hasRow(m_dialect->scheduleExists, nullptr);
    }
    // So does the reception log.
    if (!(m_dialect->engine == StationDialect::SQLite && isReadOnlyConnection(db)))
        logbook::prepareLogTable(db, *m_dialect);

    // The extras only make searches of large tables fast, so a database
    // that cannot take them (write-protected, locked by another program
    // right now, a server role without the right) is still used as it is.
    if (m_dialect->engine == StationDialect::SQLite && isReadOnlyConnection(db))
        return true;
    for (const StationDialect::Extra &extra : m_dialect->extras) {
        if (hasRow(extra.probe, nullptr))
            continue;
        QSqlQuery query(db);
        execute(query, extra.create, {}, nullptr);
    }
    return true;
}

// Creates the search indexes when they are missing (filling the trigram
// index from the rows already there) and tells whether all of them are
// there. Best effort, like the frequency index: without them the search
// reads the whole table and finds the same rows.
bool StationStore::prepareSearchIndexes() const
{
    if (m_dialect->engine != StationDialect::SQLite)
        return false;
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

// The trigram query when the search's name is narrowed by the trigram
// index, else empty. Only where the plain statement reads the table in its
// own order (a lower frequency bound alone): the index hands over rows in
// that same order, so the result and its order stay as they are without
// it. With both bounds the FREQUENCY index decides the order.
QString StationStore::nameIndexMatch(const SearchCriteria &criteria) const
{
    if (!m_searchIndexes || criteria.name.trimmed().isEmpty()
        || num::val(criteria.frq1) < num::val(criteria.frq2))
        return QString();
    return nameIndexQuery(criteria);
}

SearchStatement StationStore::resultStatement(const SearchCriteria &criteria,
                                              const ResultSlice &slice) const
{
    const SearchFilter filter = buildSearchFilter(criteria, *m_dialect);
    const QString match = slice.read == ResultSlice::Key ? QString() : nameIndexMatch(criteria);
    auto keyValues = [&](const ResultKey &key) {
        return filter.range ? QVariantList{key.frequency, key.number} : QVariantList{key.number};
    };
    const QString keyTuple = filter.range ? QStringLiteral("(FREQUENCY, Number)") : QStringLiteral("Number");
    const QString keyPlaceholders = filter.range ? QStringLiteral("(?, ?)") : QStringLiteral("?");
    QString comparison = slice.backwards ? QStringLiteral("<") : QStringLiteral(">");
    if (slice.inclusive)
        comparison += u'=';
    const bool rows = slice.read == ResultSlice::Rows;

    SearchStatement statement;
    QString &sql = statement.sql;
    switch (slice.read) {
    case ResultSlice::Rows:
        sql = QStringLiteral("select * from ");
        break;
    case ResultSlice::Count:
        sql = QStringLiteral("select count(*)");
        if (slice.countBefore) {
            sql += QStringLiteral(", count(case when %1 < %2 then 1 end)").arg(keyTuple, keyPlaceholders);
            statement.values << keyValues(*slice.countBefore);
        }
        sql += QStringLiteral(" from ");
        break;
    case ResultSlice::Key:
        sql = QStringLiteral("select FREQUENCY, Number from ");
        break;
    }

    if (!match.isEmpty()) {
        // The keyset and the order go to the index, which seeks to the key
        // and hands over the rows in order.
        QString bound, order;
        statement.values << match;
        if (rows) {
            if (slice.from) {
                bound = QStringLiteral(" and RECEIVE_NAME_TRIGRAMS.rowid %1 ?").arg(comparison);
                statement.values << slice.from->number;
            }
            order = slice.backwards ? QStringLiteral(" order by RECEIVE_NAME_TRIGRAMS.rowid desc")
                                    : QStringLiteral(" order by RECEIVE_NAME_TRIGRAMS.rowid");
        }
        sql += kNameIndexSource.arg(bound, order) + filter.conditions;
        statement.values << filter.values;
    } else {
        sql += QStringLiteral("RECEIVE") + filter.conditions;
        statement.values << filter.values;
        if (slice.read == ResultSlice::Key) {
            sql += QStringLiteral(" and Number=?");
            statement.values << slice.number;
        }
        if (rows) {
            if (slice.from) {
                sql += QStringLiteral(" and %1 %2 %3").arg(keyTuple, comparison, keyPlaceholders);
                statement.values << keyValues(*slice.from);
            }
            if (!slice.backwards)
                sql += QStringLiteral(" order by ") + filter.orderKey();
            else if (filter.range)
                sql += QStringLiteral(" order by FREQUENCY desc, Number desc");
            else
                sql += QStringLiteral(" order by Number desc");
        }
    }
    if (rows && slice.limit >= 0)
        sql += QStringLiteral(" limit %1").arg(slice.limit);
    if (rows && slice.offset > 0)
        sql += QStringLiteral(" offset %1").arg(slice.offset);
    return statement;
}

bool StationStore::readRows(const SearchStatement &statement,
                            const std::function<void(const QSqlQuery &)> &row, QSqlRecord *record,
                            QSqlError *error) const
{
    QSqlError failure;
    if (ensureConnected(&failure)) {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (execute(query, statement.sql, statement.values, &failure)) {
            if (record)
                *record = query.record();
            while (query.next())
                row(query);
            if (query.lastError().isValid())
                failure = query.lastError();
        }
        query.finish();
    }
    checkConnection(&failure);
    report(error, failure);
    return !failure.isValid();
}

void StationStore::disconnect() const
{
    m_open = false;
    m_searchIndexes = false;
    m_distinctIndexes = false;
    m_schedule = false;
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.close();
}

void StationStore::close()
{
    disconnect();
    m_configured = false;
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase StationStore::database() const
{
    if (!QSqlDatabase::contains(m_connectionName))
        return QSqlDatabase();
    return QSqlDatabase::database(m_connectionName, false);
}

QSqlError StationStore::notOpenError() const
{
    if (m_openError.isValid())
        return m_openError;
    return QSqlError(QStringLiteral("the station database is not open"), QString(),
                     QSqlError::ConnectionError, QString::fromLatin1(kUnavailableCode));
}

bool StationStore::alive() const
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    return query.exec(kAlive) && query.next();
}

// Before each operation: connects when there is no connection, and makes a
// server connection anew when the server has gone away since the last one
// (restarted, the network interrupted), so a stale connection never fails
// the operator's action by itself.
bool StationStore::ensureConnected(QSqlError *error) const
{
    if (m_open && (!m_dialect->canLoseConnection || alive()))
        return true;
    if (!m_configured || !connect()) {
        report(error, notOpenError());
        return false;
    }
    return true;
}

// After a failed statement: when the server has gone away, the connection
// is dropped so that the next operation makes a new one.
void StationStore::checkConnection(QSqlError *error) const
{
    if (!m_open || !m_dialect->canLoseConnection || !error || !error->isValid())
        return;
    if (!alive())
        disconnect();
}

QString StationStore::operatorText(const QSqlError &error) const
{
    const QString reason = engineErrorText(error);
    if (error.nativeErrorCode() != QLatin1String(kUnavailableCode))
        return QStringLiteral("Station database %1: %2").arg(m_location.description(), reason);

    if (m_location.isServer()) {
        if (!m_location.refusal().isEmpty())
            return reason;
        return QStringLiteral("The station server cannot be reached (%1): %2\n"
                              "Stations cannot be saved or recalled until it can; the next "
                              "station action tries again.")
            .arg(m_location.description(), reason);
    }
    QString text = QStringLiteral("The station database %1 cannot be opened: %2\n"
                                  "Stations cannot be saved or recalled until it is fixed or "
                                  "replaced. The file has been left as it is.")
                       .arg(m_location.path(), reason);
    if (isJetDatabaseFile(m_location.path())) {
        text += QStringLiteral("\n\nThe file is an Access (Jet) database of the old format. "
                               "Bring its stations across with the command:\n"
                               "marend-stations import %1")
                    .arg(shellWord(m_location.path()));
    }
    return text;
}

SearchStatement StationStore::searchStatement(const SearchCriteria &criteria) const
{
    return buildSearchStatement(criteria, *m_dialect);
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
        // No row can match; the operator still learns when the database
        // itself is out of reach.
        report(error, QSqlError());
        ensureConnected(error);
        return std::nullopt;
    }
    return findStation(*number, error);
}

std::optional<StationRecord> StationStore::findStation(qint64 number, QSqlError *error) const
{
    QSqlError failure;
    std::optional<StationRecord> record;
    if (ensureConnected(&failure)) {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (execute(query, kFindStation, {number}, &failure)) {
            if (query.next()) {
                record = StationRecord();
                record->number = query.value(0).toLongLong();
                record->name = query.value(1).toString();
                record->frequency = query.value(2);
                record->mode = query.value(3).toString();
            } else {
                failure = query.lastError();
            }
        }
    }
    checkConnection(&failure);
    report(error, failure);
    return failure.isValid() ? std::nullopt : record;
}

// Runs one statement that changes rows, in a transaction of its own, and
// returns the number of rows it changed (-1 on failure).
template<typename Read>
static int writeRows(QSqlDatabase db, const QString &sql, const QVariantList &values,
                     QSqlError *failure, Read read)
{
    int changed = -1;
    inTransaction(db, failure, [&] {
        QSqlQuery query(db);
        if (!execute(query, sql, values, failure))
            return false;
        changed = read(query);
        // A statement that returned rows must be done before the commit.
        query.finish();
        return true;
    });
    return failure->isValid() ? -1 : changed;
}

std::optional<qint64> StationStore::addStation(const QString &name, double frequency,
                                               const QString &date, QSqlError *error,
                                               const QString &mode)
{
    // No mode known: the column stays NULL, as for a station saved before.
    const QVariant modeValue = mode.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(mode);
    QSqlError failure;
    qint64 number = 0;
    if (ensureConnected(&failure)) {
        writeRows(database(), kAddStation, {name, frequency, date, modeValue}, &failure, [&](QSqlQuery &q) {
            if (!q.next())
                return 0;
            number = q.value(0).toLongLong();
            return 1;
        });
        checkConnection(&failure);
    }
    report(error, failure);
    if (failure.isValid())
        return std::nullopt;
    return number;
}

bool StationStore::updateStation(qint64 number, double frequency, const QString &date,
                                 QSqlError *error)
{
    QSqlError failure;
    int changed = -1;
    if (ensureConnected(&failure)) {
        changed = writeRows(database(), kUpdateStation, {frequency, date, number}, &failure,
                            [](QSqlQuery &q) { return q.numRowsAffected(); });
        checkConnection(&failure);
    }
    report(error, failure);
    return !failure.isValid() && changed > 0;
}

bool StationStore::deleteStation(qint64 number, QSqlError *error)
{
    QSqlError failure;
    int deleted = -1;
    if (ensureConnected(&failure)) {
        deleted = writeRows(database(), kDeleteStation, {number}, &failure,
                            [](QSqlQuery &q) { return q.numRowsAffected(); });
        checkConnection(&failure);
    }
    report(error, failure);
    return !failure.isValid() && deleted > 0;
}

QStringList StationStore::distinctValues(const QString &sql, QSqlError *error) const
{
    QSqlError failure;
    QStringList values;
    if (ensureConnected(&failure)) {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (execute(query, sql, {}, &failure)) {
            while (query.next())
                values << query.value(0).toString();
            if (query.lastError().isValid())
                failure = query.lastError();
        }
    }
    checkConnection(&failure);
    report(error, failure);
    return values;
}

QStringList StationStore::distinctCountries(QSqlError *error) const
{
    return distinctValues(m_distinctIndexes ? m_dialect->distinctValuesIndexed(QStringLiteral("COUNTRY"))
                                            : m_dialect->distinctValues(QStringLiteral("COUNTRY")),
                          error);
}

QStringList StationStore::distinctModes(QSqlError *error) const
{
    return distinctValues(m_distinctIndexes ? m_dialect->distinctValuesIndexed(QStringLiteral("MODE"))
                                            : m_dialect->distinctValues(QStringLiteral("MODE")),
                          error);
}

QSqlQuery StationStore::runSearch(const SearchCriteria &criteria, QSqlError *error) const
{
    return runSearch(resultStatement(criteria, ResultSlice()), error);
}

QSqlQuery StationStore::runSearch(const SearchStatement &statement, QSqlError *error) const
{
    QSqlError failure;
    if (!ensureConnected(&failure)) {
        report(error, failure);
        return QSqlQuery();
    }
    QSqlQuery query(database());
    if (!execute(query, statement.sql, statement.values, &failure)) {
        query = QSqlQuery();
        checkConnection(&failure);
    }
    report(error, failure);
    return query;
}

QList<StationColumn> StationStore::columns(QSqlError *error) const
{
    report(error, QSqlError());
    if (!ensureConnected(error)) {
        return {};
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!execute(query, m_dialect->columns, {}, error))
        return {};
    QList<StationColumn> columns;
    while (query.next())
        columns.append({query.value(1).toString(), query.value(2).toString()});
    return columns;
}

std::optional<qint64> StationStore::stationCount(QSqlError *error) const
{
    report(error, QSqlError());
    if (!ensureConnected(error)) {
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
    StationInsertion insertion(*this, columnNames, false, error);
    if (!insertion.isActive())
        return false;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (!insertion.add(rows.at(row), error)) {
            *failedRow = row;
            return false;
        }
        if (progress && row % 1000 == 999)
            progress(row + 1);
    }
    return insertion.finish(commit, error);
}

StationInsertion::StationInsertion(StationStore &store, const QStringList &columnNames,
                                   bool deferIndexes, QSqlError *error)
    : m_store(store)
{
    const QList<StationColumn> tableColumns = store.columns(error);
    if (tableColumns.isEmpty())
        return;
    QStringList quoted;
    for (const QString &name : columnNames) {
        const auto known = std::find_if(tableColumns.begin(), tableColumns.end(),
                                        [&](const StationColumn &c) { return c.name == name; });
        if (known == tableColumns.end()) {
            report(error, QSqlError(QStringLiteral("RECEIVE has no column %1").arg(name), QString(),
                                    QSqlError::StatementError));
            return;
        }
        quoted << quotedIdentifier(name);
        if (name.compare(QLatin1String("Number"), Qt::CaseInsensitive) == 0)
            m_ownNumbers = true;
    }
    const QString sql = QStringLiteral("INSERT INTO RECEIVE (%1) VALUES (%2)")
                            .arg(quoted.join(u','),
                                 QStringList(quoted.size(), QStringLiteral("?")).join(u','));

    // IMMEDIATE takes the write lock at once, waiting (busy timeout) while
    // another connection writes. A deferred transaction would first read
    // and then ask for the write lock, and SQLite refuses that at once
    // instead of waiting when another connection is writing.
    m_db = store.database();
    QSqlQuery control(m_db);
    if (!control.exec(store.dialect().beginWrite)) {
        report(error, control.lastError());
        return;
    }
    m_active = true;
    if (store.dialect().engine == StationDialect::SQLite && !deferIndexMaintenance(deferIndexes, error)) {
        rollback();
        return;
    }
    m_insert = QSqlQuery(m_db);
    if (!m_insert.prepare(sql)) {
        report(error, m_insert.lastError());
        rollback();
    }
}

StationInsertion::~StationInsertion()
{
    rollback();
}

// Drops what keeping RECEIVE's indexes in step costs on every row, and
// notes how to make it again. The trigger that adds each new name to the
// trigram index always goes: the index writes out what it has gathered at
// the end of every statement, so one row at a time it grows by a segment
// per row, while finish() adds all new names in one statement. The
// ordinary indexes go only when asked for.
bool StationInsertion::deferIndexMaintenance(bool indexes, QSqlError *error)
{
    QList<std::pair<QString, QString>> dropped;   // kind and name
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!execute(query, kInsertMaintenance, {}, error))
            return false;
        while (query.next()) {
            const QString kind = query.value(0).toString();
            const QString name = query.value(1).toString();
            const QString sql = query.value(2).toString();
            if (kind == QLatin1String("index")
                && (!indexes || sql.startsWith(QLatin1String("CREATE UNIQUE"), Qt::CaseInsensitive)))
                continue;
            dropped.append({kind, name});
            m_deferred << sql;
            if (kind == QLatin1String("trigger"))
                m_nameIndex = NameIndex::Rebuild;
        }
    }
    if (m_nameIndex == NameIndex::Rebuild && !m_ownNumbers) {
        // Rows the database numbers come after the last one; numbers from
        // the caller may come anywhere, so then the whole index is built anew.
        QSqlQuery last(m_db);
        if (!execute(last, kLastRowid, {}, error) || !last.next())
            return false;
        if (!last.value(0).isNull()) {
            m_nameIndex = NameIndex::NewRows;
            m_lastRowid = last.value(0).toLongLong();
        }
    }
    QSqlQuery drop(m_db);
    for (const auto &[kind, name] : dropped) {
        if (!execute(drop, QStringLiteral("DROP %1 %2").arg(kind.toUpper(), quotedIdentifier(name)), {}, error))
            return false;
    }
    return true;
}

bool StationInsertion::add(const QVariantList &values, QSqlError *error)
{
    if (!m_active)
        return false;
    for (qsizetype column = 0; column < values.size(); ++column)
        m_insert.bindValue(int(column), values.at(column));
    if (m_insert.exec())
        return true;
    report(error, m_insert.lastError());
    rollback();
    return false;
}

bool StationInsertion::finish(bool commit, QSqlError *error)
{
    if (!m_active)
        return false;
    m_insert = QSqlQuery();
    QSqlQuery control(m_db);
    const StationDialect &dialect = m_store.dialect();
    bool ok = true;
    if (m_ownNumbers && !dialect.afterExplicitNumbers.isEmpty()) {
        ok = control.exec(dialect.afterExplicitNumbers);
        if (!ok)
            report(error, control.lastError());
    }
    // A dry run rolls back: the indexes and the trigger come back with it.
    if (ok && commit) {
        for (const QString &sql : std::as_const(m_deferred)) {
            if (!(ok = execute(control, sql, {}, error)))
                break;
        }
        if (ok && m_nameIndex == NameIndex::Rebuild)
            ok = execute(control, kRebuildNameIndex, {}, error);
        else if (ok && m_nameIndex == NameIndex::NewRows)
            ok = execute(control, kIndexNewNames, {m_lastRowid}, error);
    }
    if (ok && commit) {
        if (control.exec(kCommit)) {
            m_active = false;
            return true;
        }
        report(error, control.lastError());
        ok = false;
    }
    rollback();
    return ok;
}

void StationInsertion::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    m_insert = QSqlQuery();
    QSqlQuery(m_db).exec(kRollback);
}

QSqlQuery StationStore::allStations(QSqlError *error) const
{
    report(error, QSqlError());
    if (!ensureConnected(error)) {
        return QSqlQuery();
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    execute(query, kAllStations, {}, error);
    return query;
}
