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
// only. Any other text ("irr", "alt", "Ram", "tent", a mode) restricts
// nothing and makes the line uncertain.
//
// Valid dates: the Start and Stop columns, "DDMM", each a bound of the
// start day, inclusive; a stop before the start wraps the year end. A
// bracketed "[MMYY]" note (alone or after the date) is no bound. The file
// has no years, so a date is read in the year of the day it is compared
// with.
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
    int date = 0;          // MMDD: only that date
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

struct Rule
{
    std::optional<TimeRange> time;   // none: never on the air
    Days days;
    int validFrom = 0;               // MMDD, 0: none
    int validTo = 0;                 // MMDD, 0: none

    bool isOnAir(const QDateTime &utc) const;
    // Whether a broadcast may start on that day (days and valid dates).
    bool startsOn(const QDate &date) const;
};

Rule compile(const QString &time, const QString &days, const QString &validFrom,
             const QString &validTo);

// A condition over the derived columns of SCHEDULE (START_TIME, STOP_TIME,
// DAY_MASK, DAY_NTH, DAY_DATE, FROM_MD, TO_MD; 0 where the rule has none,
// NULL times for a line that is never on the air), with "?" placeholders
// and the values in order. prefix goes before every column ("S.").
struct Condition
{
    QString sql;
    QVariantList values;
};
Condition sqlCondition(const QDateTime &utc, const QString &prefix);

// Those columns, in this order, and a rule's values for them.
QStringList derivedColumns();
QVariantList derivedValues(const Rule &rule);

// The time as a UTC clock time HHMM.
ClockTime clockTime(const QDateTime &utc);

} // namespace onair
