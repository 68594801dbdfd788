#include "stations/stationstore.h"

#include "stations/scheduleschema.h"
#include "stations/statementcache.h"
#include "logbook/logschema.h"

#include "stations/sqliteconnection.h"
#include "stations/storesql.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

// The store's connection: making it, readying the schema, finding out
// that it was lost and making it anew, and the words for its failures.

using storesql::execute;
using storesql::inTransaction;
using storesql::quotedIdentifier;
using storesql::report;

namespace {

const QString kAlive = QStringLiteral("SELECT 1");

} // namespace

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
                       + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_statements(std::make_unique<StatementCache>())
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
            else if (m_options.writeAheadLog && !m_options.readOnly)
                useWriteAheadLog(db, m_location.path(), m_options.busyTimeoutMs);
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
        if (!m_openError.isValid() && m_schedule && !m_dialect->scheduleTimeIndexesPresent.isEmpty()) {
            QSqlQuery query(database());
            m_scheduleTimeIndexes = execute(query, m_dialect->scheduleTimeIndexesPresent, {}, nullptr)
                && query.next();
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
    if (m_schedule) {
        m_schedule = scheduleschema::prepare(
            db, *m_dialect, !(m_dialect->engine == StationDialect::SQLite && isReadOnlyConnection(db)));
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

void StationStore::disconnect() const
{
    // Before the connection closes: SQLite cannot close under them.
    m_statements->clear();
    m_open = false;
    m_searchIndexes = false;
    m_distinctIndexes = false;
    m_schedule = false;
    m_scheduleTimeIndexes = false;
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
