/*
 * Brings an existing SCHEDULE table up to what the program reads: the columns in kAddedColumns,
 * the SCHEDULE_SEASON and SCHEDULE_RULES tables, and day columns compiled by the current
 * RuleVersion. prepare first asks upToDate, which lists the columns, probes for both tables and
 * compares the stored rule version. Only when something is missing and the connection is writable
 * does it take the dialect's write transaction, check again and run upgrade. upgrade does only the
 * steps still needed, and any failing step returns false so prepare rolls back.
 */
#include "stations/scheduleschema.h"

#include "stations/onair.h"
#include "stations/stationdialect.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace scheduleschema {

namespace {

// Each added column with its declaration (as both engines write it).
const char *const kAddedColumns[][2] = {
    {"ITU", "text"},
    {"SEASON", "text"},
    {"SEASON_BEGINS", "integer NOT NULL DEFAULT 0"},
    {"SEASON_ENDS", "integer NOT NULL DEFAULT 0"},
};

// Builds a statement that yields one row when the table exists. SQLite looks the name up in
// sqlite_master without regard to case; the other engine resolves the lowered name with
// to_regclass. The name is pasted into the text, not bound, so only the fixed table names of this
// file pass through here.
QString tableProbe(const StationDialect &dialect, const QString &table)
{
    if (dialect.engine == StationDialect::SQLite)
        return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='%1' COLLATE NOCASE")
            .arg(table);
    return QStringLiteral("SELECT 1 WHERE to_regclass('%1') IS NOT NULL").arg(table.toLower());
}

// True only when the statement runs and returns at least one row, so a probe that fails reads the
// same as a missing table.
bool hasRow(QSqlDatabase db, const QString &sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    return query.exec(sql) && query.next();
}

// Column names are compared in upper case because the catalog may report them lower. When the
// listing fails, *ok is false and present stays empty, so every added column would count as
// missing; both callers stop on !ok first.
QStringList missingColumns(QSqlDatabase db, const StationDialect &dialect, bool *ok)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    *ok = query.exec(dialect.engine == StationDialect::SQLite
                         ? QStringLiteral("SELECT name FROM pragma_table_info('SCHEDULE')")
                         : QStringLiteral("SELECT column_name FROM information_schema.columns "
                                          "WHERE table_schema = current_schema() AND table_name = 'schedule'"));
    QStringList present;
    while (query.next())
        present << query.value(0).toString().toUpper();
    QStringList missing;
    for (const auto &column : kAddedColumns) {
        if (!present.contains(QLatin1String(column[0])))
            missing << QLatin1String(column[0]);
    }
    return missing;
}

