#pragma once

#include <QStringList>

class QIODevice;

// marend-stations log: "log export --format adif|adx|csv [--from DATE]
// [--to DATE] [FILE|-]" and "log import FILE [--dry-run]", with --db and
// --profile as the station commands have them.
namespace logbook {

// Whether the command line's command is "log".
bool isLogCommand(const QStringList &arguments);

// Runs it; arguments include the program name first. Exit statuses as the
// station commands' (StationsToolStatus).
int runLogTool(const QStringList &arguments, QIODevice &out, QIODevice &err);

} // namespace logbook
