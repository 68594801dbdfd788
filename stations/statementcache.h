#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QHashFunctions> // std::hash<QString>
#include <QString>

#include <memory>
#include <unordered_map>

class SqliteStatement;

// SQLite statements kept prepared on one connection for reads that run
// again and again with other values (what is on the air at each tuning,
// each minute): the same text gives the same statement until clear().
// Preparing such a statement (a few kilobytes of text parsed and planned)
// costs more than the tuned lookup itself. The connection's owner clears the
// cache before the connection closes (SQLite cannot close under a prepared
// statement).
class StatementCache
{
public:
    StatementCache();
    ~StatementCache();
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // The statement for sql on db (a QSQLITE connection), prepared the
    // first time; null with *error set when SQLite refused the text (which
    // is tried again next time).
    SqliteStatement *sqlite(const QSqlDatabase &db, const QString &sql, QSqlError *error);
    // Drops that statement, after an error that may have come from the
    // connection: the next use prepares it anew.
    void forget(const QString &sql);
    void clear();

private:
    // A handful of texts at most; a new text beyond this clears the rest.
    static constexpr size_t Limit = 16;
    std::unordered_map<QString, std::unique_ptr<SqliteStatement>> m_sqlite;
};