// Returns 0 when SCHEDULE_RULES is absent, the query fails or the table is empty (max over no rows
// is NULL, which toInt makes 0). Any of these then reads as older than RuleVersion.
int storedRuleVersion(QSqlDatabase db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT max(VERSION) FROM SCHEDULE_RULES")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

// Every condition must hold. A failed column listing counts as not up to date, which sends prepare
// on to upgrade.
bool upToDate(QSqlDatabase db, const StationDialect &dialect)
{
    bool ok = false;
    const QStringList missing = missingColumns(db, dialect, &ok);
    return ok && missing.isEmpty() && hasRow(db, tableProbe(dialect, QStringLiteral("SCHEDULE_SEASON")))
        && hasRow(db, tableProbe(dialect, QStringLiteral("SCHEDULE_RULES")))
        && storedRuleVersion(db) >= RuleVersion;
}

// Without values the SQL runs as it is. With values it is prepared and they bind to the "?" in
// order, as RuleVersion does for the INSERT.
bool run(QSqlQuery &query, const QString &sql, const QVariantList &values = {})
{
    if (values.isEmpty())
        return query.exec(sql);
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

// The derived day columns of every stored line from its DAYS, one update
// per distinct text (a season has a few hundred).
bool compileDaysAnew(QSqlDatabase db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT DISTINCT DAYS FROM SCHEDULE WHERE DAYS IS NOT NULL")))
        return false;
    QStringList texts;
    while (query.next())
        texts << query.value(0).toString();
    // Releases the SELECT's rows before the UPDATE writes to the same table.
    query.finish();
    QSqlQuery update(db);
    if (!update.prepare(QStringLiteral("UPDATE SCHEDULE SET DAY_MASK = ?, DAY_NTH = ?, DAY_DATE = ?, "
                                       "UNCERTAIN = ? WHERE DAYS = ?")))
        return false;
    // Each distinct text is parsed once by onair::parseDays, and its mask, nth, date and uncertain
    // flag go to every line with that DAYS. Lines with a NULL DAYS keep their columns. The first
    // update that fails returns false.
    for (const QString &text : std::as_const(texts)) {
        const onair::Days days = onair::parseDays(text);
        update.addBindValue(days.mask);
        update.addBindValue(days.nth);
        update.addBindValue(days.date);
        update.addBindValue(days.uncertain ? 1 : 0);
        update.addBindValue(text);
        if (!update.exec())
            return false;
    }
    return true;
}

bool upgrade(QSqlDatabase db, const StationDialect &dialect)
{
    QSqlQuery query(db);
    bool ok = false;
    const QStringList missing = missingColumns(db, dialect, &ok);
    if (!ok)
        return false;
    for (const auto &column : kAddedColumns) {
        // Missing columns are added in the order of kAddedColumns. The NOT NULL DEFAULT 0
        // declarations give the existing rows 0 for both season days.
        if (missing.contains(QLatin1String(column[0]))
            && !run(query, QStringLiteral("ALTER TABLE SCHEDULE ADD COLUMN %1 %2")
                               .arg(QLatin1String(column[0]), QLatin1String(column[1]))))
            return false;
    }
    // Lines stored before they kept their own code had their station's.
    if (missing.contains(QStringLiteral("ITU"))
        && !run(query, QStringLiteral("UPDATE SCHEDULE SET ITU = (SELECT R.COUNTRY FROM RECEIVE R "
                                      "WHERE R.Number = SCHEDULE.Number)")))
        return false;
    if (!hasRow(db, tableProbe(dialect, QStringLiteral("SCHEDULE_SEASON")))
        && !run(query, QStringLiteral("CREATE TABLE SCHEDULE_SEASON (SEASON text NOT NULL, "
                                      "SEASON_BEGINS integer NOT NULL, SEASON_ENDS integer NOT NULL, "
                                      "SOURCE text)")))
        return false;
    if (!hasRow(db, tableProbe(dialect, QStringLiteral("SCHEDULE_RULES")))
        && !run(query, QStringLiteral("CREATE TABLE SCHEDULE_RULES (VERSION integer NOT NULL)")))
        return false;
    // The DAYS are compiled anew, SCHEDULE_RULES is emptied and the new version is inserted, so
    // the table keeps one row: a stored 1 becomes 2 only after every distinct DAYS has been
    // recompiled.
    if (storedRuleVersion(db) < RuleVersion) {
        if (!compileDaysAnew(db) || !run(query, QStringLiteral("DELETE FROM SCHEDULE_RULES"))
            || !run(query, QStringLiteral("INSERT INTO SCHEDULE_RULES (VERSION) VALUES (?)"), {RuleVersion}))
            return false;
    }
    return true;
}

} // namespace

// An up-to-date table needs no lock and no write access. An old table on a read-only connection
// gives false.
bool prepare(QSqlDatabase db, const StationDialect &dialect, bool writable)
{
    if (upToDate(db, dialect))
        return true;
    if (!writable)
        return false;
    QSqlQuery control(db);
    // The write lock comes before the second check, so at most one position sees the table as old
    // and upgrades it.
    if (!control.exec(dialect.beginWrite))
        return false;
    // Another position may have done it while this one waited for the lock.
    if (upToDate(db, dialect) || upgrade(db, dialect)) {
        if (control.exec(QStringLiteral("COMMIT")))
            return true;
    }
    control.exec(QStringLiteral("ROLLBACK"));
    // After the rollback, the answer is whatever state the table is in now: true when another
    // position finished the upgrade in the meantime.
    return upToDate(db, dialect);
}

} // namespace scheduleschema
