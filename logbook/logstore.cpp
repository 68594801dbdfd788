/*
 * Keeps the reception log in the station database's LOG table through the station store's
 * connection. Each method first makes sure the store is open and clears or reports errors through
 * report. Rows are written by rowValues and read back by entryOf, both by position in logColumns
 * order. Filters become SQL through condition, searching a FOLDED column built from station and
 * remarks. page, sliceEnd and tally walk the order START_UTC, Number descending with key
 * comparisons, while forEach walks it ascending. addAll inserts a batch in one transaction and
 * skips entries already held, using SQLite's own statement on SQLite and QSqlQuery otherwise.
 */
#include "logbook/logstore.h"

#include "logbook/logschema.h"
#include "stations/sqliteconnection.h"
#include "stations/stationstore.h"
#include "stations/storesql.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>

#include <type_traits>

namespace {

// Number comes first, then the columns in logColumns order; entryOf reads by position, so both
// must change together.
const QString kSelect = QStringLiteral("SELECT Number, ") + logbook::logColumns().join(QStringLiteral(", "))
    + QStringLiteral(" FROM LOG");

using storesql::report;

QVariant textValue(const QString &text)
{
    // Empty text is stored as a typed NULL. An empty profile is therefore matched by "PROFILE IS
    // NULL" in condition.
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

QVariant dateValue(const QDate &date)
{
    // Dates are stored as ISO text; an invalid date becomes NULL and reads back as an invalid
    // QDate.
    return date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant(QMetaType::fromType<QString>());
}

QString foldedColumn(const LogEntry &e)
{
    // The station comes before the first newline. stationPartOf takes exactly that part for counts
    // and tallies, and a row with an empty station still has the newline.
    return logbook::folded(e.station) + u'\n' + logbook::folded(e.remarks);
}

QVariantList rowValues(const LogEntry &e)
{
    // The values follow logColumns order. SINPO is stored trimmed, noSchedule as 1 or 0, and a
    // missing station number as a typed NULL.
    return {e.start.isValid() ? QVariant(logbook::timeText(e.start)) : QVariant(QMetaType::fromType<QString>()),
            e.end.isValid() ? QVariant(logbook::timeText(e.end)) : QVariant(QMetaType::fromType<QString>()),
            logbook::roundedFrequency(e.frequencyKhz),
            textValue(e.mode), textValue(e.station), textValue(e.country), textValue(e.language),
            textValue(e.target), textValue(e.site), textValue(e.sinpo.trimmed()), textValue(e.signal),
            textValue(e.remarks), textValue(e.profile), textValue(e.receiver),
            e.stationNumber ? QVariant(*e.stationNumber) : QVariant(QMetaType::fromType<qint64>()),
            textValue(e.source), e.noSchedule ? 1 : 0, dateValue(e.qslSent), dateValue(e.qslReceived),
            foldedColumn(e), textValue(e.recording)};
}

template <typename Row>
LogEntry entryOf(const Row &q)
{
    LogEntry e;
    int i = 0;
    // i walks the columns in kSelect order, starting with Number.
    e.number = q.value(i++).toLongLong();
    e.start = logbook::timeFromText(q.value(i++).toString());
    e.end = logbook::timeFromText(q.value(i++).toString());
    e.frequencyKhz = logbook::roundedFrequency(q.value(i++).toDouble());
    for (QString *text : {&e.mode, &e.station, &e.country, &e.language, &e.target, &e.site, &e.sinpo,
                          &e.signal, &e.remarks, &e.profile, &e.receiver})
        *text = q.value(i++).toString();
    const QVariant number = q.value(i++);
    if (!number.isNull())
        e.stationNumber = number.toLongLong();
    e.source = q.value(i++).toString();
    e.noSchedule = q.value(i++).toInt() != 0;
    e.qslSent = QDate::fromString(q.value(i++).toString(), Qt::ISODate);
    e.qslReceived = QDate::fromString(q.value(i++).toString(), Qt::ISODate);
    // FOLDED is derived from station and remarks, so it is skipped rather than read back.
    ++i;   // FOLDED
    e.recording = q.value(i++).toString();
    return e;
}

bool run(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error)
{
    // Every statement is prepared, and its values are bound by position.
    return storesql::execute(query, sql, values, error, storesql::Prepare::Always);
}

// The station part of FOLDED: its first line.
QString stationPartOf(const StationDialect &dialect)
{
    // On SQLite, instr finds the first newline. For example, "abc\nxyz" gives instr 4 and
    // substr(1, 3) = "abc".
    return dialect.engine == StationDialect::SQLite ? QStringLiteral("substr(FOLDED, 1, instr(FOLDED, char(10)) - 1)")
                                                    : QStringLiteral("split_part(FOLDED, chr(10), 1)");
}

// The filter as a condition ("1=1" when empty) and its values.
QString condition(const LogFilter &filter, QVariantList *values)
{
    QStringList parts{QStringLiteral("1=1")};
    const QString text = logbook::folded(filter.text);
    if (!text.isEmpty()) {
        QString pattern = text;
        // Backslashes are escaped first so the ones added for % and _ are not doubled. For
        // example, "50%" becomes "50\%" and the value bound is "%50\%%".
        pattern.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%"))
            .replace(u'_', QStringLiteral("\\_"));
        parts << QStringLiteral("FOLDED LIKE ? ESCAPE '\\'");
        *values << QStringLiteral("%") + pattern + u'%';
    }
    if (filter.from.isValid()) {
        parts << QStringLiteral("START_UTC >= ?");
        *values << filter.from.toString(Qt::ISODate);
    }
    if (filter.to.isValid()) {
        parts << QStringLiteral("START_UTC < ?");
        *values << filter.to.addDays(1).toString(Qt::ISODate);
    }
    if (filter.minKhz) {
        parts << QStringLiteral("FREQUENCY >= ?");
        *values << *filter.minKhz;
    }
    if (filter.maxKhz) {
        parts << QStringLiteral("FREQUENCY <= ?");
        *values << *filter.maxKhz;
    }
    // An unset profile matches any row; a set but empty one matches only rows stored with no
    // profile.
    if (filter.profile) {
        if (filter.profile->isEmpty()) {
            parts << QStringLiteral("PROFILE IS NULL");
        } else {
            parts << QStringLiteral("PROFILE = ?");
            *values << *filter.profile;
        }
    }
    return parts.join(QStringLiteral(" AND "));
}

} // namespace

bool LogStore::hasLog(QSqlError *error) const
{
    if (!m_store.ensureOpen(error))
        return false;
    QSqlQuery query(m_store.database());
    query.setForwardOnly(true);
    if (!query.exec(logbook::logTableExists(m_store.dialect()))) {
        report(error, query.lastError());
        return false;
    }
    // The log exists when the existence query returns a row.
    return query.next();
}

std::optional<qint64> LogStore::add(const LogEntry &entry, QSqlError *error)
{
    if (!m_store.ensureOpen(error))
        return std::nullopt;
    QSqlDatabase db = m_store.database();
    QSqlQuery query(db);
    const QStringList columns = logbook::logColumns();
    QString sql = QStringLiteral("INSERT INTO LOG (%1) VALUES (?%2)")
                      .arg(columns.join(QStringLiteral(", ")), QStringLiteral(", ?").repeated(columns.size() - 1));
    const bool server = m_store.dialect().engine == StationDialect::PostgreSQL;
    // PostgreSQL returns the new Number through RETURNING, and SQLite through lastInsertId.
    if (server)
        sql += QStringLiteral(" RETURNING Number");
    // One statement is one transaction: committed (on SQLite, synced to the
    // disk) when exec() returns.
    if (!run(query, sql, rowValues(entry), error))
        return std::nullopt;
    if (server)
        return query.next() ? std::optional<qint64>(query.value(0).toLongLong()) : std::nullopt;
    return query.lastInsertId().toLongLong();
}

bool LogStore::update(const LogEntry &entry, QSqlError *error)
{
    // The error is cleared first, so false with no error means no row had that Number, while false
    // with an error means failure.
    report(error, QSqlError());
    if (!m_store.ensureOpen(error))
        return false;
    QSqlQuery query(m_store.database());
    QStringList sets;
    for (const QString &column : logbook::logColumns())
        sets << column + QStringLiteral(" = ?");
    QVariantList values = rowValues(entry);
    // Number binds to the last placeholder, after one value per column.
    values << entry.number;
    if (!run(query, QStringLiteral("UPDATE LOG SET %1 WHERE Number = ?").arg(sets.join(QStringLiteral(", "))),
             values, error))
        return false;
    return query.numRowsAffected() > 0;
}

bool LogStore::remove(qint64 number, QSqlError *error)
{
    report(error, QSqlError());
    if (!m_store.ensureOpen(error))
        return false;
    QSqlQuery query(m_store.database());
    if (!run(query, QStringLiteral("DELETE FROM LOG WHERE Number = ?"), {number}, error))
        return false;
    return query.numRowsAffected() > 0;
}

std::optional<LogEntry> LogStore::find(qint64 number, QSqlError *error) const
{
    report(error, QSqlError());
    if (!m_store.ensureOpen(error))
        return std::nullopt;
    QSqlQuery query(m_store.database());
    query.setForwardOnly(true);
    // A missing row gives nullopt with the error left cleared.
    if (!run(query, kSelect + QStringLiteral(" WHERE Number = ?"), {number}, error) || !query.next())
        return std::nullopt;
    return entryOf(query);
}

QList<LogEntry> LogStore::page(const LogFilter &filter, const std::optional<LogKey> &after, int limit,
                               QSqlError *error) const
{
    report(error, QSqlError());
    QList<LogEntry> entries;
    if (!m_store.ensureOpen(error))
        return entries;
    QVariantList values;
    QString sql = kSelect + QStringLiteral(" WHERE ") + condition(filter, &values);
    if (after) {
        // The row comparison continues strictly after the last key in descending order. After (s,
        // 17), it gives rows starting before s, or at s with a Number below 17.
        sql += QStringLiteral(" AND (START_UTC, Number) < (?, ?)");
        values << after->start << after->number;
    }
    sql += QStringLiteral(" ORDER BY START_UTC DESC, Number DESC LIMIT ?");
    values << limit;
    QSqlQuery query(m_store.database());
    query.setForwardOnly(true);
    if (!run(query, sql, values, error))
        return entries;
    while (query.next())
        entries << entryOf(query);
    return entries;
}

LogCounts LogStore::counts(const LogFilter &filter, QSqlError *error) const
{
    report(error, QSqlError());
    LogCounts counts;
    if (!m_store.ensureOpen(error))
        return counts;
    QVariantList values;
    const QString stationPart = stationPartOf(m_store.dialect());
    // Stations are counted by their distinct folded station part, so names that fold alike count
    // once; NULL stations and countries are not counted.
    const QString sql = QStringLiteral("SELECT count(*), count(DISTINCT CASE WHEN STATION IS NOT NULL THEN %1 END), "
                                       "count(DISTINCT COUNTRY) FROM LOG WHERE ")
                            .arg(stationPart)
        + condition(filter, &values);
    QSqlQuery query(m_store.database());
    query.setForwardOnly(true);
    // On failure the counts stay zero; the caller tells them from an empty log by the error.
    if (!run(query, sql, values, error) || !query.next())
        return counts;
    counts.entries = query.value(0).toLongLong();
    counts.stations = query.value(1).toLongLong();
    counts.countries = query.value(2).toLongLong();
    return counts;
}

bool LogStore::forEach(const LogFilter &filter, const std::function<bool(const LogEntry &)> &each,
                       QSqlError *error) const
{
    report(error, QSqlError());
    if (!m_store.ensureOpen(error))
        return false;
    QVariantList values;
    // Ascending, oldest first, the reverse of page.
    const QString sql = kSelect + QStringLiteral(" WHERE ") + condition(filter, &values)
        + QStringLiteral(" ORDER BY START_UTC, Number");
    if (m_store.dialect().engine == StationDialect::SQLite) {
        // One forward step per entry on SQLite's own statement: QSqlQuery
        // copies every row into a cache of its own first.
        SqliteStatement query(m_store.database(), sql);
        if (!query.isValid() || !query.bind(values)) {
            report(error, query.error());
            return false;
        }
        while (query.next()) {
            // each returning false stops the walk early, and that still counts as success.
            if (!each(entryOf(query)))
                return true;
        }
        if (query.error().isValid()) {
            report(error, query.error());
            return false;
        }
        return true;
    }
    QSqlQuery query(m_store.database());
    query.setForwardOnly(true);
    if (!run(query, sql, values, error))
        return false;
    while (query.next()) {
        if (!each(entryOf(query)))
            break;
    }
    // An error met while stepping is reported even after rows were handed out.
    if (query.lastError().isValid()) {
        report(error, query.lastError());
        return false;
    }
    return true;
}

namespace {

// The entries in the minute of an entry's start and within half a kHz of its
// frequency: the candidates of the same reception.
const QString kSameMinute = QStringLiteral(
    "SELECT STATION FROM LOG WHERE START_UTC >= ? AND START_UTC < ? AND FREQUENCY BETWEEN ? AND ?");

std::optional<bool> runContains(QSqlQuery &query, const LogEntry &entry, QSqlError *error)
{
    if (!entry.start.isValid())
        return false;
    // The start is floored to its minute. For example, 15:24:13 gives the window 15:24:00 to
    // 15:25:00, end excluded.
    const QDateTime minute = QDateTime::fromSecsSinceEpoch(entry.start.toSecsSinceEpoch() / 60 * 60, QTimeZone::utc());
    const double khz = logbook::roundedFrequency(entry.frequencyKhz);
    query.bindValue(0, logbook::timeText(minute));
    query.bindValue(1, logbook::timeText(minute.addSecs(60)));
    // Half a kHz each way plus 1e-9, so a row exactly 0.5 kHz off still matches despite rounding.
    // For example, 9410 covers 9409.5 to 9410.5.
    query.bindValue(2, khz - 0.5 - 1e-9);
    query.bindValue(3, khz + 0.5 + 1e-9);
    if (!query.exec()) {
        report(error, query.lastError());
        return std::nullopt;
    }
    // A row in the window is the same reception when its folded station equals the entry's.
    const QString station = logbook::folded(entry.station);
    bool found = false;
    while (!found && query.next())
        found = logbook::folded(query.value(0).toString()) == station;
    // finish frees the prepared query so it can be bound and run again for the next entry.
    query.finish();
    return found;
}

// The statements of a batch: QSqlQuery on the server; on a file SQLite's
// own, as QSqlQuery's binding costs more than SQLite's insert itself.
bool prepareStatement(QSqlQuery &query, const QString &sql, QSqlError *error)
{
    if (query.prepare(sql))
        return true;
    report(error, query.lastError());
    return false;
}

bool prepareStatement(SqliteStatement &statement, const QString &, QSqlError *error)
{
    // A SqliteStatement is prepared when it is built, so only its validity is checked and the SQL
    // text is unused.
    if (statement.isValid())
        return true;
    report(error, statement.error());
    return false;
}

std::optional<bool> sameIn(QSqlQuery &query, const LogEntry &entry, QSqlError *error)
{
    return runContains(query, entry, error);
}

std::optional<bool> sameIn(SqliteStatement &statement, const LogEntry &entry, QSqlError *error)
{
    // Mirrors runContains: an entry without a valid start is never taken for one already held.
    if (!entry.start.isValid())
        return false;
    const QDateTime minute = QDateTime::fromSecsSinceEpoch(entry.start.toSecsSinceEpoch() / 60 * 60, QTimeZone::utc());
    const double khz = logbook::roundedFrequency(entry.frequencyKhz);
    if (!statement.bind({logbook::timeText(minute), logbook::timeText(minute.addSecs(60)), khz - 0.5 - 1e-9,
                         khz + 0.5 + 1e-9})) {
        report(error, statement.error());
        return std::nullopt;
    }
    const QString station = logbook::folded(entry.station);
    while (statement.next()) {
        if (logbook::folded(statement.text(0)) == station)
            return true;
    }
    if (statement.error().isValid()) {
        report(error, statement.error());
        return std::nullopt;
    }
    return false;
}

bool insertInto(QSqlQuery &insert, const LogEntry &entry, QSqlError *error)
{
    const QVariantList values = rowValues(entry);
    for (int v = 0; v < values.size(); ++v)
        insert.bindValue(v, values.at(v));
    if (insert.exec())
        return true;
    report(error, insert.lastError());
    return false;
}

bool insertInto(SqliteStatement &insert, const LogEntry &entry, QSqlError *error)
{
    if (insert.bind(rowValues(entry)) && insert.exec())
        return true;
    report(error, insert.error());
    return false;
}

// Adds the entries the log does not hold yet, inside the caller's
// transaction; what it added already counts, so a repeat inside the batch
// is found like one in the log.
template <typename Statement>
std::optional<qint64> addEach(const QSqlDatabase &db, const QString &insertSql, const QList<LogEntry> &entries,
                              qsizetype *failed, QSqlError *error)
{
    // Held in optionals so each kind is built its own way: a QSqlQuery takes the database and is
    // prepared later, and a SqliteStatement takes its SQL when built.
    std::optional<Statement> insert;
    std::optional<Statement> same;
    if constexpr (std::is_same_v<Statement, QSqlQuery>) {
        insert.emplace(db);
        same.emplace(db);
        same->setForwardOnly(true);
    } else {
        insert.emplace(db, insertSql);
        same.emplace(db, kSameMinute);
    }
    if (!prepareStatement(*insert, insertSql, error) || !prepareStatement(*same, kSameMinute, error))
        return std::nullopt;
    qint64 added = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The lookup sees rows inserted earlier in this transaction, so the second copy of an
        // entry within the batch is skipped.
        const std::optional<bool> known = sameIn(*same, entries.at(i), error);
        if (known && *known)
            continue;
        if (!known || !insertInto(*insert, entries.at(i), error)) {
            // failed receives the index of the entry whose lookup or insert failed; skipped
            // duplicates are not counted in added.
            if (failed)
                *failed = i;
            return std::nullopt;
        }
        ++added;
    }
    return added;
}

} // namespace

