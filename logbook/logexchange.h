#pragma once

#include "logbook/adif.h"
#include "logbook/logstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

class QIODevice;

// The log in and out of files: ADIF (ADI, ADX) and CSV.
namespace logbook {

enum class LogFormat { Adi, Adx, Csv };

// "adif" (or "adi"), "adx", "csv", in any case.
std::optional<LogFormat> logFormat(const QString &name);

// CSV (RFC 4180, UTF-8): a header of the field names, then one line per
// entry with the fields as LOG holds them.
QByteArray csvHeader();
QByteArray csvRecord(const LogEntry &entry);
adif::ReadResult readCsv(const QByteArray &data, const QString &source);

// The format of a file's contents: ADX when it is XML, CSV when it begins
// with this program's CSV header, ADI otherwise.
LogFormat formatOfContents(const QByteArray &data);
// Reads a whole file in the format its contents have.
adif::ReadResult readLogFile(const QByteArray &data, const QString &source);

// Writes the filter's entries, oldest first, to device; returns how many,
// or -1 with *error.
qint64 exportLog(const LogStore &log, const LogFilter &filter, LogFormat format,
                 const QDateTime &created, QIODevice &device, QString *error);

struct LogImportReport
{
    bool ok = false;
    QString error;        // file, line or record, and field
    qint64 read = 0;      // entries in the file
    qint64 added = 0;     // new to the log (with a dry run: would be)
    QMap<QString, int> unknown;
    int reports = 0;
    bool dryRun = false;

    QString summary() const;
};

// Adds the file's entries to the log, all or nothing, leaving out the
// receptions the log holds already.
LogImportReport importLog(LogStore &log, const QString &path, bool dryRun);

} // namespace logbook
