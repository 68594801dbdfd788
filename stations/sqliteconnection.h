#pragma once

#include <QString>

class QSqlDatabase;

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
