#pragma once

#include <QSqlDatabase>

struct StationDialect;

// SCHEDULE as the program reads it today, brought to a table made by an
// older version:
//  - each line keeps its own ITU code (ITU) and its season (SEASON with its
//    first day and the day after it, SEASON_BEGINS and SEASON_ENDS); an
//    older line gets its station's COUNTRY and no season;
//  - SCHEDULE_SEASON names the season of the last import;
//  - SCHEDULE_RULES holds the version of the on-air rule the derived
//    columns were compiled by: stored lines compiled by an older rule are
//    compiled anew from their DAYS.
// All in one transaction that takes the write lock first, so two positions
// opening an old file at once upgrade it once.
namespace scheduleschema {

// The version of the rule in onair.cpp; raise it whenever a days text comes
// to mean something else.
constexpr int RuleVersion = 2;

// Whether SCHEDULE (which exists) is up to date, upgrading it first when
// writable. False for an old table that could not be upgraded: the program
// then reads it as no schedule at all.
bool prepare(QSqlDatabase db, const StationDialect &dialect, bool writable);

} // namespace scheduleschema
