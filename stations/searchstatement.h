#pragma once

#include <QList>
#include <QDateTime>
#include <QString>
#include <QVariantList>

struct StationDialect;

// What the operator typed into the search window's criteria panel.
struct SearchCriteria
{
    QString frq1;         // lower bound in kHz, as typed
    QString frq2;         // upper bound in kHz, as typed
    QString name;         // name pattern, as typed (not trimmed)
    bool przed = false;   // wildcard in front of the name
    bool po = false;      // wildcard behind the name
    QString country;
    QString mode;
    // Only stations with a schedule line on the air at onAirAt (UTC).
    bool onAirNow = false;
    QDateTime onAirAt;
};

// A search as SQL text with "?" placeholders and the values to bind to them,
// in order. Run it with StationStore::runSearch().
struct SearchStatement
{
    QString sql;
    QVariantList values;
};

// One more condition on the rows of a search, ANDed to the criteria's: SQL
// text with "?" placeholders and the values to bind to them, in order.
struct SearchCondition
{
    QString sql;
    QVariantList values;
};

// The part of a search every statement over its result shares: the where
// clause of the criteria (and of any extra conditions) with its values, and
// the result's order. The statement, the row count and the pages of the
// search window are all made from it, so each shows the same rows.
struct SearchFilter
{
    QString conditions;     // " where ...", as the statement has always had it
    QVariantList values;
    // With both frequency bounds the rows come by FREQUENCY, then Number;
    // otherwise by Number alone.
    bool range = false;

    // The columns the result is ordered by, as an SQL list.
    QString orderKey() const;
};

// The filter of a search, in the engine's dialect. Extra conditions follow
// the criteria's, in the order given.
SearchFilter buildSearchFilter(const SearchCriteria &criteria, const StationDialect &dialect,
                               const QList<SearchCondition> &extra = {});

// Builds the search over RECEIVE from the criteria:
//  - FREQUENCY >= number value of frq1, always;
//  - FREQUENCY <= number value of frq2, only when it is above the lower bound;
//  - a NAME pattern when the trimmed name is not empty: "*" in front when
//    przed, the name as typed, "*" behind when po; "*" anywhere in it matches
//    any run of characters; without a "*" the name must match as a whole.
//    The comparison ignores case for every script, on either engine;
//  - COUNTRY and MODE equal to the text as typed when its trimmed text is
//    not empty, case ignored alike.
//  - with onAirNow, a line of the station's schedule on the air at onAirAt
//    (the rules of onair.h).
// Bounds are bound as numbers and every text as a value, so nothing the
// operator types can change the statement. Rows come in the order SQLite
// has always produced for this statement, now stated so that every engine
// gives it: by FREQUENCY then Number for a range (the walk along the
// FREQUENCY index), by Number for a lower bound alone (the table's order).
// On SQLite the order costs nothing: it is the order of the plan.
SearchStatement buildSearchStatement(const SearchCriteria &criteria,
                                     const StationDialect &dialect,
                                     const QList<SearchCondition> &extra = {});
// The same on SQLite.
SearchStatement buildSearchStatement(const SearchCriteria &criteria);

// The operator's name pattern ("*" for any run) as a LIKE pattern with "\"
// as escape character: "*" becomes "%", and "%", "_" and "\" of the text
// are escaped so they match only themselves.
QString likePattern(const QString &starPattern);

// The text as a LIKE pattern that matches exactly it: every wildcard and
// the escape character itself escaped, "*" included as a plain character.
QString likeLiteral(const QString &text);
