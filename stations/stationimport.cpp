#include "stations/stationimport.h"

#include "app/inifile.h"
#include "stations/eibiimport.h"
#include "stations/stationcsv.h"
#include "stations/stationstore.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

const QString kNumber = QStringLiteral("Number");
const QString kName = QStringLiteral("NAME");
const QString kFrequency = QStringLiteral("FREQUENCY");
const QString kDate = QStringLiteral("DATE");
const QString kTable = QStringLiteral("RECEIVE");

// Files this long get progress reports.
constexpr qsizetype ProgressRows = 5000;
// mdb-export of even a large station file takes seconds; this only keeps a
// stuck tool from holding the import for ever.
constexpr int MdbToolTimeoutMs = 300000;

enum class Affinity { Integer, Text, None, Real, Numeric };

// SQLite's rules for the affinity of a declared column type.
Affinity affinityOf(const QString &declaredType)
{
    const QString t = declaredType.toUpper();
    if (t.contains(QLatin1String("INT")))
        return Affinity::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB"))
        || t.contains(QLatin1String("TEXT")))
        return Affinity::Text;
    if (t.isEmpty() || t.contains(QLatin1String("BLOB")))
        return Affinity::None;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA"))
        || t.contains(QLatin1String("DOUB")))
        return Affinity::Real;
    return Affinity::Numeric;
}

QString quotedValue(const QString &text)
{
    QString shown = text;
    shown.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    if (shown.size() > 60)
        shown = shown.left(57) + QStringLiteral("...");
    return u'"' + shown + u'"';
}

// A field of the file as the value to bind: the text, typed by the column.
QVariant fieldValue(const csv::Field &field, Affinity affinity)
{
    if (!field.quoted && field.text.isEmpty())
        return QVariant();
    // An empty text has to be a non-null QString: QtSql binds a null one
    // as NULL.
    if (field.quoted && field.text.isEmpty())
        return QString(QLatin1String(""));
    if (field.quoted || affinity == Affinity::Text)
        return field.text;
    // Unquoted numbers keep their type in columns that do not convert
    // values themselves (the engine does it for the typed ones).
    bool ok = false;
    const qint64 integer = field.text.toLongLong(&ok);
    if (ok)
        return integer;
    const double real = QLocale::c().toDouble(field.text, &ok);
    if (ok)
        return real;
    return field.text;
}

QString readError(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(path, reason);
}

// The text of a station file: UTF-8 (a byte-order mark dropped), or
// Windows-1252 when it is not valid UTF-8.
QString decodeStationFile(const QByteArray &bytes)
{
    QString text = ini::decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

struct TargetColumn
{
    int field = -1;          // index in the file's records
    QString name;            // the column of RECEIVE
    Affinity affinity = Affinity::Text;
};

} // namespace

std::optional<StationFileFormat> stationFileFormat(const QString &name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("auto"))
        return StationFileFormat::Auto;
    if (n == QLatin1String("csv"))
        return StationFileFormat::Csv;
    if (n == QLatin1String("eibi"))
        return StationFileFormat::EiBi;
    if (n == QLatin1String("mdb"))
        return StationFileFormat::Jet;
    return std::nullopt;
}

QString stationFileFormatName(StationFileFormat format)
{
    switch (format) {
    case StationFileFormat::Auto: return QStringLiteral("auto");
    case StationFileFormat::Csv: return QStringLiteral("CSV");
    case StationFileFormat::EiBi: return QStringLiteral("EiBi schedule");
    case StationFileFormat::Jet: return QStringLiteral("Access/Jet database");
    }
    return QString();
}

StationFileFormat detectStationFileFormat(const QByteArray &head)
{
    const QByteArray signature = head.mid(4, 15);
    if (signature == "Standard Jet DB" || signature == "Standard ACE DB")
        return StationFileFormat::Jet;
    QByteArray first = head.left(head.indexOf('\n'));
    if (first.startsWith("\xEF\xBB\xBF"))
        first.remove(0, 3);
    if (first.startsWith("kHz:") && first.contains(";Station:"))
        return StationFileFormat::EiBi;
    return StationFileFormat::Csv;
}

