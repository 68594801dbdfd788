#include "logbook/logstore.h"

#include "logbook/logschema.h"
#include "stations/stationstore.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>

namespace {

const QString kSelect = QStringLiteral("SELECT Number, ") + logbook::logColumns().join(QStringLiteral(", "))
    + QStringLiteral(" FROM LOG");

void report(QSqlError *out, const QSqlError &error)
{
    if (out)
        *out = error;
}

QVariant textValue(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

QVariant dateValue(const QDate &date)
{
    return date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant(QMetaType::fromType<QString>());
}

QString foldedColumn(const LogEntry &e)
{
    return logbook::folded(e.station) + u'\n' + logbook::folded(e.remarks);
}

QVariantList rowValues(const LogEntry &e)
{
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

LogEntry entryOf(const QSqlQuery &q)
{
    LogEntry e;
    int i = 0;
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
    ++i;   // FOLDED
    e.recording = q.value(i++).toString();
    return e;
}

bool run(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error)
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

// The filter as a condition ("1=1" when empty) and its values.
QString condition(const LogFilter &filter, QVariantList *values)
{
    QStringList parts{QStringLiteral("1=1")};
    const QString text = logbook::folded(filter.text);
    if (!text.isEmpty()) {
        QString pattern = text;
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
    report(error, QSqlError());
    if (!m_store.ensureOpen(error))
        return false;
    QSqlQuery query(m_store.database());
    QStringList sets;
    for (const QString &column : logbook::logColumns())
        sets << column + QStringLiteral(" = ?");
    QVariantList values = rowValues(entry);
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
    // The station part of FOLDED is its first line.
    const QString stationPart = m_store.dialect().engine == StationDialect::SQLite
        ? QStringLiteral("substr(FOLDED, 1, instr(FOLDED, char(10)) - 1)")
        : QStringLiteral("split_part(FOLDED, chr(10), 1)");
    const QString sql = QStringLiteral("SELECT count(*), count(DISTINCT CASE WHEN STATION IS NOT NULL THEN %1 END), "
                                       "count(DISTINCT COUNTRY) FROM LOG WHERE ")
                            .arg(stationPart)
        + condition(filter, &values);
    QSqlQuery query(m_store.database());
    query.setForwardOnly(true);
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
    const QString sql = kSelect + QStringLiteral(" WHERE ") + condition(filter, &values)
        + QStringLiteral(" ORDER BY START_UTC, Number");
    QSqlQuery query(m_store.database());
    query.setForwardOnly(true);
    if (!run(query, sql, values, error))
        return false;
    while (query.next()) {
        if (!each(entryOf(query)))
            break;
    }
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
    const QDateTime minute = QDateTime::fromSecsSinceEpoch(entry.start.toSecsSinceEpoch() / 60 * 60, QTimeZone::utc());
    const double khz = logbook::roundedFrequency(entry.frequencyKhz);
    query.bindValue(0, logbook::timeText(minute));
    query.bindValue(1, logbook::timeText(minute.addSecs(60)));
    query.bindValue(2, khz - 0.5 - 1e-9);
    query.bindValue(3, khz + 0.5 + 1e-9);
    if (!query.exec()) {
        report(error, query.lastError());
        return std::nullopt;
    }
    const QString station = logbook::folded(entry.station);
    bool found = false;
    while (!found && query.next())
        found = logbook::folded(query.value(0).toString()) == station;
    query.finish();
    return found;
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
    auto rollback = [&] {
        QSqlQuery end(db);
        end.exec(QStringLiteral("ROLLBACK"));
    };
    const QStringList columns = logbook::logColumns();
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO LOG (%1) VALUES (?%2)")
                            .arg(columns.join(QStringLiteral(", ")), QStringLiteral(", ?").repeated(columns.size() - 1)))) {
        report(error, insert.lastError());
        rollback();
        return std::nullopt;
    }
    QSqlQuery same(db);
    same.setForwardOnly(true);
    if (!same.prepare(kSameMinute)) {
        report(error, same.lastError());
        rollback();
        return std::nullopt;
    }
    // What the transaction holds already counts: a repeat inside the file
    // is found like one in the log.
    qint64 added = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const std::optional<bool> known = runContains(same, entries.at(i), error);
        if (!known) {
            if (failed)
                *failed = i;
            insert.finish();
            same.finish();
            rollback();
            return std::nullopt;
        }
        if (*known)
            continue;
        const QVariantList values = rowValues(entries.at(i));
        for (int v = 0; v < values.size(); ++v)
            insert.bindValue(v, values.at(v));
        if (!insert.exec()) {
            report(error, insert.lastError());
            if (failed)
                *failed = i;
            insert.finish();
            same.finish();
            rollback();
            return std::nullopt;
        }
        ++added;
    }
    insert.finish();
    same.finish();
    QSqlQuery end(db);
    if (!end.exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"))) {
        report(error, end.lastError());
        rollback();
        return std::nullopt;
    }
    return added;
}
