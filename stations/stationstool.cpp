/*
 * Imports stations into the station database, exports them as CSV or an EiBi schedule, and lists
 * the schedule lines on the air at a moment. runStationsTool parses the arguments, settles the
 * profile and then the database (--db, or the profile's default), refuses options that belong to
 * another command, and hands over to runImport, runExport or runNow. Each of these opens its own
 * StationStore, writes results to out and messages to err, and returns a tool status.
 * installInterruptHandlers makes SIGINT and SIGTERM only set g_signal; the import polls it, and
 * runImport turns it into an exit status of 128 plus the signal number.
 */
#include "stations/stationstool.h"

#include "app/filelocations.h"
#include "app/profile.h"
#include "app/wholefile.h"
#include "stations/eibiexport.h"
#include "stations/schedule.h"
#include "stations/sqliteconnection.h"
#include "stations/stationcsv.h"
#include "stations/stationexport.h"
#include "stations/stationimport.h"
#include "stations/stationlocation.h"
#include "stations/stationstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <csignal>

#include <signal.h>

namespace {

// Prefixes every message the tool writes, and it is the name shown by --version.
const QString kToolName = QStringLiteral("marend-stations");

// Everything the tool prints, whether data or a message, goes out as UTF-8 through this.
void writeText(QIODevice &device, const QString &text)
{
    device.write(text.toUtf8());
}

// The %1 appears twice, giving "name: message" and then a hint to run "name --help". It returns
// ToolUsageError so a caller can write return usageError(...).
int usageError(QIODevice &err, const QString &message)
{
    writeText(err, QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(kToolName, message));
    return ToolUsageError;
}

// For failures of the file or the database: the same prefix as a usage error but without the help
// hint, and a ToolDataError status.
int dataError(QIODevice &err, const QString &message)
{
    writeText(err, QStringLiteral("%1: %2\n").arg(kToolName, message));
    return ToolDataError;
}

// Zero means no signal has come; otherwise it holds the last signal noted. A volatile sig_atomic_t
// is the type a handler may write.
volatile std::sig_atomic_t g_signal = 0;

// The handler only stores the number; the import notices it when it next polls g_signal.
void noteSignal(int signal)
{
    g_signal = signal;
}

// A reading command opens a file it may write like the program does, so
// that SQLite rolls back what an interrupted writer left in its journal
// (and an older schedule is brought up to date); read-only only where it
// could not write anyway.
StationStore::Options readerOptions(const QString &database)
{
    // Default options, which are read-write, for a server address or a file that does not exist
    // yet.
    StationStore::Options options;
    if (StationLocation::isServerAddress(database) || !QFileInfo::exists(database))
        return options;
    const QFileInfo file(database);
    // A writable file in a read-only folder still counts as read-only, because SQLite puts the
    // rollback journal beside the file.
    options.readOnly = !file.isWritable() || !QFileInfo(file.absolutePath()).isWritable();
    return options;
}

// The reason a file cannot be read when an interrupted write is still in
// its journal and the file may not be written to roll it back.
QString hotJournalFailure(const QString &database, const StationStore::Options &options)
{
    // An empty or absent journal holds nothing to roll back. A writable opening rolls the journal
    // back itself, so only a read-only opening with a non-empty journal is refused.
    const QString journal = database + QStringLiteral("-journal");
    if (!options.readOnly || !QFileInfo(journal).isFile() || QFileInfo(journal).size() == 0)
        return QString();
    return QStringLiteral("%1: a write to it was interrupted and must be rolled back first (its journal %2 "
                          "holds the old data), which needs write permission on the file and its folder: "
                          "give it, then run this command again (the rollback is automatic)")
        .arg(database, journal);
}

// The message comes from the store's own open error, worded for the operator.
QString openFailure(const StationStore &store)
{
    // Names the file or the server (never a password) and the reason.
    return store.operatorText(store.openError());
}

int runImport(const QString &path, const QString &database, const StationImportOptions &options,
              QIODevice &out, QIODevice &err)
{
    // Both checks run before the database is opened, so a mistyped or wrong input path is refused
    // before any database file is made.
    const QFileInfo input(path);
    if (!input.exists())
        return usageError(err, QStringLiteral("%1: no such file").arg(path));
    if (input.isDir())
        return usageError(err, QStringLiteral("%1: is a directory, not a station file").arg(path));
    StationStore store;
    // A database that does not exist yet is made for the import and goes
    // again when nothing comes into it; a dry run checks against an empty
    // one in memory.
    const bool created = !StationLocation::isServerAddress(database) && !QFileInfo::exists(database);
    // A dry run against a file that does not exist checks against an empty in-memory database, so
    // no file appears on disk.
    if (!store.open(created && options.dryRun ? QStringLiteral(":memory:") : database))
        return dataError(err, openFailure(store));
    // Ctrl+C also ends a long statement or a wait for the program's lock.
    if (!StationLocation::isServerAddress(database))
        stopWhenRequested(store.database(), [] { return g_signal != 0; }, StationStore::Options().busyTimeoutMs);
    StationImporter importer(store);
    const StationImportReport report = importer.importFile(path, options);
    // The file is removed only if this run made it. For example, a new file whose import fails, or
    // whose rows are all skipped as duplicates (added 0), is deleted together with its -journal,
    // -wal and -shm.
    const bool removed = created && !options.dryRun && (!report.ok || report.added == 0);
    if (removed) {
        // Closed first so that no connection still holds the files being removed.
        store.close();
        for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"),
                                      QStringLiteral("-shm")})
            QFile::remove(database + suffix);
    }
    // A failure while a signal is noted is reported as the interruption, not as a data error.
    if (report.interrupted || (!report.ok && g_signal != 0)) {
        store.close();
        writeText(err, QStringLiteral("%1: interrupted by %2: the import was rolled back, nothing was written to %3%4\n")
                           .arg(kToolName, QLatin1String(g_signal == SIGTERM ? "SIGTERM" : "SIGINT"), database,
                                removed ? QStringLiteral(" (the file made for it was removed)") : QString()));
        // SIGINT (2) exits with 130 and SIGTERM (15) with 143. An importer that reports an
        // interruption with no signal noted falls back to SIGINT.
        return 128 + (g_signal != 0 ? int(g_signal) : SIGINT);
    }
    if (!report.ok)
        return dataError(err, report.error + QStringLiteral("\nNothing was written to ")
                                  + database + u'.');
    writeText(out, QStringLiteral("%1 -> %2\n").arg(path, database) + report.summary());
    // The signal came after the commit, so the data is complete, but the exit status still reports
    // the signal.
    if (g_signal != 0) {
        writeText(err, QStringLiteral("%1: interrupted by %2 after the import was committed: it is complete\n")
                           .arg(kToolName, QLatin1String(g_signal == SIGTERM ? "SIGTERM" : "SIGINT")));
        return 128 + int(g_signal);
    }
    return ToolSuccess;
}

