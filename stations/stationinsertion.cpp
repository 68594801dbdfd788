#include "stations/stationstore.h"

#include "stations/storesql.h"

#include <algorithm>

// Rows added to RECEIVE: many in one transaction, and the index work
// that goes with them.

using storesql::execute;
using storesql::inTransaction;
using storesql::quotedIdentifier;
using storesql::report;
using storesql::kRebuildNameIndex;

namespace {

const QString kCommit = QStringLiteral("COMMIT");
const QString kRollback = QStringLiteral("ROLLBACK");
// What each insert into RECEIVE keeps in step: its indexes, and the
// trigger that adds the new row's name to the trigram index.
const QString kLastRowid = QStringLiteral("SELECT max(rowid) FROM RECEIVE");
const QString kIndexNewNames = QStringLiteral(
    "INSERT INTO RECEIVE_NAME_TRIGRAMS (rowid, NAME) SELECT rowid, NAME FROM RECEIVE WHERE rowid > ?");
const QString kInsertMaintenance = QStringLiteral(
    "SELECT type, name, sql FROM sqlite_master WHERE tbl_name = 'RECEIVE' COLLATE NOCASE AND "
    "((type = 'index' AND sql IS NOT NULL) OR (type = 'trigger' AND name = 'RECEIVE_NAME_TRIGRAMS_INSERT'))");


} // namespace

bool StationStore::addStations(const QStringList &columnNames, const QList<QVariantList> &rows,
                               bool commit, qsizetype *failedRow, QSqlError *error,
                               const std::function<void(qsizetype)> &progress)
{
    *failedRow = -1;
    StationInsertion insertion(*this, columnNames, false, error);
    if (!insertion.isActive())
        return false;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (!insertion.add(rows.at(row), error)) {
            *failedRow = row;
            return false;
        }
        if (progress && row % 1000 == 999)
            progress(row + 1);
    }
    return insertion.finish(commit, error);
}

StationInsertion::StationInsertion(StationStore &store, const QStringList &columnNames,
                                   bool deferIndexes, QSqlError *error)
    : m_store(store)
{
    const QList<StationColumn> tableColumns = store.columns(error);
    if (tableColumns.isEmpty())
        return;
    QStringList quoted;
    for (const QString &name : columnNames) {
        const auto known = std::find_if(tableColumns.begin(), tableColumns.end(),
                                        [&](const StationColumn &c) { return c.name == name; });
        if (known == tableColumns.end()) {
            report(error, QSqlError(QStringLiteral("RECEIVE has no column %1").arg(name), QString(),
                                    QSqlError::StatementError));
            return;
        }
        quoted << quotedIdentifier(name);
        if (name.compare(QLatin1String("Number"), Qt::CaseInsensitive) == 0)
            m_ownNumbers = true;
    }
    const QString sql = QStringLiteral("INSERT INTO RECEIVE (%1) VALUES (%2)")
                            .arg(quoted.join(u','),
                                 QStringList(quoted.size(), QStringLiteral("?")).join(u','));

    // IMMEDIATE takes the write lock at once, waiting (busy timeout) while
    // another connection writes. A deferred transaction would first read
    // and then ask for the write lock, and SQLite refuses that at once
    // instead of waiting when another connection is writing.
    m_db = store.database();
    QSqlQuery control(m_db);
    if (!control.exec(store.dialect().beginWrite)) {
        report(error, control.lastError());
        return;
    }
    m_active = true;
    if (store.dialect().engine == StationDialect::SQLite && !deferIndexMaintenance(deferIndexes, error)) {
        rollback();
        return;
    }
    m_insert = QSqlQuery(m_db);
    if (!m_insert.prepare(sql)) {
        report(error, m_insert.lastError());
        rollback();
    }
}

StationInsertion::~StationInsertion()
{
    rollback();
}

// Drops what keeping RECEIVE's indexes in step costs on every row, and
// notes how to make it again. The trigger that adds each new name to the
// trigram index always goes: the index writes out what it has gathered at
// the end of every statement, so one row at a time it grows by a segment
// per row, while finish() adds all new names in one statement. The
// ordinary indexes go only when asked for.
bool StationInsertion::deferIndexMaintenance(bool indexes, QSqlError *error)
{
    QList<std::pair<QString, QString>> dropped;   // kind and name
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!execute(query, kInsertMaintenance, {}, error))
            return false;
        while (query.next()) {
            const QString kind = query.value(0).toString();
            const QString name = query.value(1).toString();
            const QString sql = query.value(2).toString();
            if (kind == QLatin1String("index")
                && (!indexes || sql.startsWith(QLatin1String("CREATE UNIQUE"), Qt::CaseInsensitive)))
                continue;
            dropped.append({kind, name});
            m_deferred << sql;
            if (kind == QLatin1String("trigger"))
                m_nameIndex = NameIndex::Rebuild;
        }
    }
    if (m_nameIndex == NameIndex::Rebuild && !m_ownNumbers) {
        // Rows the database numbers come after the last one; numbers from
        // the caller may come anywhere, so then the whole index is built anew.
        QSqlQuery last(m_db);
        if (!execute(last, kLastRowid, {}, error) || !last.next())
            return false;
        if (!last.value(0).isNull()) {
            m_nameIndex = NameIndex::NewRows;
            m_lastRowid = last.value(0).toLongLong();
        }
    }
    QSqlQuery drop(m_db);
    for (const auto &[kind, name] : dropped) {
        if (!execute(drop, QStringLiteral("DROP %1 %2").arg(kind.toUpper(), quotedIdentifier(name)), {}, error))
            return false;
    }
    return true;
}

bool StationInsertion::add(const QVariantList &values, QSqlError *error)
{
    if (!m_active)
        return false;
    for (qsizetype column = 0; column < values.size(); ++column)
        m_insert.bindValue(int(column), values.at(column));
    if (m_insert.exec())
        return true;
    report(error, m_insert.lastError());
    rollback();
    return false;
}

bool StationInsertion::finish(bool commit, QSqlError *error)
{
    if (!m_active)
        return false;
    m_insert = QSqlQuery();
    QSqlQuery control(m_db);
    const StationDialect &dialect = m_store.dialect();
    bool ok = true;
    if (m_ownNumbers && !dialect.afterExplicitNumbers.isEmpty()) {
        ok = control.exec(dialect.afterExplicitNumbers);
        if (!ok)
            report(error, control.lastError());
    }
    // A dry run rolls back: the indexes and the trigger come back with it.
    if (ok && commit) {
        for (const QString &sql : std::as_const(m_deferred)) {
            if (!(ok = execute(control, sql, {}, error)))
                break;
        }
        if (ok && m_nameIndex == NameIndex::Rebuild)
            ok = execute(control, kRebuildNameIndex, {}, error);
        else if (ok && m_nameIndex == NameIndex::NewRows)
            ok = execute(control, kIndexNewNames, {m_lastRowid}, error);
    }
    if (ok && commit) {
        if (control.exec(kCommit)) {
            m_active = false;
            return true;
        }
        report(error, control.lastError());
        ok = false;
    }
    rollback();
    return ok;
}

void StationInsertion::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    m_insert = QSqlQuery();
    QSqlQuery(m_db).exec(kRollback);
}
