/*
 * Moves the log in and out of files. It tells ADX, CSV and ADI apart by their contents, and writes
 * and reads CSV with LOG's columns. exportLog writes a header, one record per entry from
 * LogStore::forEach and, for ADX only, a footer, returning the count or -1. importLog reads a
 * whole file through readLogFile and hands every entry to LogStore::addAll in one call. It reports
 * how many were read and added, which fields were unknown, and where a failure happened.
 */
#include "logbook/logexchange.h"

#include "logbook/logschema.h"
#include "stations/stationcsv.h"

#include <QFile>
#include <QIODevice>
#include <QSqlError>

namespace logbook {

namespace {

// The CSV's fields: LOG's columns without the search column.
QStringList csvColumns()
{
    // csvValues lists its values by position in this same order, so any column change needs its
    // value at the same place there.
    QStringList columns = logColumns();
    columns.removeAll(QStringLiteral("FOLDED"));
    return columns;
}

QStringList csvValues(const LogEntry &e)
{
    // The Number is not written. An unset station number and invalid QSL dates give empty fields.
    return {timeText(e.start), timeText(e.end), frequencyText(e.frequencyKhz), e.mode, e.station,
            e.country, e.language, e.target, e.site, e.sinpo.trimmed(), e.signal, e.remarks,
            e.profile, e.receiver, e.stationNumber ? QString::number(*e.stationNumber) : QString(),
            e.source, e.noSchedule ? QStringLiteral("1") : QStringLiteral("0"),
            e.qslSent.toString(Qt::ISODate), e.qslReceived.toString(Qt::ISODate), e.recording};
}

QString engineText(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

} // namespace

std::optional<LogFormat> logFormat(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("adif") || n == QLatin1String("adi"))
        return LogFormat::Adi;
    if (n == QLatin1String("adx"))
        return LogFormat::Adx;
    if (n == QLatin1String("csv"))
        return LogFormat::Csv;
    return std::nullopt;
}

QByteArray csvHeader()
{
    // Lines end with CR LF.
    return csvColumns().join(u',').toUtf8() + "\r\n";
}

QByteArray csvRecord(const LogEntry &entry)
{
    QStringList fields;
    for (const QString &value : csvValues(entry))
        fields << csv::quoteField(value, false);
    return fields.join(u',').toUtf8() + "\r\n";
}

LogFormat formatOfContents(const QByteArray &data)
{
    // ADX is recognised first, then CSV by its header, and anything else is taken as ADI.
    if (adif::looksLikeAdx(data))
        return LogFormat::Adx;
    // Only the header's length plus a three-byte leading marker is compared.
    QByteArray start = data.left(csvHeader().size() + 3);
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.mid(3);
    // Files written before the recording column end their header earlier.
    QStringList columns = csvColumns();
    // RECORDING is the last column, so older and newer headers both start with the columns before
    // it.
    columns.removeAll(QStringLiteral("RECORDING"));
    if (start.startsWith(columns.join(u',').toUtf8()))
        return LogFormat::Csv;
    return LogFormat::Adi;
}

adif::ReadResult readCsv(const QByteArray &data, const QString &source)
{
    adif::ReadResult result;
    QByteArray bytes = data;
    // The leading marker is dropped so the first header name matches.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.mid(3);
    const QString text = QString::fromUtf8(bytes);
    const csv::ParseResult parsed = csv::parse(text, u',');
    if (!parsed.error.isEmpty()) {
        result.error = QStringLiteral("%1, line %2: %3").arg(source).arg(parsed.errorLine).arg(parsed.error);
        return result;
    }
    // A file with no records reads as no entries and no error.
    if (parsed.records.isEmpty())
        return result;
    const QStringList columns = csvColumns();
    QStringList header;
    for (const csv::Field &f : parsed.records.first().fields)
        header << f.text.trimmed().toUpper();
    for (const QString &required : {QStringLiteral("START_UTC"), QStringLiteral("FREQUENCY")}) {
        if (!header.contains(required)) {
            result.error = QStringLiteral("%1, line 1, field %2: missing from the header").arg(source, required);
            return result;
        }
    }
    for (qsizetype r = 1; r < parsed.records.size(); ++r) {
        const csv::Record &record = parsed.records.at(r);
        auto value = [&](const QString &column) {
            const qsizetype i = header.indexOf(column);
            // A record shorter than the header reads its missing trailing fields as empty.
            return i >= 0 && i < record.fields.size() ? record.fields.at(i).text : QString();
        };
        // Any bad record clears the entries read so far, so the whole file is refused. r counts
        // data records from 1, while record.line is the file line.
        auto fail = [&](const QString &column, const QString &what) {
            result.error = QStringLiteral("%1, line %2, record %3, field %4: %5")
                               .arg(source).arg(record.line).arg(r).arg(column, what);
            result.entries.clear();
            return result;
        };
        LogEntry e;
        e.start = timeFromText(value(QStringLiteral("START_UTC")));
        if (!e.start.isValid())
            return fail(QStringLiteral("START_UTC"), QStringLiteral("\"%1\" is no UTC time").arg(value(QStringLiteral("START_UTC"))));
        const QString end = value(QStringLiteral("END_UTC"));
        e.end = timeFromText(end);
        // A blank END_UTC is allowed; any other text must parse.
        if (!end.trimmed().isEmpty() && !e.end.isValid())
            return fail(QStringLiteral("END_UTC"), QStringLiteral("\"%1\" is no UTC time").arg(end));
        bool ok = false;
        e.frequencyKhz = roundedFrequency(value(QStringLiteral("FREQUENCY")).trimmed().toDouble(&ok));
        // Zero, negative and unparsable frequencies are refused; "abc" fails on ok.
        if (!ok || e.frequencyKhz <= 0)
            return fail(QStringLiteral("FREQUENCY"), QStringLiteral("\"%1\" is no frequency in kHz").arg(value(QStringLiteral("FREQUENCY"))));
        e.mode = value(QStringLiteral("MODE"));
        e.station = value(QStringLiteral("STATION"));
        e.country = value(QStringLiteral("COUNTRY"));
        e.language = value(QStringLiteral("LANGUAGE"));
        e.target = value(QStringLiteral("TARGET"));
        e.site = value(QStringLiteral("SITE"));
        e.sinpo = value(QStringLiteral("SINPO")).trimmed();
        const QString problem = sinpoProblem(e.sinpo);
        if (!problem.isEmpty())
            return fail(QStringLiteral("SINPO"), problem);
        e.signal = value(QStringLiteral("SIGNAL"));
        e.remarks = value(QStringLiteral("REMARKS"));
        e.profile = value(QStringLiteral("PROFILE"));
        e.receiver = value(QStringLiteral("RECEIVER"));
        const QString number = value(QStringLiteral("STATION_NUMBER")).trimmed();
        if (!number.isEmpty()) {
            const qint64 n = number.toLongLong(&ok);
            if (!ok)
                return fail(QStringLiteral("STATION_NUMBER"), QStringLiteral("\"%1\" is no record number").arg(number));
            e.stationNumber = n;
        }
        const QString source = value(QStringLiteral("SOURCE")).trimmed().toLower();
        // Any other source, the empty one included, becomes typed.
        e.source = (source == sourceSchedule() || source == sourceStation()) ? source : sourceTyped();
        // Only a trimmed "1" sets the flag; "0", "yes" or blank leave it false.
        e.noSchedule = value(QStringLiteral("NO_SCHEDULE")).trimmed() == QLatin1String("1");
        // Pointers into e let one check serve both QSL dates.
        for (const auto &[column, target] : {std::pair{QStringLiteral("QSL_SENT"), &e.qslSent},
                                             std::pair{QStringLiteral("QSL_RCVD"), &e.qslReceived}}) {
            const QString day = value(column).trimmed();
            if (day.isEmpty())
                continue;
            *target = QDate::fromString(day, Qt::ISODate);
            if (!target->isValid())
                return fail(column, QStringLiteral("\"%1\" is no date YYYY-MM-DD").arg(day));
        }
        e.recording = value(QStringLiteral("RECORDING")).trimmed();
        result.entries << e;
    }
    // Each unknown header name is counted once per file. FOLDED counts as unknown here because
    // csvColumns leaves it out.
    for (const QString &name : header) {
        if (!columns.contains(name))
            ++result.unknown[name];
    }
    return result;
}

adif::ReadResult readLogFile(const QByteArray &data, const QString &source)
{
    switch (formatOfContents(data)) {
    case LogFormat::Adx: return adif::readAdx(data, source);
    case LogFormat::Csv: return readCsv(data, source);
    case LogFormat::Adi: break;
    }
    return adif::readAdi(data, source);
}

qint64 exportLog(const LogStore &log, const LogFilter &filter, LogFormat format, const QDateTime &created,
                 QIODevice &device, QString *error)
{
    const QString version = QStringLiteral(MAREND_VERSION);
    auto write = [&](const QByteArray &bytes) {
        // A short write counts as failure and keeps the device's error text.
        if (device.write(bytes) != bytes.size()) {
            *error = device.errorString();
            return false;
        }
        return true;
    };
    const QByteArray header = format == LogFormat::Adi ? adif::adiHeader(created, version)
        : format == LogFormat::Adx                     ? adif::adxHeader(created, version)
                                                       : csvHeader();
    if (!write(header))
        return -1;
    qint64 count = 0;
    bool written = true;
    QSqlError sqlError;
    const bool read = log.forEach(filter, [&](const LogEntry &entry) {
        // Each entry is written in the same format as the header.
        const QByteArray bytes = format == LogFormat::Adi ? adif::adiRecord(entry)
            : format == LogFormat::Adx                    ? adif::adxRecord(entry)
                                                          : csvRecord(entry);
        written = write(bytes);
        ++count;
        return written;
    }, &sqlError);
    // A write failure wins over a read failure; its text is already in error.
    if (!written)
        return -1;
    if (!read) {
        *error = engineText(sqlError);
        return -1;
    }
    // Only ADX needs a closing footer after the records.
    if (format == LogFormat::Adx && !write(adif::adxFooter()))
        return -1;
    return count;
}

QString LogImportReport::summary() const
{
    QString text = QStringLiteral("%1 entries read, %2 %3, %4 already in the log\n")
                       .arg(read).arg(added).arg(dryRun ? QStringLiteral("would be added") : QStringLiteral("added"))
                       .arg(read - added);
    if (!unknown.isEmpty()) {
        int total = 0;
        QStringList names;
        for (auto it = unknown.cbegin(); it != unknown.cend(); ++it) {
            total += it.value();
            names << it.key();
        }
        text += QStringLiteral("%1 unknown fields ignored (%2)\n").arg(total).arg(names.join(QStringLiteral(", ")));
    }
    if (reports > 0)
        text += QStringLiteral("%1 reports that are no SINPO or SIO kept in the remarks\n").arg(reports);
    return text;
}

LogImportReport importLog(LogStore &log, const QString &path, bool dryRun)
{
    LogImportReport report;
    report.dryRun = dryRun;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return report;
    }
    // The whole file is read into memory and parsed before anything is added.
    const adif::ReadResult read = readLogFile(file.readAll(), path);
    if (!read.error.isEmpty()) {
        report.error = read.error;
        return report;
    }
    report.read = read.entries.size();
    report.unknown = read.unknown;
    report.reports = read.reports;
    qsizetype failed = -1;
    QSqlError error;
    // On a dry run addAll gets false, and the count it returns is reported as "would be added".
    const std::optional<qint64> added = log.addAll(read.entries, !dryRun, &failed, &error);
    if (!added) {
        // failed is zero-based, so 1 is added to name the record; -1 means no record was at fault.
        report.error = failed >= 0 ? QStringLiteral("%1, record %2: %3").arg(path).arg(failed + 1).arg(engineText(error))
                                   : QStringLiteral("%1: %2").arg(path, engineText(error));
        return report;
    }
    report.added = *added;
    // ok is set only here; every earlier return leaves it false with an error.
    report.ok = true;
    return report;
}

} // namespace logbook
