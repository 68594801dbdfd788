/*
 * Parses an EiBi CSV file, finds its columns by header label, checks each row's time and
 * frequency, and groups rows by frequency and station name in the order each station first
 * appears. In one write transaction it then matches each group to a stored station or inserts a
 * new one, empties SCHEDULE and SCHEDULE_SEASON, writes the season row and every line with its
 * compiled on-air columns. The writing runs in a lambda whose false return means report.error is
 * already set. Only a full success outside a dry run commits; everything else rolls back.
 */
#include "stations/eibiimport.h"

#include "app/inifile.h"
#include "stations/onair.h"
#include "stations/stationcsv.h"
#include "stations/stationimport.h"
#include "stations/stationstore.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

namespace {

// The columns of an EiBi file, by the label of its header ("kHz:75").
enum EibiColumn { Khz, Time, Days, Itu, Station, Language, Target, Remarks, Persistence, Start, Stop, ColumnCount };
// Indexed by EibiColumn, so the order must match the enum. Each label is compared with the part of
// a header cell before its colon, so "kHz:75" matches "kHz".
const char *const kLabels[ColumnCount] = {"kHz", "Time(UTC)", "Days", "ITU", "Station", "Lng",
                                          "Target", "Remarks", "P", "Start", "Stop"};
// Without these the file is no schedule the list can use.
const EibiColumn kRequired[] = {Khz, Station, Itu};

// Files this long get progress reports.
constexpr qsizetype ProgressLines = 5000;

// One data row: its line in the file, used in messages, and its trimmed text per column. A column
// the file lacks, or a row too short to reach, stays empty.
struct Line
{
    qsizetype fileLine = 0;
    QString fields[ColumnCount];
};

// All rows of one station in the file. number starts at 0 and is set to a stored or newly inserted
// record number before any schedule line is written.
struct Group
{
    double frequency = 0;
    QString name;
    QList<Line> lines;
    qint64 number = 0;   // the station, once known
};

// An empty text becomes a typed SQL NULL rather than an empty string.
QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// Seventeen significant digits keep two doubles that differ only in their last bits apart, and the
// U+001F separator keeps frequency and name from running together: 6000 and "BBC" give "6000",
// U+001F, "BBC".
QString stationKey(double frequency, const QString &name)
{
    return QString::number(frequency, 'g', 17) + u'\x1f' + name;
}

// %1 takes the dialect's numeric-frequency prefix. ORDER BY Number means that, of two stored
// stations with one key, the lower number is seen first and kept.
const QString kStoredStations = QStringLiteral(
    "SELECT Number, FREQUENCY, NAME FROM RECEIVE WHERE %1FREQUENCY IS NOT NULL ORDER BY Number");
// RETURNING hands back the new record's number in the same statement, which query.next() then
// reads.
const QString kAddStation = QStringLiteral(
    "INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE) VALUES (?, ?, ?, ?) RETURNING Number");
const QString kScheduledStations = QStringLiteral("SELECT DISTINCT Number FROM SCHEDULE");
const QString kDropSchedule = QStringLiteral("DELETE FROM SCHEDULE");
// %1 gets the derived column names and %2 one placeholder per column, so the statement follows
// onair::derivedColumns.
const QString kAddLine = QStringLiteral(
    "INSERT INTO SCHEDULE (Number, DAYS, ITU, LANGUAGE, TARGET, REMARKS, PERSISTENCE, VALID_FROM, "
    "VALID_TO, SOURCE, SEASON, UNCERTAIN, %1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, %2)");
const QString kDropSeason = QStringLiteral("DELETE FROM SCHEDULE_SEASON");
const QString kAddSeason = QStringLiteral(
    "INSERT INTO SCHEDULE_SEASON (SEASON, SEASON_BEGINS, SEASON_ENDS, SOURCE) VALUES (?, ?, ?, ?)");

} // namespace

