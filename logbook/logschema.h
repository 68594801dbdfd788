#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct StationDialect;

// The reception log's table LOG beside RECEIVE, in the station database.
namespace logbook {

// The columns of LOG after Number, in table order.
QStringList logColumns();

// A row when LOG exists.
QString logTableExists(const StationDialect &dialect);

// Makes LOG and its indexes when the database has none yet (an older
// file on its first open that may write, a new server database); a
// database that already has it is left as it is. Best effort in one
// transaction: a database that cannot take it has no log, and the log's
// operations then report the engine's error.
void prepareLogTable(QSqlDatabase db, const StationDialect &dialect);

} // namespace logbook
