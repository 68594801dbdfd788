#include "stations/schedule.h"

#include "stations/onair.h"
#include "stations/stationstore.h"

#include <QHash>
#include <QLocale>
#include <QSqlQuery>

#include <algorithm>

namespace {

const QString kColumns = QStringLiteral(
    "SELECT R.Number, R.FREQUENCY, R.NAME, S.ITU, S.START_TIME, S.STOP_TIME, S.DAYS, S.LANGUAGE, "
    "S.TARGET, S.REMARKS, S.PERSISTENCE, S.VALID_FROM, S.VALID_TO, S.SOURCE, S.UNCERTAIN, S.SEASON ");
const QString kLineColumns = kColumns
    + QStringLiteral("FROM SCHEDULE S JOIN RECEIVE R ON R.Number = S.Number");
// The order of the tables is the order of the loops in SQLite (a CROSS
// JOIN is never reordered there; a server plans it as any join): every
// line tested once, its station found by number...
const QString kEveryLine = kColumns
    + QStringLiteral("FROM SCHEDULE S CROSS JOIN RECEIVE R WHERE R.Number = S.Number AND ");
// ...or the few stations near a frequency found by the FREQUENCY index,
// their lines by SCHEDULE_NUMBER.
const QString kLinesNear = kColumns
    + QStringLiteral("FROM RECEIVE R CROSS JOIN SCHEDULE S WHERE R.FREQUENCY >= ? AND R.FREQUENCY <= ? "
                     "AND S.Number = R.Number AND ");

// Texts that repeat from line to line (a station's name on each of its
// lines, days, languages, targets, the source file) are kept once: a long
// list holds a few thousand strings instead of a dozen for each of its
// lines. Besides the memory, a list of some 100,000 lines freed as a dozen
// small blocks a line leaves the allocator (glibc) millions of blocks to
// merge at its next large request, some 0.3 s whichever read comes next.
class SharedTexts
{
public:
    QString operator()(const QVariant &value)
    {
        QString text = value.toString();
        if (text.isEmpty())
            return QString();
        const auto found = m_seen.constFind(text);
        if (found != m_seen.cend())
            return *found;
        m_seen.insert(text, text);
        return text;
    }

private:
    QHash<QString, QString> m_seen;
};

ScheduleLine lineOf(const QSqlQuery &query, SharedTexts &texts)
{
    ScheduleLine line;
    line.number = query.value(0).toLongLong();
    line.frequency = query.value(1);
    line.name = texts(query.value(2));
    line.country = texts(query.value(3));
    line.time = texts(scheduleTimeText(query.value(4), query.value(5)));
    line.days = texts(query.value(6));
    line.language = texts(query.value(7));
    line.target = texts(query.value(8));
    line.remarks = texts(query.value(9));
    line.persistence = texts(query.value(10));
    line.validFrom = texts(query.value(11));
    line.validTo = texts(query.value(12));
    line.source = texts(query.value(13));
    line.uncertain = query.value(14).toInt() != 0;
    line.season = texts(query.value(15));
    return line;
}

QList<ScheduleLine> readLines(const StationStore &store, const QString &sql,
                              const QVariantList &values, QSqlError *error)
{
    QSqlError failure;
    QList<ScheduleLine> lines;
    if (store.ensureOpen(&failure) && store.hasSchedule()) {
        QSqlQuery query(store.database());
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            failure = query.lastError();
        } else {
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (query.exec()) {
                SharedTexts texts;
                while (query.next())
                    lines << lineOf(query, texts);
            }
            failure = query.lastError();
        }
    }
    if (error)
        *error = failure;
    return lines;
}

} // namespace

QString scheduleTimeText(const QVariant &start, const QVariant &stop)
{
    if (start.isNull() || stop.isNull())
        return QString();
    return QStringLiteral("%1-%2").arg(start.toInt(), 4, 10, QLatin1Char('0'))
        .arg(stop.toInt(), 4, 10, QLatin1Char('0'));
}