// The "-CW" language code wins over everything. Otherwise the first whole-word, case-sensitive USB
// or LSB decides, looking in days before remarks, so "USB" in days beats "LSB" in remarks.
QString eibiMode(const QString &language, const QString &days, const QString &remarks)
{
    if (language.trimmed().compare(QLatin1String("-CW"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("CW");
    static const QRegularExpression sideband(QStringLiteral("\\b(USB|LSB)\\b"));
    for (const QString *text : {&days, &remarks}) {
        const QRegularExpressionMatch m = sideband.match(*text);
        if (m.hasMatch())
            return m.captured(1);
    }
    return QStringLiteral("AM");
}

void importEibiSchedule(StationStore &store, const QString &path, const QString &where,
                        const QByteArray &bytes, const StationImportOptions &options,
                        StationImportReport &report)
{
    // A byte-order mark survives decoding as U+FEFF. Left in place it would stick to the first
    // header label, and that label would then match no name in kLabels.
    QString text = ini::decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const csv::ParseResult parsed = csv::parse(text, u';');
    if (!parsed.error.isEmpty()) {
        report.error = QStringLiteral("%1:%2: %3").arg(where).arg(parsed.errorLine).arg(parsed.error);
        return;
    }
    if (parsed.records.isEmpty()) {
        report.error = QStringLiteral("%1: no header row").arg(where);
        return;
    }
    const csv::Record &header = parsed.records.first();
    // Every row after the header counts here, including rows later dropped as out of range.
    report.records = parsed.records.size() - 1;

    int field[ColumnCount];
    // When a label occurs twice the later column wins, because the inner loop keeps overwriting
    // field[c].
    for (int c = 0; c < ColumnCount; ++c) {
        field[c] = -1;
        for (int i = 0; i < header.fields.size(); ++i) {
            if (header.fields.at(i).text.section(u':', 0, 0).trimmed() == QLatin1String(kLabels[c]))
                field[c] = i;
        }
    }
    for (const EibiColumn required : kRequired) {
        if (field[required] < 0) {
            report.error = QStringLiteral("%1:%2: the schedule has no column %3")
                               .arg(where).arg(header.line).arg(QLatin1String(kLabels[required]));
            return;
        }
    }

    // The file's stations in the order of their first line.
    QList<Group> groups;
    QHash<QString, qsizetype> groupOf;
    for (qsizetype r = 1; r < parsed.records.size(); ++r) {
        const csv::Record &record = parsed.records.at(r);
        Line line;
        line.fileLine = record.line;
        for (int c = 0; c < ColumnCount; ++c) {
            // A row shorter than the header leaves the missing columns empty instead of failing.
            if (field[c] >= 0 && field[c] < record.fields.size())
                line.fields[c] = record.fields.at(field[c]).text.trimmed();
        }
        // A time that cannot be read would leave a line that is never on
        // the air: a typing error of the file, reported as such.
        if (field[Time] >= 0 && !onair::parseTimeRange(line.fields[Time])) {
            // Also reached for an empty time cell, since parseTimeRange needs exactly nine
            // characters. The column is reported 1-based and the text is cut to 60 characters.
            report.error = QStringLiteral("%1:%2: column %3 (%4): \"%5\" is not a time HHMM-HHMM within 0000-2400")
                               .arg(where).arg(record.line).arg(field[Time] + 1)
                               .arg(QLatin1String(kLabels[Time]), line.fields[Time].left(60));
            return;
        }
        const std::optional<double> frequency = importedFrequency(line.fields[Khz]);
        if (!frequency) {
            report.error = QStringLiteral("%1:%2: column FREQUENCY: \"%3\" is not a frequency in kHz")
                               .arg(where).arg(record.line).arg(line.fields[Khz].left(60));
            return;
        }
        // An unreadable frequency aborts the whole import. A readable one outside the station
        // range only counts as outOfRange, and its row is dropped.
        if (*frequency < MinStationFrequency || *frequency > MaxStationFrequency) {
            ++report.outOfRange;
            continue;
        }
        // Rows that differ only in time, days or other columns fold into one group. folded counts
        // every row after a group's first.
        const QString key = stationKey(*frequency, line.fields[Station]);
        const auto known = groupOf.constFind(key);
        if (known != groupOf.constEnd()) {
            ++report.folded;
            groups[*known].lines << line;
            continue;
        }
        groupOf.insert(key, groups.size());
        groups.append({*frequency, line.fields[Station], {line}, 0});
    }

    // An explicit season option overrides the one read from the file name. If neither gives a
    // valid Season, no season row is written, SEASON is NULL and the lines get no season bounds.
    report.season = options.season.isEmpty() ? onair::seasonOfFileName(path) : onair::seasonNamed(options.season);

    QSqlError error;
    // Errors tied to a file line name the file and line. Other errors name the database path.
    auto failed = [&](const QSqlError &e, qsizetype fileLine = -1) {
        report.error = fileLine >= 0
            ? QStringLiteral("%1:%2: %3").arg(where).arg(fileLine).arg(engineErrorText(e))
            : QStringLiteral("%1: %2").arg(store.path(), engineErrorText(e));
        if (e.nativeErrorCode() == QLatin1String("5"))   // SQLITE_BUSY
            report.error += QStringLiteral(
                " (another program holds the database; marend's search window keeps it while "
                "it shows a large result: close the window or search again, then repeat)");
    };
    if (!store.ensureOpen(&error)) {
        failed(error);
        return;
    }
    if (!store.hasSchedule()) {
        report.error = QStringLiteral("%1: the database has no table SCHEDULE and cannot take one "
                                      "(is it write-protected?)").arg(store.path());
        return;
    }
    // The transaction opens before any read, so the snapshot of stored stations and all writes
    // fall inside the same transaction.
    QSqlDatabase db = store.database();
    QSqlQuery control(db);
    if (!control.exec(store.dialect().beginWrite)) {
        failed(control.lastError());
        return;
    }
    // Only in-range rows reach a group, so this is the number of schedule lines to be written.
    // Progress messages use it as their total.
    const qsizetype lineCount = report.records - report.outOfRange;
    // Progress is reported only for more than 5000 lines and only when a callback exists. It is
    // then sent every 1000 written lines.
    const bool large = lineCount > ProgressLines && options.progress;
    // SOURCE holds only the file name, without its directories.
    const QString source = QFileInfo(path).fileName();
    const bool written = [&] {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // The stations already stored, by frequency and name (the first of
        // two alike, which the import once could make).
        QHash<QString, qint64> stored;
        if (!query.exec(kStoredStations.arg(store.dialect().numericFrequency))) {
            failed(query.lastError());
            return false;
        }
        while (query.next()) {
            // Stored values go through the same key function, so a group matches only when its
            // frequency parses to exactly the stored double and its name is identical.
            const QString key = stationKey(query.value(1).toDouble(), query.value(2).toString());
            if (!stored.contains(key))
                stored.insert(key, query.value(0).toLongLong());
        }
        // These are the stations that had schedule lines before this import. The ones absent from
        // the file are counted as unlisted below.
        if (!query.exec(kScheduledStations)) {
            failed(query.lastError());
            return false;
        }
        QSet<qint64> scheduled;
        while (query.next())
            scheduled.insert(query.value(0).toLongLong());

        if (!query.prepare(kAddStation)) {
            failed(query.lastError());
            return false;
        }
        QSet<qint64> listed;
        for (Group &group : groups) {
            const auto found = stored.constFind(stationKey(group.frequency, group.name));
            if (found != stored.constEnd()) {
                group.number = *found;
                ++report.matched;
            } else {
                const Line &first = group.lines.first();
                QString mode;
                // The first row whose mode is not AM decides the new station's mode. If every row
                // gives AM, the mode stays AM.
                for (const Line &line : group.lines) {
                    mode = eibiMode(line.fields[Language], line.fields[Days], line.fields[Remarks]);
                    if (mode != QLatin1String("AM"))
                        break;
                }
                query.bindValue(0, textOrNull(group.name));
                query.bindValue(1, group.frequency);
                query.bindValue(2, textOrNull(first.fields[Itu]));
                query.bindValue(3, mode);
                // exec inserts and next reads the RETURNING row. finish then releases that result,
                // so the same prepared insert can run again for the next group.
                if (!query.exec() || !query.next()) {
                    failed(query.lastError(), first.fileLine);
                    return false;
                }
                group.number = query.value(0).toLongLong();
                query.finish();
                ++report.added;
            }
            listed.insert(group.number);
        }
        // unlisted counts stations that had schedule lines and are not in the file. They keep
        // their row but lose their lines when SCHEDULE is emptied next.
        for (const qint64 number : std::as_const(scheduled)) {
            if (!listed.contains(number))
                ++report.unlisted;
        }

        // All rows of both tables are deleted before the file's rows are written. A later failure
        // or a dry run brings them back through the rollback.
        if (!query.exec(kDropSchedule) || !query.exec(kDropSeason)) {
            failed(query.lastError());
            return false;
        }
        if (report.season.isValid()) {
            if (!query.prepare(kAddSeason)) {
                failed(query.lastError());
                return false;
            }
            query.addBindValue(report.season.name);
            query.addBindValue(onair::dayNumber(report.season.begins));
            query.addBindValue(onair::dayNumber(report.season.ends));
            query.addBindValue(source);
            if (!query.exec()) {
                failed(query.lastError());
                return false;
            }
        }
        // With nine derived columns the statement ends in their nine names and nine "?", giving 12
        // + 9 = 21 placeholders in all.
        const QStringList derived = onair::derivedColumns();
        if (!query.prepare(kAddLine.arg(derived.join(QStringLiteral(", ")),
                                        QStringList(derived.size(), QStringLiteral("?")).join(u',')))) {
            failed(query.lastError());
            return false;
        }
        for (const Group &group : std::as_const(groups)) {
            for (const Line &line : group.lines) {
                // Checked before each line. An interruption makes the lambda fail, so the
                // transaction rolls back and nothing of this import remains.
                if (options.interrupted && options.interrupted()) {
                    report.interrupted = true;
                    report.error = QStringLiteral("%1: interrupted").arg(where);
                    return false;
                }
                const onair::Rule rule = onair::compile(line.fields[Time], line.fields[Days],
                                                        line.fields[Start], line.fields[Stop], report.season);
                // Binding order follows the column list: number, eight text columns, SOURCE,
                // SEASON, UNCERTAIN, then the derived values in derivedColumns order.
                int i = 0;
                query.bindValue(i++, group.number);
                for (const EibiColumn c : {Days, Itu, Language, Target, Remarks, Persistence, Start, Stop})
                    query.bindValue(i++, textOrNull(line.fields[c]));
                query.bindValue(i++, source);
                query.bindValue(i++, textOrNull(report.season.name));
                // UNCERTAIN is 1 when parseDays matched none of its forms.
                query.bindValue(i++, rule.days.uncertain ? 1 : 0);
                for (const QVariant &value : onair::derivedValues(rule))
                    query.bindValue(i++, value);
                if (!query.exec()) {
                    failed(query.lastError(), line.fileLine);
                    return false;
                }
                ++report.scheduleLines;
                if (large && report.scheduleLines % 1000 == 0)
                    options.progress(QStringLiteral("writing %1 of %2 schedule lines")
                                         .arg(report.scheduleLines).arg(lineCount));
            }
        }
        return true;
    }();
    // A dry run performs every write and then rolls back, so the database is unchanged. A failed
    // COMMIT sets report.error and falls through to the rollback.
    if (written && !options.dryRun) {
        if (control.exec(QStringLiteral("COMMIT"))) {
            report.ok = true;
            return;
        }
        failed(control.lastError());
    }
    control.exec(QStringLiteral("ROLLBACK"));
    // Here report.ok becomes true only for a dry run whose writes all succeeded.
    report.ok = written && options.dryRun;
}
