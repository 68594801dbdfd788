/*
 * Imports a station file into RECEIVE. importFile reads the head of the file to tell its format.
 * An EiBi schedule goes whole to importEibiSchedule, an Access/Jet file is first turned into CSV
 * text by the mdb tools, and CSV is read as it is. StationFileText decodes the text a piece at a
 * time and csv::Reader splits it. The header maps the file's columns onto RECEIVE's columns as
 * TargetColumns, and each record becomes typed values. Rows outside the frequency range or already
 * stored are counted and left out, the others go in through one StationInsertion, and a
 * StationImportReport carries the outcome and counts.
 */
#include "stations/stationimport.h"

#include "app/inifile.h"
#include "stations/eibiimport.h"
#include "stations/stationcsv.h"
#include "stations/stationstore.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString kNumber = QStringLiteral("Number");
// The frequency and name of every station stored before an import: a row
// of the file with both is that station again. Kept as the frequency and a
// 64-bit hash of the name (16 bytes a station: 16 MB for a million).
class StoredStations
{
public:
    // Loads every stored key and sorts the vector once, so each later contains is a binary search
    // instead of a query per row.
    bool read(QSqlDatabase db, QSqlError *error)
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT FREQUENCY, NAME FROM RECEIVE"))) {
            *error = query.lastError();
            return false;
        }
        while (query.next())
            m_keys.push_back(key(query.value(0), query.value(1)));
        std::sort(m_keys.begin(), m_keys.end());
        return true;
    }
    bool contains(const QVariant &frequency, const QVariant &name) const
    {
        return std::binary_search(m_keys.begin(), m_keys.end(), key(frequency, name));
    }

private:
    using Key = std::pair<double, size_t>;
    static Key key(const QVariant &frequency, const QVariant &name)
    {
        // No name is not the empty name.
        const size_t hash = name.isNull() ? size_t(0x9e3779b97f4a7c15ull) : qHash(name.toString(), 1);
        // Keys order by frequency, then by hash. Frequencies compare as exact doubles, so a stored
        // 6070 and a file's 6070.0 make the same key.
        return {frequency.toDouble(), hash};
    }
    std::vector<Key> m_keys;
};

const QString kName = QStringLiteral("NAME");
const QString kFrequency = QStringLiteral("FREQUENCY");
const QString kDate = QStringLiteral("DATE");
const QString kTable = QStringLiteral("RECEIVE");

// A progress report after every so many stations.
constexpr qsizetype ProgressRows = 5000;
// What the format and the kind of content are told by.
constexpr qint64 HeadBytes = 4096;
// An import builds the indexes once at its end, instead of keeping them in
// step row by row, when its file has at least this size and brings at
// least a quarter as many stations as the table holds (a station takes
// some 64 bytes of a file).
constexpr qint64 DeferIndexesBytes = 1 << 20;
// Worked through: a 2 MB file is taken as 32768 stations, so the indexes wait for the end when
// RECEIVE holds up to about 131000 stations (count/4 at most 32768).
constexpr qint64 BytesPerStation = 64;
// mdb-export of even a large station file takes seconds; this only keeps a
// stuck tool from holding the import for ever.
constexpr int MdbToolTimeoutMs = 300000;

// The column affinities of SQLite. fieldValue uses one to choose whether an unquoted field is
// bound as a number or as text.
enum class Affinity { Integer, Text, None, Real, Numeric };

// SQLite's rules for the affinity of a declared column type.
Affinity affinityOf(const QString &declaredType)
{
    // The order of the tests settles overlaps. INT is checked first, so FLOATING POINT counts as
    // Integer. VARCHAR(30) is Text, DECIMAL(7,2) falls through to Numeric, and an empty type is
    // None.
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

// A text field may hold tabs and line breaks; any other control character
// (a NUL byte, an escape) is a fault of the file.
std::optional<QChar> controlCharacter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Flags C0 controls other than tab, LF and CR, plus U+007F to U+009F, while U+00A0 and
        // above pass. For example, a NUL is returned and a tab is not.
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7F && u < 0xA0))
            return c;
    }
    return std::nullopt;
}

