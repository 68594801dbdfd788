/*
 * Carries out the StationStore operations on RECEIVE: looking up, adding, updating and deleting
 * single rows, the pick lists, the column list, the row count and a full-table read, plus two
 * helpers for DATE text. Most operations follow one path: ensureConnected(), a statement with
 * bound values run through storesql::execute, checkConnection() on the collected failure, and then
 * report() into the caller's error pointer. Writes go through writeRows(), which puts one
 * statement in a transaction of its own. columns(), stationCount() and allStations() report
 * straight into the caller's error and do not call checkConnection().
 */
#include "stations/stationstore.h"

#include "stations/storesql.h"

#include <QLocale>
#include <QRegularExpression>

using storesql::execute;
using storesql::inTransaction;
using storesql::quotedIdentifier;
using storesql::report;

namespace {

// findStation() reads the result by position (0 to 3), so the column order here must stay as it
// is.
const QString kFindStation = QStringLiteral(
    "SELECT Number, NAME, FREQUENCY, MODE FROM RECEIVE WHERE Number=?");
// RETURNING makes this insert produce a row. addStation() reads the new Number from it, and
// writeRows() finishes the query before the commit.
const QString kAddStation = QStringLiteral(
    "INSERT INTO RECEIVE (NAME, FREQUENCY, DATE, MODE) VALUES (?, ?, ?, ?) RETURNING Number");
// The values are bound in this order: frequency, date, number.
const QString kUpdateStation = QStringLiteral(
    "UPDATE RECEIVE SET FREQUENCY=?, DATE=? WHERE Number=?");
const QString kDeleteStation = QStringLiteral("DELETE FROM RECEIVE WHERE Number=?");
const QString kStationCount = QStringLiteral("SELECT count(*) FROM RECEIVE");
const QString kAllStations = QStringLiteral("SELECT * FROM RECEIVE");

} // namespace

// QDate(2026, 12, 13) gives "2026-12-13" under any locale.
QString stationDateText(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

// The checks run in order: null, then a value typed as a date, then exact yyyy-MM-dd text.
// "2026-02-30" matches the pattern but is no valid date, so it is shown as stored.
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

// Examples: " 42 " gives 42 and "-7" gives -7. "", "+", "12.5" and "12abc" give nullopt, and so
// does a string of digits too long for qint64, because toLongLong() then fails.
std::optional<qint64> StationStore::recordNumber(const QString &text)
{
    const QString t = text.trimmed();
    // A leading sign is skipped so that the digit loop checks only what follows it; a sign with
    // nothing after it ends at the size check.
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
                // With no matching row, lastError() is normally invalid, so the result is nullopt
                // with no error. An error raised while stepping makes it valid.
                failure = query.lastError();
            }
        }
    }
    checkConnection(&failure);
    report(error, failure);
    // Any failure hides a record even if one was read.
    return failure.isValid() ? std::nullopt : record;
}

// Runs one statement that changes rows, in a transaction of its own, and
// returns the number of rows it changed (-1 on failure).
template<typename Read>
static int writeRows(QSqlDatabase db, const QString &sql, const QVariantList &values,
                     QSqlError *failure, Read read)
{
    // This stays -1 unless the statement ran; even then, -1 is returned when the transaction left
    // a failure. failure must not be null.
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
    // Zero rows changed means no row has that Number: the result is false with an invalid error.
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
            // Only the first column of each row is kept.
            while (query.next())
                values << query.value(0).toString();
            // Checked after the loop, so an error that ends the stepping early is reported; the
            // values read up to then are still returned.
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
    // Uses the dialect's indexed form when the COUNTRY and MODE indexes exist.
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

QList<StationColumn> StationStore::columns(QSqlError *error) const
{
    // Cleared first, so success leaves the error invalid.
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
        // When there is no row, lastError() may be invalid: nullopt is then returned with no
        // error.
        report(error, query.lastError());
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

QSqlQuery StationStore::allStations(QSqlError *error) const
{
    report(error, QSqlError());
    if (!ensureConnected(error)) {
        return QSqlQuery();
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // The result of execute() is not checked here: on failure the query is returned inactive, with
    // error set.
    execute(query, kAllStations, {}, error);
    return query;
}
