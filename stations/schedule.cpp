#include "stations/schedule.h"

#include "stations/onair.h"
#include "stations/sqliteconnection.h"
#include "stations/statementcache.h"
#include "stations/stationdialect.h"
#include "stations/stationstore.h"
#include "stations/storesql.h"

#include <QLocale>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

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
// lines, days, languages, targets, the source file, the times) are kept
// once: a long list holds a few thousand strings instead of a dozen for
// each of its lines. Besides the memory, a list of some 100,000 lines freed
// as a dozen small blocks a line leaves the allocator (glibc) millions of
// blocks to merge at its next large request, some 0.3 s whichever read
// comes next. A text read as SQLite stores it is looked up before it is
// decoded: most are decoded once a read.
class SharedTexts
{
public:
    // With sameStations false a station's name is read as it is: the lines
    // on the air at one moment are mostly one a station, and a name looked
    // up that is never met again costs more than the name.
    explicit SharedTexts(bool sameStations) : m_sameStations(sameStations) {}

    template <typename Text>
    QString name(const Text &text)
    {
        if (m_sameStations)
            return (*this)(text);
        if constexpr (std::is_same_v<Text, QByteArrayView>)
            return QString::fromUtf8(text);
        else
            return text.toString();
    }

    QString operator()(const QVariant &value)
    {
        QString text = value.toString();
        if (text.isEmpty())
            return QString();
        const std::u16string_view key(reinterpret_cast<const char16_t *>(text.constData()), size_t(text.size()));
        const auto found = m_seen.find(key);
        if (found != m_seen.end())
            return found->second;
        // The key views the stored copy's characters, which never move.
        const std::u16string_view stored(reinterpret_cast<const char16_t *>(text.constData()), size_t(text.size()));
        m_seen.emplace(stored, text);
        return text;
    }

    QString operator()(QByteArrayView utf8) { return stored(utf8)->second; }

    // The same for a column of a row read in turn: a text that is the
    // column's text of the row before is not looked up again.
    QString operator()(int column, QByteArrayView utf8)
    {
        if (utf8.isEmpty())
            return QString();
        const Stored *&last = m_last[size_t(column) % m_last.size()];
        if (!last || last->first.size() != utf8.size()
            || std::memcmp(last->first.constData(), utf8.data(), size_t(utf8.size())) != 0)
            last = stored(utf8);
        return last->second;
    }

    // scheduleTimeText() of two stored times, null when either is.
    QString time(std::optional<int> start, std::optional<int> stop)
    {
        if (!start || !stop)
            return QString();
        const qint64 key = qint64(*start) << 32 | quint32(*stop);
        const auto found = m_times.find(key);
        if (found != m_times.end())
            return found->second;
        const QString text = scheduleTimeText(*start, *stop);
        m_times.emplace(key, text);
        return text;
    }

private:
    using Stored = std::pair<QByteArray, QString>;

    const Stored *stored(QByteArrayView utf8)
    {
        static const Stored none;
        if (utf8.isEmpty())
            return &none;
        const std::string_view key(utf8.data(), size_t(utf8.size()));
        const auto found = m_stored.find(key);
        if (found != m_stored.end())
            return &found->second;
        QByteArray bytes(utf8.data(), utf8.size());
        QString text = QString::fromUtf8(bytes);
        // The key views the kept bytes, which a move leaves where they are.
        const std::string_view kept(bytes.constData(), size_t(bytes.size()));
        return &m_stored.emplace(kept, Stored(std::move(bytes), std::move(text))).first->second;
    }

    const bool m_sameStations;
    std::array<const Stored *, 16> m_last{};
    // Qt's hash of a text (SipHash where the processor's AES is not used)
    // took more time than the rest of a read; the standard library's is a
    // few nanoseconds for a short text.
    std::unordered_map<std::u16string_view, QString> m_seen;
    std::unordered_map<std::string_view, Stored> m_stored;
    std::unordered_map<qint64, QString> m_times;
};

std::optional<int> timeOf(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<int>(value.toInt());
}

