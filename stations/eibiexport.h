#pragma once

#include <QString>

class QIODevice;
class StationStore;

// The header line of an EiBi file: its column labels with their print
// widths.
extern const char *const kEibiHeader;

// Writes the stored schedule in EiBi's own CSV form, so that listening
// programs that read EiBi files can use the list: Windows-1252 (a character
// it lacks becomes "?"), CRLF, semicolons, the header line, one line per
// schedule line in EiBi's order (frequency, start time, name). Stations
// without schedule lines have no place in that form and are left out. A
// semicolon inside a value would split it and becomes a comma. Importing
// the file into an empty database gives the same stations and schedule.
// Returns the number of lines written, or -1 with *error set.
qint64 exportEibiSchedule(const StationStore &store, QIODevice &out, QString *error);