int runExport(const QString &path, const QString &database, bool eibi, QIODevice &out,
              QIODevice &err)
{
    StationStore store;
    // The same reader path as runNow: open writable where possible, or explain a journal that
    // cannot be rolled back.
    const StationStore::Options options = readerOptions(database);
    if (const QString failure = hotJournalFailure(database, options); !failure.isEmpty())
        return dataError(err, failure);
    if (!store.open(database, options))
        return dataError(err, openFailure(store));
    StationExporter exporter(store);
    // Both exporters return the number of rows written, or a negative number with error set on
    // failure.
    auto exportTo = [&](QIODevice &device, QString *error) {
        return eibi ? exportEibiSchedule(store, device, error) : exporter.exportTo(device, error);
    };
    QString error;
    // Standard output carries only the data, so no summary line is printed in this case.
    if (path.isEmpty() || path == QLatin1String("-")) {
        if (exportTo(out, &error) < 0)
            return dataError(err, error);
        return ToolSuccess;
    }
    // The file appears whole or not at all; a file it replaces stays as it
    // was when anything fails (a full disk, say).
    WholeFileWriter file(path);
    if (!file.open(QIODevice::WriteOnly))
        return dataError(err, QStringLiteral("%1: %2").arg(path, file.errorString()));
    const qint64 rows = exportTo(file, &error);
    if (rows < 0)
        return dataError(err, QStringLiteral("%1: %2").arg(path, error));
    // Until commit the target file is untouched, so a failure before this point leaves an existing
    // file as it was.
    if (!file.commit())
        return dataError(err, QStringLiteral("%1: %2").arg(path, file.errorString()));
    // For example, "120 stations written from velm.mdb to out.csv".
    writeText(out, (eibi ? QStringLiteral("%1 schedule lines written from %2 to %3\n")
                         : QStringLiteral("%1 stations written from %2 to %3\n"))
                       .arg(rows).arg(database, path));
    return ToolSuccess;
}