ScheduleLine lineOf(const QSqlQuery &query, SharedTexts &texts)
{
    ScheduleLine line;
    line.number = query.value(0).toLongLong();
    line.frequency = query.value(1);
    line.name = texts.name(query.value(2));
    line.country = texts(query.value(3));
    line.time = texts.time(timeOf(query.value(4)), timeOf(query.value(5)));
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

// The same columns read with SQLite's own calls: through QSqlQuery each
// value is a QVariant and each text a conversion, which took longer than
// SQLite's whole search on a season's "now".
void readLine(const SqliteStatement &row, SharedTexts &texts, ScheduleLine &line)
{
    auto time = [&row](int column) {
        return row.isNull(column) ? std::nullopt : std::optional<int>(int(row.integer(column)));
    };
    line.number = row.integer(0);
    line.frequency = row.value(1);
    line.name = texts.name(row.utf8(2));
    for (const auto &[column, text] : {std::pair{3, &ScheduleLine::country}, {6, &ScheduleLine::days},
                                       {7, &ScheduleLine::language}, {8, &ScheduleLine::target},
                                       {9, &ScheduleLine::remarks}, {10, &ScheduleLine::persistence},
                                       {11, &ScheduleLine::validFrom}, {12, &ScheduleLine::validTo},
                                       {13, &ScheduleLine::source}, {15, &ScheduleLine::season}})
        line.*text = texts(column, row.utf8(column));
    line.time = texts.time(time(4), time(5));
    line.uncertain = row.integer(14) != 0;
}

// On SQLite the statements are kept prepared on the store's connection:
// the same few texts run at every tuning and every minute with other
// values. A server gets each with its numbers written in.
QList<ScheduleLine> readLines(const StationStore &store, const QString &sql,
                              const QVariantList &values, bool sameStations, QSqlError *error)
{
    QSqlError failure;
    QList<ScheduleLine> lines;
    SharedTexts texts(sameStations);
    if (!store.ensureOpen(&failure) || !store.hasSchedule()) {
        // nothing to read
    } else if (store.dialect().engine == StationDialect::SQLite) {
        if (SqliteStatement *query = store.statements().sqlite(store.database(), sql, &failure)) {
            if (query->bind(values)) {
                while (query->next())
                    readLine(*query, texts, lines.emplace_back());
            }
            failure = query->error();
            query->reset();
        }
    } else {
        QSqlQuery query(store.database());
        query.setForwardOnly(true);
        const std::optional<QString> written = storesql::withNumbers(sql, values);
        bool ran = false;
        if (written) {
            ran = query.exec(*written);
        } else if (query.prepare(sql)) {
            for (const QVariant &value : values)
                query.addBindValue(value);
            ran = query.exec();
        }
        if (ran) {
            while (query.next())
                lines << lineOf(query, texts);
        }
        failure = query.lastError();
    }
    if (failure.isValid()) {
        // Prepared anew next time, on whatever connection there is then.
        if (store.dialect().engine == StationDialect::SQLite)
            store.statements().forget(sql);
        lines.clear();
    }
    if (error)
        *error = failure;
    return lines;
}

// Sorts the lines with the frequency of each read once (a comparison of
// QVariants converts both each time). The lines move in place along the
// cycles of the order, each once: a second list would be a fresh block of
// memory the size of the first.
template <typename Less>
void sortLines(QList<ScheduleLine> &lines, Less less)
{
    struct Key
    {
        double frequency;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i)
        keys.push_back({lines.at(i).frequency.toDouble(), i});
    std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        if (a.frequency != b.frequency)
            return a.frequency < b.frequency;
        return less(lines.at(a.index), lines.at(b.index));
    });
    std::vector<bool> placed(keys.size());
    // keys[k].index is the line that belongs at k.
    for (size_t start = 0; start < keys.size(); ++start) {
        if (placed[start])
            continue;
        ScheduleLine held = std::move(lines[qsizetype(start)]);
        size_t to = start;
        for (;;) {
            placed[to] = true;
            const size_t from = size_t(keys[to].index);
            if (from == start) {
                lines[qsizetype(to)] = std::move(held);
                break;
            }
            lines[qsizetype(to)] = std::move(lines[qsizetype(from)]);
            to = from;
        }
    }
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
    QString sql;
    QVariantList values;
    if (frequencyKhz) {
        const onair::Condition onAir = onair::sqlCondition(utc, QStringLiteral("S."));
        sql = kLinesNear + onAir.sql;
        values = QVariantList{*frequencyKhz - toleranceKhz, *frequencyKhz + toleranceKhz} + onAir.values;
    } else if (store.dialect().engine == StationDialect::SQLite && store.ensureOpen(nullptr)
               && store.hasScheduleTimeIndexes()) {
        // The lines within one day by the index of their start or of their
        // end, whichever leaves fewer lines to test at that time of day
        // (the others are never read), then the few across midnight. Each
        // index holds both times, so a line is read from the table only
        // when its times are on the air.
        const onair::Condition withinDay = onair::sqlConditionWithinDay(utc, QStringLiteral("S."));
        const onair::Condition acrossMidnight = onair::sqlConditionAcrossMidnight(utc, QStringLiteral("S."));
        const bool byStart = onair::clockTime(utc) < 1200;
        sql = kColumns + QStringLiteral("FROM SCHEDULE S INDEXED BY %1 CROSS JOIN RECEIVE R WHERE R.Number = S.Number AND ")
                             .arg(byStart ? QStringLiteral("SCHEDULE_STARTS") : QStringLiteral("SCHEDULE_STOPS"))
            + withinDay.sql + QStringLiteral(" UNION ALL ") + kColumns
            + QStringLiteral("FROM SCHEDULE S INDEXED BY SCHEDULE_OVERNIGHT CROSS JOIN RECEIVE R "
                             "WHERE R.Number = S.Number AND ")
            + acrossMidnight.sql;
        values = withinDay.values + acrossMidnight.values;
    } else {
        const onair::Condition onAir = onair::sqlCondition(utc, QStringLiteral("S."));
        sql = kEveryLine + onAir.sql;
        values = onAir.values;
    }
    // Sorted here: the engines order names differently (a server by its
    // locale), the lists by code point on both.
    QList<ScheduleLine> lines = readLines(store, sql, values, false, error);
    sortLines(lines, [](const ScheduleLine &a, const ScheduleLine &b) {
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
                     {number}, true, error);
}

QList<ScheduleLine> wholeSchedule(const StationStore &store, QSqlError *error)
{
    QList<ScheduleLine> lines = readLines(
        store, kLineColumns + QStringLiteral(" ORDER BY R.FREQUENCY"), {}, true, error);
    sortLines(lines, [](const ScheduleLine &a, const ScheduleLine &b) {
        if (a.time != b.time)
            return a.time < b.time;
        if (const int byName = a.name.compare(b.name); byName != 0)
            return byName < 0;
        return a.number < b.number;
    });
    return lines;
}
