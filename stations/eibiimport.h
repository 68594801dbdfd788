#pragma once

#include <QByteArray>
#include <QString>

class StationStore;
struct StationImportOptions;
struct StationImportReport;

// The EiBi broadcast schedule into the station list, merged with what is
// stored:
//  - its lines are grouped by frequency and name; a group whose frequency
//    and name a stored station has is that station (matched), any other
//    group becomes a new station (NAME, FREQUENCY, COUNTRY from ITU, MODE
//    by eibiMode);
//  - the schedule lines of EiBi files are replaced by the file's: matched
//    and new stations get the file's lines, stored stations the file no
//    longer lists keep their row (quick keys point at it) and lose their
//    schedule;
//  - all in one transaction, so importing the same file twice leaves the
//    list as the first import made it.
// bytes is the file's content, path its name (the schedule's SOURCE is the
// file name), where the name used in messages. Fills report (ok, error and
// the counts).
void importEibiSchedule(StationStore &store, const QString &path, const QString &where,
                        const QByteArray &bytes, const StationImportOptions &options,
                        StationImportReport &report);

// MODE of a new station from one of its lines: "CW" for the language code
// "-CW", "USB" or "LSB" where the days or remarks name that mode, otherwise
// "AM".
QString eibiMode(const QString &language, const QString &days, const QString &remarks);
