#pragma once

#include "stations/onair.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class StationStore;

// The kinds of station files the importer reads.
enum class StationFileFormat {
    Auto,   // decided by the content (never by the file name)
    Csv,    // a header row naming columns of RECEIVE
    EiBi,   // the EiBi broadcast schedule (semicolon separated, Windows-1252)
    Jet,    // an Access/Jet station file, read through mdbtools' mdb-export
};

// "csv", "eibi", "mdb", "auto" (any case) as a format; nullopt otherwise.
std::optional<StationFileFormat> stationFileFormat(const QString &name);
QString stationFileFormatName(StationFileFormat format);

// The format of a file from its first bytes: a Jet or ACE header, an EiBi
// header line ("kHz:..;...Station:.."), otherwise CSV.
StationFileFormat detectStationFileFormat(const QByteArray &head);

// Whether the first bytes of a file can be the start of a text file: at
// most a few control characters besides tabs, line and page breaks (a
// stray one is a fault of one field, reported with its line), or the
// byte-order mark of UTF-16.
bool looksLikeText(const QByteArray &head);

// The tunable range, in kHz: imported frequencies outside it are skipped.
constexpr double MinStationFrequency = 10.0;
constexpr double MaxStationFrequency = 30000.0;

// A FREQUENCY field: a number in kHz with "." or "," as decimal separator,
// blanks around it allowed; anything else is no frequency.
std::optional<double> importedFrequency(const QString &text);

// A DATE field in ISO form (2024-03-01, a time after it allowed) or in the
// Access export's form (03/01/24 00:00:00, month first, years 00-29 after
// 2000) as DATE holds dates (stationDateText: ISO 8601, 2024-03-01, under
// every locale); any other text as it is.
QString importedDate(const QString &text);

struct StationImportOptions
{
    StationFileFormat format = StationFileFormat::Auto;
    bool dryRun = false;       // check everything, write nothing
    bool newNumbers = false;   // let the database number the rows
    // Told now and then how far a large import is ("5000 stations written,
    // 12% of the file"); not called for small files.
    std::function<void(const QString &)> progress;
    // Asked between rows whether to stop: true rolls everything back and
    // the report says interrupted.
    std::function<bool()> interrupted;
    // The season of an EiBi schedule ("A22") when its file name does not
    // name it; empty: from the file name ("sked-a22.csv"), if any.
    QString season;
    // CSV rows whose frequency and name a station stored before the import
    // has are added all the same (by default they are skipped and counted).
    bool allowDuplicates = false;
};

struct StationImportReport
{
    bool ok = false;
    QString error;                 // file, line, column and value of the fault; empty when ok
    StationFileFormat format = StationFileFormat::Auto;
    qsizetype records = 0;         // data rows read from the file
    qsizetype added = 0;           // rows added (or, in a dry run, that would be)
    qsizetype folded = 0;          // schedule lines folded into a station read before
    qsizetype matched = 0;         // schedule stations already stored (same frequency and name)
    qsizetype scheduleLines = 0;   // schedule lines stored
    qsizetype unlisted = 0;        // stored stations the schedule no longer lists (kept, their lines gone)
    qsizetype outOfRange = 0;      // rows skipped: frequency outside the tunable range
    qsizetype alreadyStored = 0;   // CSV rows skipped: a stored station has their frequency and name
    onair::Season season;          // the season of an EiBi schedule, when known
    bool interrupted = false;      // stopped on request, everything rolled back
    QStringList skippedColumns;    // columns of the file that RECEIVE does not have
    bool numbersKept = false;      // Number came from the file
    bool dryRun = false;

    // The summary for the user, one fact per line.
    QString summary() const;
};

// Reads a station file and adds its rows to RECEIVE of an open store, in
// one transaction: on any fault nothing is written and the report's error
// says where (file, line, column, value). The file is read and its rows
// written as a stream, in the same memory whatever the file's size. The
// rules:
//  - NAME and FREQUENCY must be columns of the file; FREQUENCY must be a
//    number in kHz; rows outside MinStationFrequency..MaxStationFrequency
//    are skipped and counted;
//  - a Number column keeps its numbers when RECEIVE is empty (so quick keys
//    of an old settings file still point at the same stations); into a
//    table with rows such a file is refused unless newNumbers;
//  - an empty unquoted field stores no value (NULL), an empty quoted one
//    an empty text; a control character other than tab and line breaks in
//    a field is a fault;
//  - an EiBi schedule is merged with the stored stations and keeps its
//    lines in SCHEDULE (see importEibiSchedule).
class StationImporter
{
public:
    explicit StationImporter(StationStore &store) : m_store(store) {}

    StationImportReport importFile(const QString &path, const StationImportOptions &options);

    // The Access/Jet route: the rows of the table RECEIVE of an .mdb file
    // as CSV, through mdb-export (dates in ISO form). On failure (no
    // mdbtools, no such table, a tool error) nullopt and *error says why,
    // naming the package or listing the tables the file has.
    static std::optional<QByteArray> exportJetTable(const QString &path, QString *error);

private:
    StationStore &m_store;
};