// A value as an error message shows it: line breaks and other control
// characters written out, long texts shortened.
QString quotedValue(const QString &text)
{
    QString shown;
    // Line breaks become \r and \n, and other control characters become \xNN in hex (ESC is \x1b),
    // so the message stays on one line.
    for (const QChar c : text) {
        if (c == u'\r')
            shown += QStringLiteral("\\r");
        else if (c == u'\n')
            shown += QStringLiteral("\\n");
        else if (c != u'\t' && controlCharacter(QString(c)))
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    // The limit applies to the escaped text: 70 shown characters become the first 57 plus three
    // dots, 60 in all.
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
    // Quoted fields and text columns keep the text as written, so a quoted 007 stays 007 and does
    // not become 7.
    if (field.quoted || affinity == Affinity::Text)
        return field.text;
    // Unquoted numbers keep their type in columns that do not convert
    // values themselves (the engine does it for the typed ones).
    bool ok = false;
    // The integer test comes first, so 42 is bound as an integer. 1e3 fails that test and becomes
    // the double 1000 through the C locale, whose decimal point is '.'. Anything else, such as
    // n/a, stays text.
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

// The text of a station file, a piece at a time, so that a file of any
// size is read in a bounded amount of memory: UTF-16 after its byte-order
// mark; UTF-8 (a byte-order mark dropped) when the whole file is valid
// UTF-8, which is checked first; Windows-1252 otherwise.
class StationFileText
{
public:
    static constexpr qint64 ChunkBytes = 1 << 16;

    // Decides the decoding, and needs a device it can peek and seek. For input without a UTF-16
    // mark it reads the whole file once to check UTF-8, then rewinds for the real read.
    explicit StationFileText(QIODevice &device) : m_device(device)
    {
        const QByteArray mark = device.peek(2);
        if (mark == "\xFF\xFE" || mark == "\xFE\xFF") {
            m_decoder.emplace(QStringConverter::Utf16);
            return;
        }
        QStringDecoder check(QStringConverter::Utf8);
        // Converting the decoded piece to QString makes the decoder do its work. The text is then
        // dropped, since only hasError matters, and the loop stops at the first invalid sequence.
        for (QByteArray bytes; !check.hasError() && read(&bytes);)
            QString(check.decode(bytes));
        // Without a decoder, next decodes each chunk as Windows-1252, which needs no state carried
        // from one chunk to the next.
        if (!check.hasError())
            m_decoder.emplace(QStringConverter::Utf8);
        device.seek(0);
    }

    // The next piece; empty at the end of the file (or on a read error).
    QString next()
    {
        QString text;
        QByteArray bytes;
        // One decoder serves all chunks, so a UTF-8 or UTF-16 sequence cut at a chunk edge is
        // completed by the next chunk. A chunk that decodes to nothing is not returned, because
        // csv::Reader takes an empty piece as the end of the text.
        while (text.isEmpty() && read(&bytes))
            text = m_decoder ? QString(m_decoder->decode(bytes)) : ini::decodeWindows1252(bytes);
        // A byte-order mark that reaches the first piece as U+FEFF is removed, so it does not
        // become part of the first column name.
        if (m_first && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        m_first = false;
        return text;
    }

    // Why the file could not be read to its end; empty when it could.
    QString error() const { return m_error; }
    // The count of bytes read so far, which may run up to one chunk ahead of the records parsed.
    // It feeds the progress percentage.
    qint64 position() const { return m_device.pos(); }

private:
    bool read(QByteArray *bytes)
    {
        // The buffer is sized for a full chunk, then cut down to what was read. A negative count
        // keeps the device's error text and ends the reading as the end of the file would.
        bytes->resize(ChunkBytes);
        const qint64 got = m_device.read(bytes->data(), ChunkBytes);
        if (got < 0)
            m_error = m_device.errorString();
        bytes->resize(std::max<qint64>(got, 0));
        return got > 0;
    }

    QIODevice &m_device;
    std::optional<QStringDecoder> m_decoder;
    bool m_first = true;
    QString m_error;
};

// A file column that goes into RECEIVE. name holds the table's own spelling, and affinity comes
// from the table's declared type.
struct TargetColumn
{
    int field = -1;          // index in the file's records
    QString name;            // the column of RECEIVE
    Affinity affinity = Affinity::Text;
};

} // namespace

// Names match without regard to case, so CSV and csv both work. mdb names the Jet format, and an
// unknown name gives no value.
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
    // The Jet and ACE engine names sit at byte 4 of the file. They are tested before any text rule
    // because such a file is binary.
    const QByteArray signature = head.mid(4, 15);
    if (signature == "Standard Jet DB" || signature == "Standard ACE DB")
        return StationFileFormat::Jet;
    // Only the first line decides EiBi. A head without a line break is taken whole, and a UTF-8
    // byte-order mark at its start is skipped. Anything that is neither Jet nor EiBi is treated as
    // CSV.
    QByteArray first = head.left(head.indexOf('\n'));
    if (first.startsWith("\xEF\xBB\xBF"))
        first.remove(0, 3);
    if (first.startsWith("kHz:") && first.contains(";Station:"))
        return StationFileFormat::EiBi;
    return StationFileFormat::Csv;
}

bool looksLikeText(const QByteArray &head)
{
    // UTF-16 text is full of zero bytes, so its byte-order mark settles the question before any
    // counting.
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return true;
    qsizetype controls = 0;
    for (const char byte : head) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f')
            ++controls;
    }
    // Allows one control byte in 64, but at least one: a 4096-byte head may hold 64, and a 30-byte
    // head may hold one.
    return controls <= std::max<qsizetype>(1, head.size() / 64);
}