// The schedule lines on the air at a moment as CSV (RFC 4180, UTF-8).
int runNow(const QDateTime &at, std::optional<double> frequency, const QString &database,
           QIODevice &out, QIODevice &err)
{
    StationStore store;
    const StationStore::Options options = readerOptions(database);
    if (const QString failure = hotJournalFailure(database, options); !failure.isEmpty())
        return dataError(err, failure);
    if (!store.open(database, options))
        return dataError(err, openFailure(store));
    QSqlError error;
    // Stations within OnAirToleranceKhz of the frequency; no frequency means all lines on the air
    // at that moment.
    const QList<ScheduleLine> lines = onAirLines(store, at, frequency, OnAirToleranceKhz, &error);
    if (error.isValid())
        return dataError(err, store.operatorText(error));
    // Out of season the list is empty, and says why.
    const QString note = scheduleSeasonNote(store, at, &error);
    if (error.isValid())
        return dataError(err, store.operatorText(error));
    // CRLF line ends as RFC 4180 asks. The header's nine columns follow the order of the fields
    // added below.
    QString text = QStringLiteral("frequency,name,country,language,target,time,days,uncertain,remarks\r\n");
    for (const ScheduleLine &line : lines) {
        // The frequency text is written unquoted; the text fields go through csv::quoteField, and
        // uncertain becomes "?" or empty.
        QStringList fields{scheduleFrequencyText(line.frequency)};
        for (const QString &value : {line.name, line.country, line.language, line.target, line.time, line.days})
            fields << csv::quoteField(value, false);
        fields << (line.uncertain ? QStringLiteral("?") : QString());
        fields << csv::quoteField(line.remarks, false);
        text += fields.join(u',') + QStringLiteral("\r\n");
    }
    writeText(out, text);
    if (!note.isEmpty())
        writeText(err, QStringLiteral("%1: %2\n").arg(kToolName, note));
    return ToolSuccess;
}

} // namespace

