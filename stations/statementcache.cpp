/*
 * Keeps one prepared SqliteStatement per SQL text, preparing it on first request; a text that
 * fails to prepare is never stored, so each later request tries it again.
 */
#include "stations/statementcache.h"

#include "stations/sqliteconnection.h"

StatementCache::StatementCache() = default;
StatementCache::~StatementCache() = default;

SqliteStatement *StatementCache::sqlite(const QSqlDatabase &db, const QString &sql, QSqlError *error)
{
    auto found = m_sqlite.find(sql);
    if (found == m_sqlite.end()) {
        auto statement = std::make_unique<SqliteStatement>(db, sql);
        if (!statement->isValid()) {
            *error = statement->error();
            return nullptr;
        }
        // The whole map is emptied rather than one entry, so a pointer returned earlier must not
        // be kept across a later call that adds a new text.
        if (m_sqlite.size() >= Limit)
            m_sqlite.clear();
        found = m_sqlite.emplace(sql, std::move(statement)).first;
    }
    return found->second.get();
}

void StatementCache::forget(const QString &sql)
{
    m_sqlite.erase(sql);
}

void StatementCache::clear()
{
    m_sqlite.clear();
}