std::optional<double> importedFrequency(const QString &text)
{
    QString t = text.trimmed();
    // A decimal comma is accepted, so 6070,5 gives 6070.5. A thousands separator is not: 1,234.5
    // becomes 1.234.5 and fails.
    t.replace(u',', u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    // Infinity and NaN are refused, as is text that is not a number.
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
        // Any time after an ISO date is dropped, so 2024-03-15T10:30 keeps 2024-03-15.
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    } else if (const QRegularExpressionMatch a = access.match(text); a.hasMatch()) {
        // Two-digit years as the old platform read them: 00-29 are 20xx.
        const int yy = a.captured(3).toInt();
        // The month comes first: 03/15/24 00:00:00 is 15 March 2024, and 12/31/99 23:59:59 is 31
        // December 1999.
        date = QDate(yy < 30 ? 2000 + yy : 1900 + yy, a.captured(1).toInt(), a.captured(2).toInt());
    }
    // A date QDate rejects, such as 2024-02-30, is stored as the text read, and so is any other
    // form.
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
    // The already-stored line always appears for CSV and Jet imports, and for EiBi only when some
    // stations were skipped.
    if (alreadyStored > 0 || format != StationFileFormat::EiBi)
        lines << QStringLiteral("%1 skipped: already stored (same frequency and name)").arg(alreadyStored);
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
        lines << (season.isValid()
                      ? QStringLiteral("season %1: %2 to %3").arg(season.name, season.begins.toString(Qt::ISODate),
                                                                season.ends.toString(Qt::ISODate))
                      : QStringLiteral("no season: the file name names none (--season A24 names it)"));
    }
    lines << QStringLiteral("%1 skipped: frequency outside %2 to %3 kHz")
                 .arg(outOfRange)
                 .arg(MinStationFrequency, 0, 'f', 2)
                 .arg(MaxStationFrequency, 0, 'f', 2);
    if (!skippedColumns.isEmpty())
        lines << QStringLiteral("columns not in RECEIVE, skipped: %1").arg(skippedColumns.join(QStringLiteral(", ")));
    // The lines are joined with a final line break, ready to print as they are.
    return lines.join(u'\n') + u'\n';
}

