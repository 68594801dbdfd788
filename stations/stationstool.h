#pragma once

#include <QString>
#include <QStringList>

class QIODevice;

// The VELM.MDB that marend-stations works on when no --db is given: the
// station database the program opens for this user.
QString defaultStationDatabase();

// Exit statuses of marend-stations.
enum StationsToolStatus {
    ToolSuccess = 0,
    ToolDataError = 1,    // a file or the database could not be read or written; nothing was written
    ToolUsageError = 2,   // the command line is wrong
};

// SIGINT and SIGTERM no longer end the process at once: an import running
// then stops at its next row, rolls everything back (removing a database
// it made), says so and runStationsTool() returns 128 plus the signal's
// number (130, 143).
void installInterruptHandlers();

// marend-stations: "import FILE [--db PATH] [--dry-run] [--format
// auto|csv|eibi|mdb] [--new-numbers]" and "export [FILE|-] [--db PATH]",
// with --help and --version. arguments include the program name first. The
// summary goes to out, messages to err; progress of large imports goes to
// err only when progressToErr (a terminal). Returns the exit status.
int runStationsTool(const QStringList &arguments, QIODevice &out, QIODevice &err,
                    bool progressToErr);
