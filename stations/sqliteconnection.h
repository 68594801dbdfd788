#pragma once

#include <QByteArrayView>
#include <QSqlError>
#include <QString>
#include <QVariant>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

// Additions to a QSQLITE connection that QtSql does not offer; they work on
// the driver's sqlite3 handle.

// Replaces SQLite's LIKE on one open QSQLITE connection by one that ignores
// case for every script ('ä' LIKE 'Ä' is true; the built-in one folds ASCII
// only). Same contract otherwise: "%" matches any run of characters, "_"
// exactly one character, and with ESCAPE the escape character makes the
// next pattern character match only itself. A NULL operand gives NULL.
// Returns false with a reason when the connection is not a QSQLITE one.
bool registerUnicodeLike(const QSqlDatabase &db, QString *errorText);

// True when the connection cannot write its main database: it was opened
// read-only, or SQLite fell back to reading because the file is write
// protected.
bool isReadOnlyConnection(const QSqlDatabase &db);

// Lets a request to stop (a signal that set a flag) end what SQLite is
// doing on this connection: a long statement fails as interrupted, and a
// wait for another connection's lock (up to busyTimeoutMs, as before) ends
// at once as busy; the caller then rolls back. requested is asked often and
// must only read a flag. False when the connection is not a QSQLITE one.
bool stopWhenRequested(const QSqlDatabase &db, bool (*requested)(), int busyTimeoutMs);

// Puts the file of an open QSQLITE connection that may write into
// write-ahead logging (SQLite's WAL, kept by the file for every program that
// opens it) with synchronous NORMAL: a commit is written to the log file
// and waits for no disk sync (the rollback journal's takes four). Committed
// data survives a killed program; a power cut may lose the last commits but
// never damages the file. Only on a local file system: WAL needs shared
// memory beside the file (-wal and -shm), which network file systems do not
// give, so a file on NFS or SMB keeps its rollback journal. The switch is
// not waited for while another connection reads the file (the next open
// tries again); busyTimeoutMs is the connection's timeout, set back
// afterwards. True when the file now is in WAL.
bool useWriteAheadLog(const QSqlDatabase &db, const QString &path, int busyTimeoutMs);

// One prepared statement on the sqlite3 handle of an open QSQLITE
// connection, for work that runs one statement very many times (an import):
// QSqlQuery's binding costs more than SQLite's whole insert. It runs inside
// whatever transaction the connection is in. Values bind as QSqlQuery binds
// them: null, integers, reals, text (anything else as its text).
class SqliteStatement
{
public:
    SqliteStatement(const QSqlDatabase &db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_statement != nullptr; }
    // Resets the statement and binds values to its parameters in order.
    bool bind(const QVariantList &values);
    // The next row: true while there is one; false at the end or on an
    // error (then error() is valid).
    bool next();
    // Runs it to its end; false on an error.
    bool exec();
    // Ends the run (a statement kept for later holds no read of the file
    // between runs).
    void reset();
    QString text(int column) const;
    // A column of the row as it is stored, without conversion: whether it
    // is null, its integer, and its text as UTF-8 (valid until the next
    // row).
    bool isNull(int column) const;
    qint64 integer(int column) const;
    QByteArrayView utf8(int column) const;
    // A column of the row as QSqlQuery gives it: null, qint64, double or text.
    QVariant value(int column) const;
    QSqlError error() const { return m_error; }

private:
    bool fail();

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    QSqlError m_error;
};