void installInterruptHandlers()
{
    // Zero-initialised, with an empty mask, so no other signal is blocked while the handler runs.
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // Reads and waits go on: the import stops at its next row.
    action.sa_flags = SA_RESTART;
    // Only these two signals are caught; any other keeps its default action.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// This depends on the current profile, so it must be read after profile::setCurrent, as
// runStationsTool does.
QString defaultStationDatabase()
{
    // The program's own choice: the key STATIONS of VELM.INI when it names
    // a database, its VELM.MDB otherwise.
    return StationLocation::programDatabase(velmFilePath(VelmFile::Settings),
                                            velmFilePath(VelmFile::Stations));
}

int runStationsTool(const QStringList &arguments, QIODevice &out, QIODevice &err,
                    bool progressToErr)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stations in and out of the MAREND station database (VELM.MDB, table RECEIVE).\n\n"
        "  import FILE   add the stations of a CSV file, an EiBi schedule or an old\n"
        "                Access/Jet VELM.MDB (all or nothing)\n"
        "  export [FILE] write every station as CSV (UTF-8) to FILE, or to standard\n"
        "                output when FILE is - or missing; with --format eibi the\n"
        "                broadcast schedule as an EiBi file (Windows-1252)\n"
        "  now           list the schedule lines on the air (UTC) as CSV\n"
        "  log           the reception log as ADIF, ADX or CSV (log --help)"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    // The default depends on the profile, known only once parsed.
    const QString defaultMarker = QStringLiteral("@DEFAULT_DATABASE@");
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("The station database (default: %1).").arg(defaultMarker),
                                QStringLiteral("PATH"));
    const QCommandLineOption profileOption(
        {QStringLiteral("p"), QStringLiteral("profile")},
        QStringLiteral("Use the key STATIONS of the program's profile NAME (marend --profile "
                       "NAME) for the default database."),
        QStringLiteral("NAME"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("import: read and check everything, write nothing."));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("import: the file's format, auto (by content, the "
                                                   "default), csv, eibi or mdb. export: csv (the "
                                                   "default) or eibi."),
                                    QStringLiteral("auto|csv|eibi|mdb"), QStringLiteral("auto"));
    const QCommandLineOption at(QStringLiteral("at"),
                                QStringLiteral("now: the moment in UTC (default: now)."),
                                QStringLiteral("YYYY-MM-DD HH:MM"));
    const QCommandLineOption freq(QStringLiteral("freq"),
                                  QStringLiteral("now: only stations within 0.5 kHz of this frequency."),
                                  QStringLiteral("KHZ"));
    const QCommandLineOption newNumbers(QStringLiteral("new-numbers"),
                                        QStringLiteral("import: let the database number the rows "
                                                       "instead of keeping the file's Number."));
    const QCommandLineOption season(QStringLiteral("season"),
                                    QStringLiteral("import: the season of an EiBi schedule whose file name "
                                                   "does not name it (A24: summer 2024, B24: winter 2024/25)."),
                                    QStringLiteral("A24|B24"));
    const QCommandLineOption allowDuplicates(
        QStringLiteral("allow-duplicates"),
        QStringLiteral("import: add CSV rows whose frequency and name are already stored (by default "
                       "they are skipped and counted)."));
    parser.addOptions({help, version, db, profileOption, dryRun, format, newNumbers, season, allowDuplicates,
                       at, freq});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("import, export or now"),
                                 QStringLiteral("import FILE | export [FILE|-] | now"));

    // parse, unlike process, neither prints nor exits, so --help, --version and errors are handled
    // here and end up in out or err.
    if (!parser.parse(arguments))
        return usageError(err, parser.errorText());
    // Applied before --help, so the help names the profile's default database. A refused name ends
    // the run before anything else.
    if (parser.isSet(profileOption)) {
        const QString name = parser.value(profileOption);
        const QString refusal = profile::nameRefusal(name);
        if (!refusal.isEmpty())
            return usageError(err, refusal);
        profile::setCurrent(name);
    }
    if (parser.isSet(help)) {
        writeText(out, parser.helpText().replace(defaultMarker, defaultStationDatabase()));
        return ToolSuccess;
    }
    if (parser.isSet(version)) {
        writeText(out, QStringLiteral("%1 %2\n").arg(kToolName, QStringLiteral(MAREND_VERSION)));
        return ToolSuccess;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(err, QStringLiteral("no command given (import, export or now)"));
    const QString command = positional.first();
    // --db wins over the default. An explicit empty --db is refused below.
    const QString database = parser.isSet(db) ? parser.value(db) : defaultStationDatabase();
    if (database.isEmpty())
        return usageError(err, QStringLiteral("--db needs a path"));

    // Returns a usage error for the first set option among those given, or an empty optional when
    // none of them is set.
    const auto refuse = [&](std::initializer_list<const QCommandLineOption *> options, const QString &owner) {
        for (const QCommandLineOption *option : options) {
            if (parser.isSet(*option)) {
                return std::optional<int>(usageError(
                    err, QStringLiteral("--%1 is an option of %2").arg(option->names().constFirst(), owner)));
            }
        }
        return std::optional<int>();
    };
    if (command == QLatin1String("import")) {
        if (const std::optional<int> refused = refuse({&at, &freq}, QStringLiteral("now")))
            return *refused;
        if (positional.size() != 2)
            return usageError(err, QStringLiteral("import takes exactly one FILE"));
        StationImportOptions options;
        // An unknown format name gives nullopt. The option's default value is auto.
        const std::optional<StationFileFormat> chosen = stationFileFormat(parser.value(format));
        if (!chosen)
            return usageError(err, QStringLiteral("unknown format '%1' (auto, csv, eibi or mdb)")
                                       .arg(parser.value(format)));
        options.format = *chosen;
        options.dryRun = parser.isSet(dryRun);
        options.newNumbers = parser.isSet(newNumbers);
        options.allowDuplicates = parser.isSet(allowDuplicates);
        if (parser.isSet(season)) {
            const onair::Season named = onair::seasonNamed(parser.value(season));
            if (!named.isValid())
                return usageError(err, QStringLiteral("--season wants A or B and two digits of the year (A24), not '%1'")
                                           .arg(parser.value(season)));
            options.season = named.name;
        }
        // The importer polls this to stop at its next row.
        options.interrupted = [] { return g_signal != 0; };
        bool progressShown = false;
        if (progressToErr) {
            // Each progress line starts with a carriage return so it overwrites the last one.
            // progressShown makes sure a final newline follows it.
            options.progress = [&](const QString &text) {
                writeText(err, QStringLiteral("\r%1: %2 ").arg(kToolName, text));
                progressShown = true;
            };
        }
        const int status = runImport(positional.at(1), database, options, out, err);
        if (progressShown)
            writeText(err, QStringLiteral("\n"));
        return status;
    }
    if (command == QLatin1String("export")) {
        if (positional.size() > 2)
            return usageError(err, QStringLiteral("export takes at most one FILE"));
        for (const QCommandLineOption *importOnly : {&dryRun, &newNumbers, &season, &allowDuplicates}) {
            if (parser.isSet(*importOnly))
                return usageError(err, QStringLiteral("--%1 is an import option")
                                           .arg(importOnly->names().constFirst()));
        }
        if (const std::optional<int> refused = refuse({&at, &freq}, QStringLiteral("now")))
            return *refused;
        // Without --format, export uses csv rather than the option's default auto. An explicit
        // --format auto is refused. The value is lowercased, so EIBI is accepted.
        const QString exportFormat = parser.isSet(format) ? parser.value(format).toLower() : QStringLiteral("csv");
        if (exportFormat != QLatin1String("csv") && exportFormat != QLatin1String("eibi"))
            return usageError(err, QStringLiteral("export writes csv or eibi, not '%1'").arg(parser.value(format)));
        return runExport(positional.size() == 2 ? positional.at(1) : QString(), database,
                         exportFormat == QLatin1String("eibi"), out, err);
    }
    if (command == QLatin1String("now")) {
        if (positional.size() != 1)
            return usageError(err, QStringLiteral("now takes no FILE"));
        // Here --format is refused as well, since now reads no file.
        for (const QCommandLineOption *importOnly : {&dryRun, &format, &newNumbers, &season, &allowDuplicates}) {
            if (parser.isSet(*importOnly))
                return usageError(err, QStringLiteral("--%1 is not an option of now")
                                           .arg(importOnly->names().constFirst()));
        }
        QDateTime moment = QDateTime::currentDateTimeUtc();
        if (parser.isSet(at)) {
            // Read as UTC from the start: the local zone may lack that hour.
            const QStringList parts = parser.value(at).simplified().split(u' ');
            const QDate day = QDate::fromString(parts.value(0), QStringLiteral("yyyy-MM-dd"));
            const QTime time = QTime::fromString(parts.value(1), QStringLiteral("HH:mm"));
            // Built before the check, but only used when both parts are valid.
            moment = QDateTime(day, time, QTimeZone::utc());
            if (parts.size() != 2 || !day.isValid() || !time.isValid())
                return usageError(err, QStringLiteral("--at wants a UTC time as \"YYYY-MM-DD HH:MM\", not '%1'")
                                           .arg(parser.value(at)));
        }
        std::optional<double> frequency;
        if (parser.isSet(freq)) {
            // Read the way imported frequencies are read; anything that does not parse as kHz is
            // refused.
            frequency = importedFrequency(parser.value(freq));
            if (!frequency)
                return usageError(err, QStringLiteral("--freq wants a frequency in kHz, not '%1'")
                                           .arg(parser.value(freq)));
        }
        return runNow(moment, frequency, database, out, err);
    }
    // Any other first positional argument, such as log, ends here as an unknown command.
    return usageError(err, QStringLiteral("unknown command '%1' (import, export or now)").arg(command));
}