QString scheduleFrequencyText(const QVariant &frequency)
{
    bool ok = false;
    const double value = frequency.toDouble(&ok);
    if (!ok)
        return frequency.toString();
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString scheduleSeasonNote(const StationStore &store, const QDateTime &utc, QSqlError *error)
{
    QSqlError failure;
    QString note;
    if (store.ensureOpen(&failure) && store.hasSchedule()) {
        QSqlQuery query(store.database());
        query.setForwardOnly(true);
        if (query.exec(QStringLiteral("SELECT SEASON, SEASON_BEGINS, SEASON_ENDS FROM SCHEDULE_SEASON "
                                      "ORDER BY SEASON_BEGINS"))) {
            const int today = onair::dayNumber(utc.toUTC().date());
            auto date = [](int number) {
                return QDate(number / 10000, number / 100 % 100, number % 100).toString(Qt::ISODate);
            };
            while (query.next()) {
                const int begins = query.value(1).toInt(), ends = query.value(2).toInt();
                if (begins <= today && today < ends)
                    return QString();
                note = today >= ends ? QStringLiteral("schedule %1 ended %2").arg(query.value(0).toString(), date(ends))
                                     : QStringLiteral("schedule %1 begins %2").arg(query.value(0).toString(), date(begins));
            }
        }
        failure = query.lastError();
    }
    if (error)
        *error = failure;
    return note;
}

QList<ScheduleLine> onAirLines(const StationStore &store, const QDateTime &utc,
                               std::optional<double> frequencyKhz, double toleranceKhz,
                               QSqlError *error)
{
    const onair::Condition onAir = onair::sqlCondition(utc, QStringLiteral("S."));
    QString sql = kEveryLine + onAir.sql;
    QVariantList values = onAir.values;
    if (frequencyKhz) {
        sql = kLinesNear + onAir.sql;
        values.prepend(*frequencyKhz + toleranceKhz);
        values.prepend(*frequencyKhz - toleranceKhz);
    }
    // Sorted here: the engines order names differently (a server by its
    // locale), the lists by code point on both.
    QList<ScheduleLine> lines = readLines(store, sql, values, error);
    std::stable_sort(lines.begin(), lines.end(), [](const ScheduleLine &a, const ScheduleLine &b) {
        const double fa = a.frequency.toDouble(), fb = b.frequency.toDouble();
        if (fa != fb)
            return fa < fb;
        if (const int byName = a.name.compare(b.name); byName != 0)
            return byName < 0;
        return a.time < b.time;
    });
    return lines;
}

bool stationOnAir(const StationStore &store, qint64 number, const QDateTime &utc, QSqlError *error)
{
    QSqlError failure;
    bool onAir = false;
    if (store.ensureOpen(&failure) && store.hasSchedule()) {
        const onair::Condition condition = onair::sqlCondition(utc, QStringLiteral("S."));
        QSqlQuery query(store.database());
        query.setForwardOnly(true);
        if (query.prepare(QStringLiteral("SELECT 1 FROM SCHEDULE S WHERE S.Number = ? AND ") + condition.sql)) {
            query.addBindValue(number);
            for (const QVariant &value : condition.values)
                query.addBindValue(value);
            onAir = query.exec() && query.next();
        }
        failure = query.lastError();
    }
    if (error)
        *error = failure;
    return onAir;
}

QList<ScheduleLine> stationSchedule(const StationStore &store, qint64 number, QSqlError *error)
{
    return readLines(store,
                     kLineColumns
                         + QStringLiteral(" WHERE S.Number = ? ORDER BY S.START_TIME, S.STOP_TIME"),
                     {number}, error);
}

QList<ScheduleLine> wholeSchedule(const StationStore &store, QSqlError *error)
{
    QList<ScheduleLine> lines = readLines(
        store, kLineColumns + QStringLiteral(" ORDER BY R.FREQUENCY"), {}, error);
    std::stable_sort(lines.begin(), lines.end(), [](const ScheduleLine &a, const ScheduleLine &b) {
        const double fa = a.frequency.toDouble(), fb = b.frequency.toDouble();
        if (fa != fb)
            return fa < fb;
        if (a.time != b.time)
            return a.time < b.time;
        if (const int byName = a.name.compare(b.name); byName != 0)
            return byName < 0;
        return a.number < b.number;
    });
    return lines;
}
