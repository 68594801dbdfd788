/*
 * Implements the tool's log command line. isLogCommand() finds the command word among the
 * arguments, skipping options and the values they take. runLogTool() parses the options, checks
 * that they fit the chosen subcommand, opens the station database through a StationStore and hands
 * the work to exportLog() or importLog(). Every failure returns through usageError() or
 * dataError(), which print the tool's name and the message on err and give the exit status.
 * Success reports go to out.
 */
#include "logbook/logtool.h"

#include "app/profile.h"
#include "app/wholefile.h"
#include "logbook/logexchange.h"
#include "stations/stationlocation.h"
#include "stations/stationstool.h"
#include "stations/stationstore.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace logbook {

namespace {

const QString kToolName = QStringLiteral("marend-stations");

void writeText(QIODevice &device, const QString &text) { device.write(text.toUtf8()); }

int usageError(QIODevice &err, const QString &message)
{
    // For a message m, the text reads "marend-stations: m" and then a line pointing at the log
    // help. Usage errors differ from data errors only by this hint and the exit status.
    writeText(err, QStringLiteral("%1: %2\nTry '%1 log --help'.\n").arg(kToolName, message));
    return ToolUsageError;
}

int dataError(QIODevice &err, const QString &message)
{
    writeText(err, QStringLiteral("%1: %2\n").arg(kToolName, message));
    return ToolDataError;
}

// The options that take a value, on every command of the tool.
bool takesValue(const QString &argument)
{
    // The list must hold every option that takes a value. Otherwise isLogCommand() would take a
    // value, such as the path after --db, for the command word.
    static const QStringList names{"--db", "-p", "--profile", "--format", "--at", "--freq", "--from", "--to"};
    return names.contains(argument);
}

} // namespace

bool isLogCommand(const QStringList &arguments)
{
    // Starts at 1 to skip the program name. The first argument that is neither an option nor an
    // option's value decides.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // After "--" every argument is positional, so only the very next one can be the command.
        if (a == QLatin1String("--"))
            return arguments.value(i + 1) == QLatin1String("log");
        // An option written as "--db=PATH" carries its value and is not in the list, so only the
        // separate form skips the next argument.
        if (a.startsWith(u'-')) {
            if (takesValue(a))
                ++i;
            continue;
        }
        return a == QLatin1String("log");
    }
    return false;
}