std::optional<bool> LogStore::contains(const LogEntry &entry, QSqlError *error) const
{
    report(error, QSqlError());
    if (!m_store.ensureOpen(error))
        return std::nullopt;
    QSqlQuery query(m_store.database());
    query.setForwardOnly(true);
    if (!query.prepare(kSameMinute)) {
        report(error, query.lastError());
        return std::nullopt;
    }
    return runContains(query, entry, error);
}

std::optional<qint64> LogStore::addAll(const QList<LogEntry> &entries, bool commit, qsizetype *failed,
                                       QSqlError *error)
{
    // -1 means no single entry is to blame, as when the failure happens before or after the loop.
    if (failed)
        *failed = -1;
    if (!m_store.ensureOpen(error))
        return std::nullopt;
    QSqlDatabase db = m_store.database();
    QSqlQuery begin(db);
    if (!begin.exec(m_store.dialect().beginWrite)) {
        report(error, begin.lastError());
        return std::nullopt;
    }
    // The rollback's own error is ignored, so the first error found stays the one reported.
    auto rollback = [&] {
        QSqlQuery end(db);
        end.exec(QStringLiteral("ROLLBACK"));
    };
    const QStringList columns = logbook::logColumns();
    const QString insertSql = QStringLiteral("INSERT INTO LOG (%1) VALUES (?%2)")
                                  .arg(columns.join(QStringLiteral(", ")), QStringLiteral(", ?").repeated(columns.size() - 1));
    std::optional<qint64> added = m_store.dialect().engine == StationDialect::SQLite
        ? addEach<SqliteStatement>(db, insertSql, entries, failed, error)
        : addEach<QSqlQuery>(db, insertSql, entries, failed, error);
    if (!added) {
        rollback();
        return std::nullopt;
    }
    QSqlQuery end(db);
    // With commit false, every entry is inserted and then rolled back, so added tells how many a
    // real run would add.
    if (!end.exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"))) {
        report(error, end.lastError());
        rollback();
        return std::nullopt;
    }
    return added;
}