std::optional<double> importedFrequency(const QString &text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString importedDate(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral(
        "^\\s*(\\d{4})-(\\d{2})-(\\d{2})(?:[ T]\\d{2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?)?\\s*$"));
    static const QRegularExpression access(QStringLiteral(
        "^\\s*(\\d{2})/(\\d{2})/(\\d{2}) \\d{2}:\\d{2}:\\d{2}\\s*$"));
    QDate date;
    if (const QRegularExpressionMatch m = iso.match(text); m.hasMatch()) {
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    } else if (const QRegularExpressionMatch a = access.match(text); a.hasMatch()) {
        // Two-digit years as the old platform read them: 00-29 are 20xx.
        const int yy = a.captured(3).toInt();
        date = QDate(yy < 30 ? 2000 + yy : 1900 + yy, a.captured(1).toInt(), a.captured(2).toInt());
    }
    return date.isValid() ? stationDateText(date) : text;
}

QString StationImportReport::summary() const
{
    QStringList lines;
    lines << QStringLiteral("%1 rows read (%2)").arg(records).arg(stationFileFormatName(format));
    lines << (dryRun ? QStringLiteral("%1 stations would be added (dry run: nothing written)")
                     : QStringLiteral("%1 stations added"))
                 .arg(added);
    if (numbersKept)
        lines << QStringLiteral("record numbers (Number) kept from the file");
    if (format == StationFileFormat::EiBi) {
        lines << QStringLiteral("%1 lines folded into a station with the same frequency and name")
                     .arg(folded);
        lines << (dryRun ? QStringLiteral("%1 stations already stored would be matched (same frequency and name)")
                         : QStringLiteral("%1 stations already stored matched (same frequency and name)"))
                     .arg(matched);
        lines << (dryRun ? QStringLiteral("%1 schedule lines would be stored")
                         : QStringLiteral("%1 schedule lines stored"))
                     .arg(scheduleLines);
        lines << QStringLiteral("%1 stored stations no longer in the schedule: kept, without schedule lines")
                     .arg(unlisted);
    }
    lines << QStringLiteral("%1 skipped: frequency outside %2 to %3 kHz")
                 .arg(outOfRange)
                 .arg(MinStationFrequency, 0, 'f', 2)
                 .arg(MaxStationFrequency, 0, 'f', 2);
    if (!skippedColumns.isEmpty())
        lines << QStringLiteral("columns not in RECEIVE, skipped: %1").arg(skippedColumns.join(QStringLiteral(", ")));
    return lines.join(u'\n') + u'\n';
}

std::optional<QByteArray> StationImporter::exportJetTable(const QString &path, QString *error)
{
    const QString exporter = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    const QString lister = QStandardPaths::findExecutable(QStringLiteral("mdb-tables"));
    if (exporter.isEmpty() || lister.isEmpty()) {
        *error = readError(path, QStringLiteral(
            "an Access/Jet file is read with mdb-export and mdb-tables, which are not installed; "
            "they come with the Debian package mdbtools (apt-get install mdbtools)"));
        return std::nullopt;
    }
    auto run = [&](const QString &program, const QStringList &arguments, QByteArray *out) {
        QProcess process;
        process.start(program, arguments, QIODevice::ReadOnly);
        if (!process.waitForStarted() || !process.waitForFinished(MdbToolTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            *error = readError(path, QStringLiteral("%1 failed: %2")
                                         .arg(QFileInfo(program).fileName(), process.errorString()));
            return false;
        }
        *out = process.readAllStandardOutput();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            *error = readError(path, QStringLiteral("%1 failed: %2")
                                         .arg(QFileInfo(program).fileName(),
                                              QString::fromLocal8Bit(process.readAllStandardError()).trimmed()));
            return false;
        }
        return true;
    };

    QByteArray listing;
    if (!run(lister, {QStringLiteral("-1"), path}, &listing))
        return std::nullopt;
    QStringList tables;
    for (const QByteArray &line : listing.split('\n')) {
        const QString name = QString::fromUtf8(line).trimmed();
        if (!name.isEmpty())
            tables << name;
    }
    const auto table = std::find_if(tables.begin(), tables.end(), [](const QString &name) {
        return name.compare(kTable, Qt::CaseInsensitive) == 0;
    });
    if (table == tables.end()) {
        *error = readError(path, QStringLiteral("the file has no table RECEIVE; its tables: %1")
                                     .arg(tables.isEmpty() ? QStringLiteral("(none)")
                                                           : tables.join(QStringLiteral(", "))));
        return std::nullopt;
    }
    QByteArray rows;
    if (!run(exporter,
             {QStringLiteral("-D"), QStringLiteral("%Y-%m-%d"), QStringLiteral("-T"),
              QStringLiteral("%Y-%m-%d %H:%M:%S"), path, *table},
             &rows))
        return std::nullopt;
    return rows;
}