int runLogTool(const QStringList &arguments, QIODevice &out, QIODevice &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The reception log (table LOG of the station database) in and out.\n\n"
        "  log export    write the log, oldest first, as ADIF (.adi), ADX or CSV to\n"
        "                FILE, or to standard output when FILE is - or missing\n"
        "  log import    add the entries of an ADI, ADX or CSV file (format from its\n"
        "                contents; all or nothing; receptions already logged are left out)"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("The station database."),
                                QStringLiteral("PATH"));
    const QCommandLineOption profileOption({QStringLiteral("p"), QStringLiteral("profile")},
                                           QStringLiteral("Use the database of the program's profile NAME."),
                                           QStringLiteral("NAME"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("export: adif, adx or csv."), QStringLiteral("adif|adx|csv"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("export: entries from this UTC day on."),
                                  QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("export: entries up to this UTC day."),
                                QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("import: read and check everything, write nothing."));
    parser.addOptions({help, db, profileOption, format, from, to, dryRun});
    parser.addPositionalArgument(QStringLiteral("log"), QStringLiteral("export [FILE|-] | import FILE"));
    if (!parser.parse(arguments))
        return usageError(err, parser.errorText());
    // The profile name is checked and made current before --help is handled, so a refused name is
    // an error even with --help. It is also set before defaultStationDatabase() is called below.
    if (parser.isSet(profileOption)) {
        const QString refusal = profile::nameRefusal(parser.value(profileOption));
        if (!refusal.isEmpty())
            return usageError(err, refusal);
        profile::setCurrent(parser.value(profileOption));
    }
    if (parser.isSet(help)) {
        writeText(out, parser.helpText());
        return ToolSuccess;
    }
    QStringList positional = parser.positionalArguments();
    // Assumes the command word "log" is present, as isLogCommand() ensures; removeFirst() on an
    // empty list is not allowed.
    positional.removeFirst();   // "log"
    if (positional.isEmpty())
        return usageError(err, QStringLiteral("log needs a command (export or import)"));
    const QString command = positional.takeFirst();
    // An empty --db value, or an empty default, is a usage error.
    const QString database = parser.isSet(db) ? parser.value(db) : defaultStationDatabase();
    if (database.isEmpty())
        return usageError(err, QStringLiteral("--db needs a path"));

    if (command == QLatin1String("export")) {
        if (parser.isSet(dryRun))
            return usageError(err, QStringLiteral("--dry-run is an import option"));
        if (positional.size() > 1)
            return usageError(err, QStringLiteral("log export takes at most one FILE"));
        if (!parser.isSet(format))
            return usageError(err, QStringLiteral("log export needs --format adif, adx or csv"));
        const std::optional<LogFormat> chosen = logFormat(parser.value(format));
        if (!chosen)
            return usageError(err, QStringLiteral("unknown format '%1' (adif, adx or csv)").arg(parser.value(format)));
        LogFilter filter;
        // One loop reads both days. Each pair links an option to the filter field it fills, so a
        // bad value names its option: "--to yesterday" fails with "--to wants a UTC day".
        for (const auto &[option, day] : {std::pair{&from, &filter.from}, std::pair{&to, &filter.to}}) {
            if (!parser.isSet(*option))
                continue;
            *day = QDate::fromString(parser.value(*option), Qt::ISODate);
            if (!day->isValid())
                return usageError(err, QStringLiteral("--%1 wants a UTC day as YYYY-MM-DD, not '%2'")
                                           .arg(option->names().constFirst(), parser.value(*option)));
        }
        StationStore store;
        StationStore::Options options;
        // Only an existing local file is opened read-only. A server address, or a path that is not
        // there yet, is opened for writing.
        options.readOnly = !StationLocation::isServerAddress(database) && QFileInfo::exists(database);
        if (!store.open(database, options))
            return dataError(err, store.operatorText(store.openError()));
        LogStore log(store);
        QSqlError error;
        // A read-only file made before the log has no LOG table. hasLog() then returns false with
        // no error, and that case gets its own message.
        if (!log.hasLog(&error)) {
            if (error.isValid())
                return dataError(err, store.operatorText(error));
            return dataError(err, QStringLiteral("%1 has no reception log yet").arg(store.path()));
        }
        const QString path = positional.value(0);
        QString failure;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (path.isEmpty() || path == QLatin1String("-")) {
            // exportLog() returns the number of entries written, or a negative number on failure
            // with the reason in failure.
            if (exportLog(log, filter, *chosen, now, out, &failure) < 0)
                return dataError(err, failure);
            return ToolSuccess;
        }
        // A named file goes through WholeFileWriter. The count is reported only after commit()
        // succeeds. Written to standard output, the export itself is the only output.
        WholeFileWriter file(path);
        if (!file.open(QIODevice::WriteOnly))
            return dataError(err, QStringLiteral("%1: %2").arg(path, file.errorString()));
        const qint64 entries = exportLog(log, filter, *chosen, now, file, &failure);
        if (entries < 0)
            return dataError(err, QStringLiteral("%1: %2").arg(path, failure));
        if (!file.commit())
            return dataError(err, QStringLiteral("%1: %2").arg(path, file.errorString()));
        writeText(out, QStringLiteral("%1 entries written from %2 to %3\n").arg(entries).arg(store.path(), path));
        return ToolSuccess;
    }
    if (command == QLatin1String("import")) {
        // Export-only options are refused, not ignored, so a mistaken command line stops before
        // any import.
        for (const QCommandLineOption *exportOnly : {&format, &from, &to}) {
            if (parser.isSet(*exportOnly))
                return usageError(err, QStringLiteral("--%1 is an export option").arg(exportOnly->names().constFirst()));
        }
        if (positional.size() != 1)
            return usageError(err, QStringLiteral("log import takes exactly one FILE"));
        const QString path = positional.first();
        const QFileInfo input(path);
        // The file is checked before the database is opened, so a missing path or a folder is a
        // usage error with its own message.
        if (!input.exists())
            return usageError(err, QStringLiteral("%1: no such file").arg(path));
        if (input.isDir())
            return usageError(err, QStringLiteral("%1: is a directory, not a log file").arg(path));
        StationStore store;
        // Opened with default options, unlike export's read-only choice for existing files;
        // --dry-run is passed to importLog() instead.
        if (!store.open(database))
            return dataError(err, store.operatorText(store.openError()));
        LogStore log(store);
        const LogImportReport report = importLog(log, path, parser.isSet(dryRun));
        // On failure the message states that nothing was written to the database.
        if (!report.ok)
            return dataError(err, report.error + QStringLiteral("\nNothing was written to ") + store.path() + u'.');
        writeText(out, QStringLiteral("%1 -> %2\n").arg(path, store.path()) + report.summary());
        return ToolSuccess;
    }
    // Any other word after "log" ends here as a usage error.
    return usageError(err, QStringLiteral("unknown log command '%1' (export or import)").arg(command));
}

} // namespace logbook
