#pragma once

// Helpers shared by the files of the station store and the reception log
// beside it (logbook/logstore.cpp): statements that bind their values,
// transactions, identifiers.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace storesql {

// Fills the trigram index of NAME anew from the rows of RECEIVE.
inline const QString kRebuildNameIndex = QStringLiteral(
    "INSERT INTO RECEIVE_NAME_TRIGRAMS (RECEIVE_NAME_TRIGRAMS) VALUES ('rebuild')");

// A column name as an SQL identifier. Only names the table itself declares
// get here (addStations checks), the quoting keeps odd ones intact.
QString quotedIdentifier(const QString &name);

// Sets *out to error when out is given.
void report(QSqlError *out, const QSqlError &error);

// Runs work inside one transaction; commits when it returns true, rolls
// back otherwise (work has then set error).
bool inTransaction(QSqlDatabase db, QSqlError *error, const std::function<bool()> &work);

// Whether a statement without values is prepared all the same.
enum class Prepare { WhenValues, Always };

// A statement without values runs as it stands (Prepare::WhenValues):
// PostgreSQL prepares only queries and row changes, not SET or schema
// statements. Prepare::Always prepares every one, as the log's statements
// are (each one a query or a row change).
bool execute(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error,
             Prepare prepare = Prepare::WhenValues);

// The statement with each "?" (outside quotes) replaced by its value
// written as a number: for a server, which plans a statement anew for its
// values anyway, one round trip instead of PREPARE, EXECUTE and
// DEALLOCATE. Only values of number types that are finite and not null are
// written in (a negative one in parentheses), so nothing but a number can
// reach the text; nullopt when any value is something else or the counts
// differ.
std::optional<QString> withNumbers(const QString &sql, const QVariantList &values);

} // namespace storesql
