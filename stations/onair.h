#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtGlobal>

#include <optional>

// When a broadcast schedule line (the EiBi form) is on the air.
//
// A line has a time range "HHMM-HHMM" in UTC (start <= t < stop; a stop at
// or before the start runs across midnight; 0000-2400 is all day), a days
// field and valid dates. The day that counts is the day the broadcast
// started: "Sa 2300-0100" is on the air on Sunday at 00:30, and the valid
// dates bound that day too.
//
// Days, as published: empty is daily; day names Mo Tu We Th Fr Sa Su as a
// list ("Mo,We"), run together ("SaSu") or as a range that may wrap the
// week ("Mo-Fr", "We-Mo"); digits 1 to 7 with 1 = Monday ("135"); "1.Sa"
// the first Saturday of the month ("n.Dd" the n-th); "25Dec" that date
// only; an ordinal "01st" .. "31st" ("13th", "22nd") that day of every
// month. Names and digits are never mixed in one list: "13th" is no list of
// the days 1, 3 and Th. Any other text ("irr", "alt", "Ram", "tent", a
// mode) restricts nothing and makes the line uncertain.
//
// Valid dates: the Start and Stop columns, "DDMM", each a bound of the
// start day, inclusive; a stop before the start wraps the year end. A
// bracketed "[MMYY]" note (alone or after the date) is no bound. The file
// has no years, so a date is read in the year of the day it is compared
// with.
//
// Season: a schedule is published for one season, A (the last Sunday of
// March to the last Sunday of October) or B (from there to the last Sunday
// of March of the next year). A line of a season is on the air only when
// its start day falls within it (from the first day, up to the day before
// the next season begins). A line without a season is bound by nothing.
//
// The rule is compiled once into plain numbers (the derived columns of the
// table SCHEDULE), which both isOnAir() and the SQL condition of
// sqlCondition() read, so the program and the database give the same
// answer.
namespace onair {

// "HHMM" as the number HHMM (2300), a day's minute of clock time.
using ClockTime = int;

struct TimeRange
{
    ClockTime start = 0;   // 0000..2359
    ClockTime stop = 0;    // 0000..2400
};

// "HHMM-HHMM", nothing else; nullopt when not a time range.
std::optional<TimeRange> parseTimeRange(const QString &text);

struct Days
{
    // Bit 0 Monday .. bit 6 Sunday.
    int mask = AllDays;
    int nth = 0;           // 1..5: only the n-th of those days in its month
    int date = 0;          // MMDD: only that date; 1..31: that day of every month
    bool uncertain = false;

    static constexpr int AllDays = 0x7f;
    bool operator==(const Days &o) const
    {
        return mask == o.mask && nth == o.nth && date == o.date && uncertain == o.uncertain;
    }
};

Days parseDays(const QString &text);

// A Start or Stop column ("2510", "2510[1024]", "[1024]", "") as MMDD, or
// 0 when it bounds nothing.
int parseValidDate(const QString &text);

// The number MMDD of a day.
inline int monthDay(const QDate &date) { return date.month() * 100 + date.day(); }

// An EiBi season: "A22" from 2022-03-27 to 2022-10-30 (the day the next one
// begins, not itself part of it).
struct Season
{
    QString name;   // "A22"
    QDate begins;
    QDate ends;

    bool isValid() const { return !name.isEmpty(); }
};

// "A22", "b22" (any case): that season; an invalid Season otherwise.
Season seasonNamed(const QString &name);
// The season a file name names, as EiBi names its files: "sked-a22.csv",
// "B24.csv", "eibi_b24.txt" (a letter A or B and two digits standing
// alone); an invalid Season when it names none.
Season seasonOfFileName(const QString &fileName);

// A day as the number YYYYMMDD.
inline int dayNumber(const QDate &date) { return date.year() * 10000 + monthDay(date); }

struct Rule
{
    std::optional<TimeRange> time;   // none: never on the air
    Days days;
    int validFrom = 0;               // MMDD, 0: none
    int validTo = 0;                 // MMDD, 0: none
    int seasonBegins = 0;            // YYYYMMDD, 0: no season
    int seasonEnds = 0;              // YYYYMMDD, the first day after it

    bool isOnAir(const QDateTime &utc) const;
    // Whether a broadcast may start on that day (days and valid dates).
    bool startsOn(const QDate &date) const;
};

Rule compile(const QString &time, const QString &days, const QString &validFrom,
             const QString &validTo, const Season &season = Season());

// A condition over the derived columns of SCHEDULE (START_TIME, STOP_TIME,
// DAY_MASK, DAY_NTH, DAY_DATE, FROM_MD, TO_MD, SEASON_BEGINS, SEASON_ENDS;
// 0 where the rule has none,
// NULL times for a line that is never on the air), with "?" placeholders
// and the values in order. prefix goes before every column ("S.").
struct Condition
{
    QString sql;
    QVariantList values;
};
Condition sqlCondition(const QDateTime &utc, const QString &prefix);
// The two halves of sqlCondition(), which no line meets both of: lines
// within one day (START_TIME < STOP_TIME) and lines across midnight.
Condition sqlConditionWithinDay(const QDateTime &utc, const QString &prefix);
Condition sqlConditionAcrossMidnight(const QDateTime &utc, const QString &prefix);

// Those columns, in this order, and a rule's values for them.
QStringList derivedColumns();
QVariantList derivedValues(const Rule &rule);

// The time as a UTC clock time HHMM.
ClockTime clockTime(const QDateTime &utc);

} // namespace onair