std::optional<QByteArray> StationImporter::exportJetTable(const QString &path, QString *error)
{
    // Both tools are looked up on the search path before either runs, so when one is missing a
    // single message names both.
    const QString exporter = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    const QString lister = QStandardPaths::findExecutable(QStringLiteral("mdb-tables"));
    if (exporter.isEmpty() || lister.isEmpty()) {
        *error = readError(path, QStringLiteral(
            "an Access/Jet file is read with mdb-export and mdb-tables, which are not installed; "
            "they come with the Debian package mdbtools (apt-get install mdbtools)"));
        return std::nullopt;
    }
    // run waits for the start and then for the exit, up to the timeout. A failed start or a
    // timeout kills the process and reports the process error. A non-zero exit reports the tool's
    // standard error.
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
    // The -1 listing gives one table per line, and blank lines are dropped.
    if (!run(lister, {QStringLiteral("-1"), path}, &listing))
        return std::nullopt;
    QStringList tables;
    for (const QByteArray &line : listing.split('\n')) {
        const QString name = QString::fromUtf8(line).trimmed();
        if (!name.isEmpty())
            tables << name;
    }
    // The table is found without regard to case, and its name is passed on as the file spells it.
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
    // The two format arguments ask for dates and timestamps in year-month-day form, which the
    // first pattern of importedDate reads. The whole export is held in memory.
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
    // Only the first HeadBytes decide the format and whether the file is text. The file is then
    // rewound so that reading starts at byte 0.
    const QByteArray head = file.read(HeadBytes);
    file.seek(0);

    report.format = options.format == StationFileFormat::Auto ? detectStationFileFormat(head)
                                                              : options.format;
    // A schedule is merged with the stored stations (a season's file is a
    // few megabytes; it is read whole).
    if (report.format == StationFileFormat::EiBi) {
        // The file is read whole here, and importEibiSchedule fills the report.
        importEibiSchedule(m_store, path, path, file.readAll(), options, report);
        return report;
    }
    // Line numbers of a Jet file are those of its exported table.
    QString where = path;
    QBuffer exported;
    QIODevice *source = &file;
    if (report.format == StationFileFormat::Jet) {
        std::optional<QByteArray> rows = exportJetTable(path, &report.error);
        if (!rows)
            return report;
        // The exported CSV replaces the file as the source, so the Jet file itself is not read any
        // further.
        exported.setData(*rows);
        exported.open(QIODevice::ReadOnly);
        source = &exported;
        where = path + QStringLiteral(" (table RECEIVE as exported by mdb-export)");
    } else if (!looksLikeText(head)) {
        report.error = readError(path, QStringLiteral(
            "not a station file: neither text (CSV, an EiBi schedule) nor an Access/Jet database"));
        return report;
    }

    // Decoding and parsing run in step: the reader asks for a chunk only when its buffer runs
    // short.
    StationFileText text(*source);
    csv::Reader reader([&text] { return text.next(); });
    // firstLine reads ahead without consuming, so the header is still the first record that next
    // returns.
    reader.setSeparator(report.format == StationFileFormat::EiBi ? QChar(u';')
                                                                 : csv::detectSeparator(reader.firstLine()));
    auto readFailure = [&] {
        // A read error of the device comes first. It ends the text early, and a parse error after
        // it may only follow from that cut.
        if (!text.error().isEmpty())
            report.error = readError(path, text.error());
        else
            report.error = QStringLiteral("%1:%2: %3").arg(where).arg(reader.errorLine()).arg(reader.error());
    };
    csv::Record header;
    // An empty file, or one holding only blank lines, has no header. A parse or read error on the
    // header line is reported as such.
    if (!reader.next(&header)) {
        if (reader.error().isEmpty() && text.error().isEmpty())
            report.error = readError(where, QStringLiteral("no header row"));
        else
            readFailure();
        return report;
    }

    QSqlError error;
    const QList<StationColumn> tableColumns = m_store.columns(&error);
    // An empty column list is taken as a failure of the engine, and error says why.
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
        // Only an unnamed, unquoted last column is passed over here. An empty name anywhere else
        // is reported as a skipped column.
        if (name.isEmpty() && !header.fields.at(i).quoted && i == header.fields.size() - 1)
            continue;   // a separator at the end of the header line
        // Duplicates are looked for among targets, that is among names RECEIVE has, compared
        // without regard to case. Name and NAME in one header are an error, while two unknown
        // names are both just skipped.
        const bool twice = std::any_of(targets.begin(), targets.end(), [&](const TargetColumn &t) {
            return t.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (twice) {
            report.error = QStringLiteral("%1:%2: column %3 is named twice")
                               .arg(where).arg(header.line).arg(name);
            return report;
        }
        // A matched name is kept in the table's own spelling, so later lookups find NAME even when
        // the file wrote name.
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
    // Numbers from a file go only into an empty table. With newNumbers the column is dropped, so
    // the database numbers every row.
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
    // These positions are taken after Number may have been removed, because removeAt shifts the
    // later targets. numberColumn is then -1.
    const int frequencyTarget = targetIndex(kFrequency);
    const int numberColumn = targetIndex(kNumber);
    const int dateTarget = targetIndex(kDate);

    QStringList columnNames;
    for (const TargetColumn &t : targets)
        columnNames << t.name;

    // Returns the report so each caller can return it directly. Without a record the message names
    // the database instead of a file line; with a Number column the row's number is added.
    auto storeFailure = [&](const QSqlError &error, const csv::Record *record, const QVariantList &values) {
        if (record) {
            report.error = QStringLiteral("%1:%2: %3").arg(where).arg(record->line).arg(engineErrorText(error));
            if (numberColumn >= 0)
                report.error += QStringLiteral(" (Number %1)").arg(values.at(numberColumn).toString());
        } else {
            report.error = QStringLiteral("%1: %2").arg(m_store.path(), engineErrorText(error));
        }
        if (error.nativeErrorCode() == QLatin1String("5"))   // SQLITE_BUSY
            report.error += QStringLiteral(
                " (another program holds the database; marend's search window keeps it while "
                "it shows a large result: close the window or search again, then repeat)");
        return report;
    };
    // Rows go in as they are read.
    bool deferIndexes = false;
    // For a Jet file this is the size of the exported CSV text. Files below the threshold never
    // query the count.
    if (source->size() >= DeferIndexesBytes) {
        const std::optional<qint64> count = m_store.stationCount(&error);
        if (!count)
            return storeFailure(error, nullptr, {});
        deferIndexes = source->size() / BytesPerStation >= *count / 4;
    }
    // Every row of the import goes through this one insertion. When it is not active, error holds
    // why.
    StationInsertion insertion(m_store, columnNames, deferIndexes, &error);
    if (!insertion.isActive())
        return storeFailure(error, nullptr, {});
    // Read inside the transaction: no other writer comes between.
    StoredStations stored;
    // With duplicates allowed, the stored keys are not read at all.
    if (!options.allowDuplicates && !stored.read(m_store.database(), &error))
        return storeFailure(error, nullptr, {});
    const int nameTarget = targetIndex(kName);

    // At least 1, so the progress percentage never divides by zero.
    const qint64 fileSize = std::max<qint64>(source->size(), 1);
    qsizetype added = 0;
    csv::Record record;
    while (reader.next(&record)) {
        // Checked before each record. The line in the message is that of the record just read,
        // which is not stored.
        if (options.interrupted && options.interrupted()) {
            report.interrupted = true;
            report.error = QStringLiteral("%1:%2: interrupted").arg(where).arg(record.line);
            return report;
        }
        ++report.records;
        auto fault = [&](const TargetColumn &t, const QString &value, const QString &reason) {
            report.error = QStringLiteral("%1:%2: column %3: %4 %5")
                               .arg(where).arg(record.line).arg(t.name, quotedValue(value), reason);
        };
        QVariantList values;
        values.reserve(targets.size());
        // Values are built in target order, which matches the columnNames handed to the insertion.
        for (int i = 0; i < targets.size(); ++i) {
            const TargetColumn &t = targets.at(i);
            // A record shorter than the header lacks its trailing fields. They count as empty
            // unquoted fields, so a missing ordinary field becomes NULL and a missing frequency is
            // refused.
            const csv::Field field = t.field < record.fields.size() ? record.fields.at(t.field) : csv::Field();
            // Every field is checked, numbers included, before it is converted.
            if (const std::optional<QChar> c = controlCharacter(field.text)) {
                fault(t, field.text, QStringLiteral("holds the control character U+%1")
                                         .arg(QString::number(c->unicode(), 16).toUpper(), 4, QLatin1Char('0')));
                return report;
            }
            if (i == frequencyTarget) {
                const std::optional<double> frequency = importedFrequency(field.text);
                if (!frequency) {
                    fault(t, field.text, QStringLiteral("is not a frequency in kHz"));
                    return report;
                }
                // The frequency is always bound as a double, whatever the column's affinity.
                values << *frequency;
            } else if (i == numberColumn) {
                const std::optional<qint64> number = StationStore::recordNumber(field.text);
                // A blank Number leaves the row for the database to number. Zero, negative numbers
                // and text that recordNumber rejects stop the import.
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
        // Out-of-range rows are counted and left out; they are not errors.
        if (frequency < MinStationFrequency || frequency > MaxStationFrequency) {
            ++report.outOfRange;
            continue;
        }
        // Only stations stored before the import are compared. stored does not grow as rows go in,
        // so a file holding the same station twice adds both.
        if (!options.allowDuplicates && stored.contains(values.at(frequencyTarget), values.at(nameTarget))) {
            ++report.alreadyStored;
            continue;
        }
        if (!insertion.add(values, &error))
            return storeFailure(error, &record, values);
        ++added;
        // A report comes after every ProgressRows rows added. The percentage is of bytes read, so
        // 3 MB read of a 12 MB file gives 25%.
        if (options.progress && added % ProgressRows == 0) {
            options.progress(QStringLiteral("%1 stations written, %2% of the file")
                                 .arg(added).arg(text.position() * 100 / fileSize));
        }
    }
    // next returns false both at the end of the text and on an error, so the errors are checked
    // here to tell the two apart.
    if (!reader.error().isEmpty() || !text.error().isEmpty()) {
        readFailure();
        return report;
    }
    // A second check, so an interruption during the last rows still keeps finish from running.
    if (options.interrupted && options.interrupted()) {
        report.interrupted = true;
        report.error = QStringLiteral("%1: interrupted").arg(where);
        return report;
    }
    // finish gets false on a dry run, whose summary says nothing was written. The rows still went
    // through add, so the counts and any engine errors are those a real import would meet.
    if (!insertion.finish(!options.dryRun, &error))
        return storeFailure(error, nullptr, {});
    // added is set only here, after finish has succeeded.
    report.added = added;
    report.ok = true;
    return report;
}
