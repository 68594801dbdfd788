/*
 * Turns EiBi time, day and validity texts into a Rule, and decides from that Rule whether a
 * broadcast is on the air at a UTC moment. The test runs in C++ through Rule::isOnAir, or in SQL
 * through sqlCondition over the columns that derivedColumns names and derivedValues fills. compile
 * builds every Rule the importer stores. The SQL conditions repeat the logic of startsOn against
 * those stored columns. Seasons are A or B plus two digits, bounded by the last Sundays of March
 * and October.
 */
#include "stations/onair.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace onair {

namespace {

// Index 0 is Monday, matching readDay's 0..6 and QDate::dayOfWeek() minus one.
const char *const kDayNames[7] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
const char *const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A day name or digit at pos, as 0 (Monday) .. 6; advances pos.
int readDay(const QString &text, qsizetype &pos)
{
    // pos must lie inside text. A digit 1..7 maps straight to 0..6. A name is matched on the next
    // two characters, case-insensitively, so "mo" and "MO" both give 0.
    const QChar c = text.at(pos);
    if (c >= u'1' && c <= u'7') {
        ++pos;
        return c.unicode() - u'1';
    }
    for (int day = 0; day < 7; ++day) {
        if (QStringView(text).mid(pos, 2).compare(QLatin1String(kDayNames[day]), Qt::CaseInsensitive) == 0) {
            pos += 2;
            return day;
        }
    }
    return -1;
}

// Lists, runs and ranges of days; nullopt when the text is no such list.
std::optional<int> dayList(const QString &text)
{
    // Bit 0 is Monday. For "Mo-We,Sa": Mo sets bit 0, the dash waits, We fills bits 0 to 2 (mask
    // 7), the comma resets, Sa adds bit 5, giving 39.
    int mask = 0;
    int previous = -1;      // the last single day, which a '-' may extend
    bool range = false;     // a '-' waits for the day that ends the range
    bool digits = false, names = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const QChar c = text.at(pos);
        if (c == u',') {
            // A comma may not open the list or follow a dash. Repeated or trailing commas pass.
            if (range || pos == 0)
                return std::nullopt;
            previous = -1;
            ++pos;
            continue;
        }
        if (c == u'-') {
            // A dash needs a single day before it, so "-Fr" and "Mo-We-Fr" are rejected.
            if (previous < 0 || range)
                return std::nullopt;
            range = true;
            ++pos;
            continue;
        }
        const bool digit = c.isDigit();
        const int day = readDay(text, pos);
        if (day < 0)
            return std::nullopt;
        // "13th" is a day of the month, not Mo, We and Th.
        (digit ? digits : names) = true;
        if (digits && names)
            return std::nullopt;
        if (range) {
            // A range wraps the week: We-Mo is We Th Fr Sa Su Mo.
            for (int d = previous; d != day; d = (d + 1) % 7)
                mask |= 1 << d;
            mask |= 1 << day;
            range = false;
            previous = -1;
        } else {
            mask |= 1 << day;
            previous = day;
        }
    }
    // A dash still waiting for its end, or a text of commas alone, is no list.
    if (range || mask == 0)
        return std::nullopt;
    return mask;
}

} // namespace

// Two decimal digits at pos, or -1.
static int twoDigits(QStringView text, qsizetype pos)
{
    // pos + 1 must lie inside text. Callers check the length before calling.
    const QChar a = text.at(pos), b = text.at(pos + 1);
    if (a < u'0' || a > u'9' || b < u'0' || b > u'9')
        return -1;
    return (a.unicode() - u'0') * 10 + (b.unicode() - u'0');
}