StationImportReport StationImporter::importFile(const QString &path,
                                                const StationImportOptions &options)
{
    StationImportReport report;
    report.dryRun = options.dryRun;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report.error = readError(path, file.errorString());
        return report;
    }
    QByteArray bytes = file.readAll();
    file.close();

    report.format = options.format == StationFileFormat::Auto ? detectStationFileFormat(bytes.left(4096))
                                                              : options.format;
    if (report.format == StationFileFormat::EiBi) {
        importEibiSchedule(m_store, path, path, bytes, options, report);
        return report;
    }
    // Line numbers of a Jet file are those of its exported table.
    QString where = path;
    if (report.format == StationFileFormat::Jet) {
        const std::optional<QByteArray> rows = exportJetTable(path, &report.error);
        if (!rows)
            return report;
        bytes = *rows;
        where = path + QStringLiteral(" (table RECEIVE as exported by mdb-export)");
    }

    const QString text = decodeStationFile(bytes);
    const qsizetype firstBreak = text.indexOf(u'\n');
    const QChar separator =
        csv::detectSeparator(QStringView(text).left(firstBreak < 0 ? text.size() : firstBreak));
    const csv::ParseResult parsed = csv::parse(text, separator);
    if (!parsed.error.isEmpty()) {
        report.error = QStringLiteral("%1:%2: %3").arg(where).arg(parsed.errorLine).arg(parsed.error);
        return report;
    }
    if (parsed.records.isEmpty()) {
        report.error = readError(where, QStringLiteral("no header row"));
        return report;
    }
    const csv::Record &header = parsed.records.first();
    report.records = parsed.records.size() - 1;

    QSqlError error;
    const QList<StationColumn> tableColumns = m_store.columns(&error);
    if (tableColumns.isEmpty()) {
        report.error = QStringLiteral("%1: %2").arg(m_store.path(), engineErrorText(error));
        return report;
    }

    // The file's columns that go into RECEIVE.
    QList<TargetColumn> targets;
    auto tableColumn = [&](const QString &name) {
        return std::find_if(tableColumns.begin(), tableColumns.end(), [&](const StationColumn &c) {
            return c.name.compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    auto addTarget = [&](int field, const QString &columnName) {
        const auto column = tableColumn(columnName);
        if (column == tableColumns.end())
            return false;
        targets.append({field, column->name, affinityOf(column->declaredType)});
        return true;
    };
    for (int i = 0; i < header.fields.size(); ++i) {
        const QString name = header.fields.at(i).text.trimmed();
        if (name.isEmpty() && !header.fields.at(i).quoted && i == header.fields.size() - 1)
            continue;   // a separator at the end of the header line
        const bool twice = std::any_of(targets.begin(), targets.end(), [&](const TargetColumn &t) {
            return t.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (twice) {
            report.error = QStringLiteral("%1:%2: column %3 is named twice")
                               .arg(where).arg(header.line).arg(name);
            return report;
        }
        if (!addTarget(i, name))
            report.skippedColumns << (name.isEmpty() ? QStringLiteral("(no name)") : name);
    }
    auto targetIndex = [&](const QString &name) {
        for (int i = 0; i < targets.size(); ++i) {
            if (targets.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };
    for (const QString &required : {kName, kFrequency}) {
        if (targetIndex(required) < 0) {
            report.error = QStringLiteral("%1:%2: the header has no column %3 (columns %4 and %5 are required)")
                               .arg(where).arg(header.line).arg(required, kName, kFrequency);
            return report;
        }
    }

    // Numbers from the file only into an empty table.
    const int numberTarget = targetIndex(kNumber);
    if (numberTarget >= 0) {
        const std::optional<qint64> count = m_store.stationCount(&error);
        if (!count) {
            report.error = QStringLiteral("%1: %2").arg(m_store.path(), engineErrorText(error));
            return report;
        }
        if (options.newNumbers) {
            targets.removeAt(numberTarget);
        } else if (*count > 0) {
            report.error = QStringLiteral(
                "%1: the file has a column Number, and RECEIVE in %2 already holds %3 stations: "
                "its record numbers could clash with theirs (quick keys point at stations by number). "
                "Import into an empty database, or add --new-numbers to let the database number "
                "the new stations.")
                               .arg(where, m_store.path()).arg(*count);
            return report;
        } else {
            report.numbersKept = true;
        }
    }
    const int frequencyTarget = targetIndex(kFrequency);
    const int numberColumn = targetIndex(kNumber);
    const int dateTarget = targetIndex(kDate);

    QStringList columnNames;
    for (const TargetColumn &t : targets)
        columnNames << t.name;

    const bool large = report.records > ProgressRows && options.progress;
    QList<QVariantList> rows;
    QList<qsizetype> rowLines;
    rows.reserve(report.records);
    rowLines.reserve(report.records);
    for (qsizetype r = 1; r < parsed.records.size(); ++r) {
        const csv::Record &record = parsed.records.at(r);
        auto fault = [&](const TargetColumn &t, const QString &value, const QString &reason) {
            report.error = QStringLiteral("%1:%2: column %3: %4 %5")
                               .arg(where).arg(record.line).arg(t.name, quotedValue(value), reason);
        };
        QVariantList values;
        values.reserve(targets.size());
        for (int i = 0; i < targets.size(); ++i) {
            const TargetColumn &t = targets.at(i);
            const csv::Field field = t.field < record.fields.size() ? record.fields.at(t.field) : csv::Field();
            if (i == frequencyTarget) {
                const std::optional<double> frequency = importedFrequency(field.text);
                if (!frequency) {
                    fault(t, field.text, QStringLiteral("is not a frequency in kHz"));
                    return report;
                }
                values << *frequency;
            } else if (i == numberColumn) {
                const std::optional<qint64> number = StationStore::recordNumber(field.text);
                if (field.text.trimmed().isEmpty()) {
                    values << QVariant();
                } else if (!number || *number <= 0) {
                    fault(t, field.text, QStringLiteral("is not a record number"));
                    return report;
                } else {
                    values << *number;
                }
            } else if (i == dateTarget && !field.text.isEmpty()) {
                values << importedDate(field.text);
            } else {
                values << fieldValue(field, t.affinity);
            }
        }
        const double frequency = values.at(frequencyTarget).toDouble();
        if (frequency < MinStationFrequency || frequency > MaxStationFrequency) {
            ++report.outOfRange;
            continue;
        }
        rows << values;
        rowLines << record.line;
    }

    qsizetype failedRow = -1;
    auto progress = [&](qsizetype done) {
        if (large)
            options.progress(QStringLiteral("writing %1 of %2 stations").arg(done).arg(rows.size()));
    };
    if (!m_store.addStations(columnNames, rows, !options.dryRun, &failedRow, &error, progress)) {
        if (failedRow >= 0) {
            report.error = QStringLiteral("%1:%2: %3").arg(where).arg(rowLines.at(failedRow))
                               .arg(engineErrorText(error));
            if (numberColumn >= 0)
                report.error += QStringLiteral(" (Number %1)").arg(rows.at(failedRow).at(numberColumn).toString());
        } else {
            report.error = QStringLiteral("%1: %2").arg(m_store.path(), engineErrorText(error));
        }
        if (error.nativeErrorCode() == QLatin1String("5"))   // SQLITE_BUSY
            report.error += QStringLiteral(
                " (another program holds the database; marend's search window keeps it while "
                "it shows a large result: close the window or search again, then repeat)");
        return report;
    }
    report.added = rows.size();
    report.ok = true;
    return report;
}