bool LogStore::sliceEnd(const std::optional<LogKey> &after, int rows, std::optional<LogKey> *end,
                        QSqlError *error) const
{
    report(error, QSqlError());
    // end is cleared first, so a failure or a slice without rows leaves no key.
    end->reset();
    if (!m_store.ensureOpen(error))
        return false;
    // Along the index of the order alone: a slice's end costs its rows'
    // index entries, whatever the filter.
    QVariantList values;
    // No filter applies here; tally applies the filter within the slice this key bounds.
    QString sql = QStringLiteral("SELECT START_UTC, Number FROM LOG");
    if (after) {
        sql += QStringLiteral(" WHERE (START_UTC, Number) < (?, ?)");
        values << after->start << after->number;
    }
    sql += QStringLiteral(" ORDER BY START_UTC DESC, Number DESC LIMIT 1 OFFSET ?");
    // The slice's last row is the rows-th after after. For example, rows 100 gives OFFSET 99, and
    // fewer rows leave end empty.
    values << rows - 1;
    QSqlQuery query(m_store.database());
    query.setForwardOnly(true);
    if (!run(query, sql, values, error))
        return false;
    if (query.next())
        *end = LogKey{query.value(0).toString(), query.value(1).toLongLong()};
    return true;
}

bool LogStore::tally(const LogFilter &filter, const std::optional<LogKey> &after, const std::optional<LogKey> &end,
                     LogTally *tally, QSqlError *error) const
{
    report(error, QSqlError());
    if (!m_store.ensureOpen(error))
        return false;
    QVariantList values;
    QString sql = QStringLiteral("SELECT CASE WHEN STATION IS NOT NULL THEN %1 END, COUNTRY, count(*) FROM LOG WHERE ")
                      .arg(stationPartOf(m_store.dialect()))
        + condition(filter, &values);
    if (after) {
        sql += QStringLiteral(" AND (START_UTC, Number) < (?, ?)");
        values << after->start << after->number;
    }
    if (end) {
        // ">=" keeps the end row itself, so the slice runs from just after after down to end, both
        // in descending order.
        sql += QStringLiteral(" AND (START_UTC, Number) >= (?, ?)");
        values << end->start << end->number;
    }
    // One row per station and country pair. The sets and entries are added to, not reset, so tally
    // can sum slice after slice into one LogTally.
    sql += QStringLiteral(" GROUP BY 1, 2");
    QSqlQuery query(m_store.database());
    query.setForwardOnly(true);
    if (!run(query, sql, values, error))
        return false;
    while (query.next()) {
        const QVariant station = query.value(0);
        const QVariant country = query.value(1);
        if (!station.isNull())
            tally->stations.insert(station.toString());
        if (!country.isNull())
            tally->countries.insert(country.toString());
        tally->entries += query.value(2).toLongLong();
    }
    if (query.lastError().isValid()) {
        report(error, query.lastError());
        return false;
    }
    return true;
}