std::optional<TimeRange> parseTimeRange(const QString &text)
{
    // Read by hand: a season has some ten thousand lines to read at once.
    const QStringView t = QStringView(text).trimmed();
    // After trimming, the text must be exactly HHMM-HHMM, with 2400 allowed only as a stop. Both
    // ends become HHMM integers, so "2330-0030" gives start 2330 and stop 30.
    if (t.size() != 9 || t.at(4) != u'-')
        return std::nullopt;
    const int startHour = twoDigits(t, 0);
    const int startMinute = twoDigits(t, 2);
    const int stopHour = twoDigits(t, 5);
    const int stopMinute = twoDigits(t, 7);
    if (startHour < 0 || startMinute < 0 || stopHour < 0 || stopMinute < 0)
        return std::nullopt;
    if (startHour > 23 || startMinute > 59 || stopHour > 24 || stopMinute > 59
        || (stopHour == 24 && stopMinute != 0))
        return std::nullopt;
    return TimeRange{startHour * 100 + startMinute, stopHour * 100 + stopMinute};
}

Days parseDays(const QString &text)
{
    Days days;
    // An empty or blank text returns the default Days without marking it uncertain.
    if (text.isEmpty())
        return days;
    QString t;
    t.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            t += c;
    }
    if (t.isEmpty())
        return days;
    if (const std::optional<int> mask = dayList(t)) {
        days.mask = *mask;
        return days;
    }
    // "2.Sa" gives mask 1 << 5 = 32 and nth 2: the second Saturday of the month.
    static const QRegularExpression nth(QStringLiteral("^([1-5])\\.(Mo|Tu|We|Th|Fr|Sa|Su)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = nth.match(t); m.hasMatch()) {
        qsizetype pos = 0;
        days.mask = 1 << readDay(m.captured(2), pos);
        days.nth = m.captured(1).toInt();
        return days;
    }
    // "13th" gives date 13, a day of every month. A number over 31 falls through to the later
    // forms.
    static const QRegularExpression ordinal(QStringLiteral("^(\\d{1,2})(st|nd|rd|th)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = ordinal.match(t); m.hasMatch()) {
        const int day = m.captured(1).toInt();
        if (day >= 1 && day <= 31) {
            days.date = day;
            return days;
        }
    }
    static const QRegularExpression date(QStringLiteral("^(\\d{1,2})([A-Za-z]{3})$"));
    if (const QRegularExpressionMatch m = date.match(t); m.hasMatch()) {
        for (int month = 1; month <= 12; ++month) {
            // A leap year, so that 29Feb is a date.
            if (m.captured(2).compare(QLatin1String(kMonthNames[month - 1]), Qt::CaseInsensitive) == 0
                && QDate(2000, month, m.captured(1).toInt()).isValid()) {
                // MMDD, so "29Feb" gives 229 and the first of January 101.
                days.date = month * 100 + m.captured(1).toInt();
                return days;
            }
        }
    }
    // Text that none of the forms match is marked uncertain, with the rest of days left at its
    // defaults.
    days.uncertain = true;
    return days;
}

// Returns MMDD, or 0 for empty or unreadable text. Bracketed parts are dropped first, so "[x]0103"
// reads "0103": day 1, month 3, giving 301.
int parseValidDate(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // The text outside brackets.
    QString bare;
    int depth = 0;
    for (const QChar c : text) {
        if (c == u'[')
            ++depth;
        else if (c == u']' && depth > 0)
            --depth;
        else if (depth == 0)
            bare += c;
    }
    const QStringView ddmm = QStringView(bare).trimmed();
    if (ddmm.size() != 4)
        return 0;
    const int day = twoDigits(ddmm, 0);
    const int month = twoDigits(ddmm, 2);
    if (day < 0 || month < 0 || !QDate(2000, month, day).isValid())
        return 0;
    return month * 100 + day;
}

ClockTime clockTime(const QDateTime &utc)
{
    // HHMM with seconds dropped: 14:05:59 UTC gives 1405.
    const QTime time = utc.toUTC().time();
    return time.hour() * 100 + time.minute();
}

bool Rule::startsOn(const QDate &date) const
{
    // Tests in turn the weekday bit, the week of the month (days 1 to 7 are week 1, 8 to 14 week
    // 2), the date, the season and the validity window. Any failing test returns false.
    if (!(days.mask & (1 << (date.dayOfWeek() - 1))))
        return false;
    if (days.nth != 0 && (date.day() - 1) / 7 + 1 != days.nth)
        return false;
    const int md = monthDay(date);
    // A date (MMDD, from 101) or a day of every month (1..31).
    if (days.date != 0 && md != days.date && date.day() != days.date)
        return false;
    // A seasonBegins of 0 means no season. The end is exclusive, so the day that begins the next
    // season is outside.
    if (seasonBegins != 0) {
        const int day = dayNumber(date);
        if (day < seasonBegins || day >= seasonEnds)
            return false;
    }
    // From after to wraps the year's end: from 1101 to 301 accepts November through March, and
    // rejects June.
    if (validFrom != 0 && validTo != 0 && validFrom > validTo)
        return md >= validFrom || md <= validTo;
    return (validFrom == 0 || md >= validFrom) && (validTo == 0 || md <= validTo);
}

bool Rule::isOnAir(const QDateTime &utc) const
{
    // A rule without a readable time is never on the air.
    if (!time)
        return false;
    const QDateTime at = utc.toUTC();
    const ClockTime t = clockTime(at);
    // start == stop takes the across-midnight branch. For 2300-0100 at 00:30 UTC on a Tuesday, the
    // broadcast is on the air when the rule starts on Monday.
    if (time->start < time->stop)
        return time->start <= t && t < time->stop && startsOn(at.date());
    // Across midnight: the part after the start belongs to today's
    // broadcast, the part before the stop to yesterday's.
    return (t >= time->start && startsOn(at.date()))
        || (t < time->stop && startsOn(at.date().addDays(-1)));
}

Rule compile(const QString &time, const QString &days, const QString &validFrom,
             const QString &validTo, const Season &season)
{
    Rule rule;
    // Without a valid season both bounds stay 0, which startsOn treats as no season limit.
    if (season.isValid()) {
        rule.seasonBegins = dayNumber(season.begins);
        rule.seasonEnds = dayNumber(season.ends);
    }
    rule.time = parseTimeRange(time);
    rule.days = parseDays(days);
    rule.validFrom = parseValidDate(validFrom);
    rule.validTo = parseValidDate(validTo);
    return rule;
}

namespace {

// The same test as Rule::startsOn, for one day.
QString startsOnCondition(const QDate &date, const QString &prefix, QVariantList &values)
{
    // Appends ten values for the ten placeholders, in the order they appear in the text that
    // follows. prefix is put before every column name.
    const int md = monthDay(date);
    const int day = dayNumber(date);
    values << (1 << (date.dayOfWeek() - 1)) << (date.day() - 1) / 7 + 1 << md << date.day() << day << day << md
           << md << md << md;
    return QStringLiteral(
               "(%1DAY_MASK & ?) <> 0 and (%1DAY_NTH = 0 or %1DAY_NTH = ?) "
               "and (%1DAY_DATE = 0 or %1DAY_DATE = ? or %1DAY_DATE = ?) "
               "and (%1SEASON_BEGINS = 0 or (%1SEASON_BEGINS <= ? and ? < %1SEASON_ENDS)) "
               "and ((%1FROM_MD > %1TO_MD and %1TO_MD > 0 and (? >= %1FROM_MD or ? <= %1TO_MD)) "
               "or ((%1FROM_MD = 0 or ? >= %1FROM_MD) and (%1TO_MD = 0 or ? <= %1TO_MD)))")
        .arg(prefix);
}

} // namespace

Condition sqlConditionWithinDay(const QDateTime &utc, const QString &prefix)
{
    const QDateTime at = utc.toUTC();
    const ClockTime t = clockTime(at);
    Condition condition;
    // Two values for the two time placeholders, followed by the ten of startsOnCondition.
    condition.values << t << t;
    condition.sql = QStringLiteral("%1START_TIME < %1STOP_TIME and %1START_TIME <= ? and ? < %1STOP_TIME and ")
                        .arg(prefix)
        + startsOnCondition(at.date(), prefix, condition.values);
    return condition;
}

Condition sqlConditionAcrossMidnight(const QDateTime &utc, const QString &prefix)
{
    const QDateTime at = utc.toUTC();
    const ClockTime t = clockTime(at);
    Condition condition;
    // Values are interleaved with the SQL text: t, ten for today, t, ten for yesterday, 22 in all.
    condition.values << t;
    QString sql = QStringLiteral("%1STOP_TIME <= %1START_TIME and ((%1START_TIME <= ? and ").arg(prefix);
    sql += startsOnCondition(at.date(), prefix, condition.values);
    sql += QStringLiteral(") or (? < %1STOP_TIME and ").arg(prefix);
    condition.values << t;
    sql += startsOnCondition(at.date().addDays(-1), prefix, condition.values);
    sql += QStringLiteral("))");
    condition.sql = sql;
    return condition;
}

Condition sqlCondition(const QDateTime &utc, const QString &prefix)
{
    // The values join in the same order as the two SQL parts: 12 + 22 = 34.
    const Condition withinDay = sqlConditionWithinDay(utc, prefix);
    const Condition acrossMidnight = sqlConditionAcrossMidnight(utc, prefix);
    return {QStringLiteral("((%1) or (%2))").arg(withinDay.sql, acrossMidnight.sql),
            withinDay.values + acrossMidnight.values};
}

QStringList derivedColumns()
{
    // This order must match derivedValues and the order in which the importer binds values.
    return {QStringLiteral("START_TIME"), QStringLiteral("STOP_TIME"), QStringLiteral("DAY_MASK"),
            QStringLiteral("DAY_NTH"), QStringLiteral("DAY_DATE"), QStringLiteral("FROM_MD"),
            QStringLiteral("TO_MD"), QStringLiteral("SEASON_BEGINS"), QStringLiteral("SEASON_ENDS")};
}

QVariantList derivedValues(const Rule &rule)
{
    // A missing time becomes a typed NULL int. No comparison with a NULL START_TIME is true, so no
    // SQL condition matches that row.
    const QVariant none(QMetaType::fromType<int>());
    return {rule.time ? QVariant(rule.time->start) : none, rule.time ? QVariant(rule.time->stop) : none,
            rule.days.mask, rule.days.nth, rule.days.date, rule.validFrom, rule.validTo,
            rule.seasonBegins, rule.seasonEnds};
}

namespace {

QDate lastSunday(int year, int month)
{
    // dayOfWeek runs 1..7 with Sunday 7, so % 7 is the number of days back to the Sunday. A month
    // ending on a Wednesday (3) goes back three days, and one ending on a Sunday stays put.
    QDate day(year, month, QDate(year, month, 1).daysInMonth());
    return day.addDays(-(day.dayOfWeek() % 7));
}

} // namespace

Season seasonNamed(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^([AB])(\\d\\d)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // The letter may be lowercase and is stored uppercase, so "b23" is named "B23". A runs from
    // March's last Sunday to October's. B runs from October's last Sunday to March's of the next
    // year.
    const QRegularExpressionMatch m = form.match(name.trimmed());
    if (!m.hasMatch())
        return {};
    const int year = 2000 + m.captured(2).toInt();
    Season season;
    season.name = m.captured(1).toUpper() + m.captured(2);
    if (season.name.startsWith(u'A')) {
        season.begins = lastSunday(year, 3);
        season.ends = lastSunday(year, 10);
    } else {
        season.begins = lastSunday(year, 10);
        season.ends = lastSunday(year + 1, 3);
    }
    return season;
}

Season seasonOfFileName(const QString &fileName)
{
    // Only the last path component before its first dot is searched. The code must stand apart
    // from letters and digits, so "sked-b23.csv" gives B23, while "ab23" gives no season.
    static const QRegularExpression named(QStringLiteral("(?:^|[^A-Za-z0-9])([AaBb]\\d\\d)(?:[^A-Za-z0-9]|$)"));
    const QString base = fileName.section(u'/', -1);
    const QRegularExpressionMatch m = named.match(base.section(u'.', 0, 0));
    return m.hasMatch() ? seasonNamed(m.captured(1)) : Season();
}

} // namespace onair
