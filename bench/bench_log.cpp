// bench_log [entries]: the reception log on 1,000,000 entries (or the count
// given), on an SQLite file and on a PostgreSQL server of the benchmark's
// own (locale C, Unix socket), side by side in one run:
//  (1) saving one entry (the "Log entry" dialog's save, committed) on the
//      full log against the same save on an empty log, the file opened as
//      the program opens it (write-ahead logging);  goal < 5 ms;
//  (2) the first screen of the log window: its first page (128 rows,
//      newest first);  goal < 20 ms; and, apart, the counts below the grid
//      in the window's slices (all of them, and the longest, which is what
//      the window waits at most) against one statement counting them all;
//  (3) marend-stations log export of the whole log as ADI, time and peak
//      memory of the process;  goals < 10 s and < 64 MB;
//  (4) marend-stations log import of 100,000 entries (CSV) into an empty
//      log (each entry checked against the log for the same reception)
//      against the sqlite3 tool's .import of the same file into a table of
//      the same columns and indexes;  goal within 3x.
// Medians over interleaved rounds; everything lives in a temporary directory.

#include "logbook/logcounter.h"
#include "logbook/logschema.h"
#include "logbook/logstore.h"
#include "stations/stationstore.h"

#include "pgserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Generated entries: a minute apart, 20,000 frequencies, 5,000 stations.
bool fill(StationStore &store, qint64 entries)
{
    const bool lite = store.dialect().engine == StationDialect::SQLite;
    const QString sql = lite
        ? QStringLiteral("INSERT INTO LOG (START_UTC, FREQUENCY, MODE, STATION, COUNTRY, SOURCE, FOLDED) "
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                         "SELECT strftime('%Y-%m-%dT%H:%M:%SZ', 1500000000 + i * 60, 'unixepoch'), "
                         "5900 + (i % 20000) * 0.5, 'AM', 'Station ' || (i % 5000), 'Country ' || (i % 200), "
                         "'typed', 'station ' || (i % 5000) || char(10) FROM n")
        : QStringLiteral("INSERT INTO LOG (START_UTC, FREQUENCY, MODE, STATION, COUNTRY, SOURCE, FOLDED) "
                         "SELECT to_char(to_timestamp(1500000000 + i * 60) AT TIME ZONE 'UTC', "
                         "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), 5900 + (i % 20000) * 0.5, 'AM', 'Station ' || (i % 5000), "
                         "'Country ' || (i % 200), 'typed', 'station ' || (i % 5000) || chr(10) "
                         "FROM generate_series(1, %1) i");
    QSqlQuery query(store.database());
    const bool ok = query.exec(sql.arg(entries));
    if (!ok)
        std::fprintf(stderr, "fill: %s\n", qPrintable(query.lastError().text()));
    if (!lite)
        query.exec(QStringLiteral("ANALYZE LOG"));
    return ok;
}

LogEntry sample(int i)
{
    LogEntry e;
    e.start = QDateTime(QDate(2026, 12, 13), QTime(12, 0), QTimeZone::utc()).addSecs(i);
    e.frequencyKhz = 9420 + i % 10;
    e.mode = QStringLiteral("AM");
    e.station = QStringLiteral("ERT Voice of Greece");
    e.sinpo = QStringLiteral("45444");
    e.source = QStringLiteral("schedule");
    return e;
}

double saveMs(LogStore &log, int round)
{
    QSqlError error;
    QElapsedTimer t;
    t.start();
    const bool ok = log.add(sample(round), &error).has_value();
    const double ms = t.nsecsElapsed() / 1e6;
    return ok ? ms : -1;
}

struct Child
{
    double ms = -1;
    double cpuS = 0;     // user and system time
    double peakMb = 0;
};

double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Child runChild(const QString &program, const QStringList &arguments)
{
    QProcess p;
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    Child c;
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return c;
    }
    c.ms = t.nsecsElapsed() / 1e6;
    c.cpuS = childrenCpuSeconds() - cpuBefore;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    c.peakMb = usage.ru_maxrss / 1024.0;   // the largest child so far
    return c;
}

void engineFigures(const char *engine, StationStore &full, StationStore &empty)
{
    LogStore fullLog(full);
    LogStore emptyLog(empty);
    std::vector<double> onFull, onEmpty, page, counts, sliced, longest;
    for (int round = 0; round < 100; ++round) {
        onFull.push_back(saveMs(fullLog, round));
        onEmpty.push_back(saveMs(emptyLog, round));
    }
    QSqlError error;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer t;
        t.start();
        const QList<LogEntry> rows = fullLog.page({}, std::nullopt, 128, &error);
        page.push_back(rows.size() == 128 ? t.nsecsElapsed() / 1e6 : -1);
        if (round >= 3)
            continue;
        t.restart();
        fullLog.counts({}, &error);
        counts.push_back(t.nsecsElapsed() / 1e6);
        // The window's way (LogCounter): slices, the event loop turning
        // between them; the longest slice is what the window waits at most.
        QElapsedTimer all;
        all.start();
        double slowest = 0;
        std::optional<LogKey> after;
        LogTally tally;
        for (;;) {
            t.restart();
            std::optional<LogKey> end;
            if (!fullLog.sliceEnd(after, LogCounter::SliceRows, &end, &error)
                || !fullLog.tally({}, after, end, &tally, &error))
                break;
            slowest = std::max(slowest, t.nsecsElapsed() / 1e6);
            if (!end)
                break;
            after = end;
        }
        sliced.push_back(all.nsecsElapsed() / 1e6);
        longest.push_back(slowest);
    }
    std::printf("%-10s save: %.2f ms on the full log, %.2f ms on an empty one (ratio %.2f; goal < 5 ms)\n", engine,
                median(onFull), median(onEmpty), median(onFull) / std::max(0.001, median(onEmpty)));
    std::printf("%-10s first screen: page of 128 newest %.2f ms (goal < 20 ms)\n", engine, median(page));
    std::printf("%-10s counts: in slices of %d entries %.0f ms, the longest slice %.1f ms (the window waits at "
                "most that); in one statement %.0f ms\n",
                engine, LogCounter::SliceRows, median(sliced), median(longest), median(counts));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const qint64 entries = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    QTemporaryDir dir;
    const QString tool = QStringLiteral(MAREND_STATIONS_TOOL);
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    std::printf("bench_log: %lld entries\n", static_cast<long long>(entries));

    const QString fullFile = dir.filePath(QStringLiteral("full.mdb"));
    {
        StationStore full;
        StationStore empty;
        // As the program opens its own (write-ahead logging).
        if (!full.open(fullFile, StationStore::programOptions())
            || !empty.open(dir.filePath(QStringLiteral("empty.mdb")), StationStore::programOptions())
            || !fill(full, entries))
            return 1;
        engineFigures("SQLite", full, empty);
    }

    // (3) Before any other child: the peak is the export's own.
    const Child exported = runChild(tool, {QStringLiteral("log"), QStringLiteral("export"), QStringLiteral("--format"),
                                           QStringLiteral("adif"), QStringLiteral("--db"), fullFile,
                                           dir.filePath(QStringLiteral("log.adi"))});
    std::printf("SQLite     export of %lld entries as ADI: %.2f s (CPU %.2f s), peak %.1f MB (goals < 10 s, < 64 MB)\n",
                static_cast<long long>(entries), exported.ms / 1000, exported.cpuS, exported.peakMb);

    // (4) 100,000 entries as CSV, in by the tool and by sqlite3.
    const QString csvDb = dir.filePath(QStringLiteral("csv.mdb"));
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    {
        StationStore small;
        if (!small.open(csvDb) || !fill(small, 100000))
            return 1;
    }
    runChild(tool, {QStringLiteral("log"), QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
                    QStringLiteral("--db"), csvDb, csv});
    std::vector<double> toolMs, sqliteMs;
    for (int round = 0; round < 3; ++round) {
        const QString into = dir.filePath(QStringLiteral("into%1.mdb").arg(round));
        const QString bare = dir.filePath(QStringLiteral("bare%1.db").arg(round));
        toolMs.push_back(runChild(tool, {QStringLiteral("log"), QStringLiteral("import"), csv, QStringLiteral("--db"), into}).ms);
        if (!sqlite3.isEmpty()) {
            runChild(sqlite3, {bare, QStringLiteral(
                "CREATE TABLE LOG (Number INTEGER PRIMARY KEY AUTOINCREMENT, START_UTC TEXT NOT NULL, END_UTC TEXT, "
                "FREQUENCY REAL, MODE TEXT, STATION TEXT, COUNTRY TEXT, LANGUAGE TEXT, TARGET TEXT, SITE TEXT, "
                "SINPO TEXT, SIGNAL TEXT, REMARKS TEXT, PROFILE TEXT, RECEIVER TEXT, STATION_NUMBER INTEGER, "
                "SOURCE TEXT, NO_SCHEDULE INTEGER NOT NULL DEFAULT 0, QSL_SENT TEXT, QSL_RCVD TEXT); "
                "CREATE INDEX LOG_START ON LOG (START_UTC, Number); CREATE INDEX LOG_FREQUENCY ON LOG (FREQUENCY); "
                "CREATE INDEX LOG_PROFILE ON LOG (PROFILE, START_UTC, Number); "
                "CREATE VIEW V AS SELECT START_UTC, END_UTC, FREQUENCY, MODE, STATION, COUNTRY, LANGUAGE, TARGET, SITE, "
                "SINPO, SIGNAL, REMARKS, PROFILE, RECEIVER, STATION_NUMBER, SOURCE, NO_SCHEDULE, QSL_SENT, QSL_RCVD FROM LOG; "
                "CREATE TRIGGER VI INSTEAD OF INSERT ON V BEGIN INSERT INTO LOG (START_UTC, END_UTC, FREQUENCY, MODE, "
                "STATION, COUNTRY, LANGUAGE, TARGET, SITE, SINPO, SIGNAL, REMARKS, PROFILE, RECEIVER, STATION_NUMBER, "
                "SOURCE, NO_SCHEDULE, QSL_SENT, QSL_RCVD) VALUES (new.START_UTC, new.END_UTC, new.FREQUENCY, new.MODE, "
                "new.STATION, new.COUNTRY, new.LANGUAGE, new.TARGET, new.SITE, new.SINPO, new.SIGNAL, new.REMARKS, "
                "new.PROFILE, new.RECEIVER, new.STATION_NUMBER, new.SOURCE, new.NO_SCHEDULE, new.QSL_SENT, "
                "new.QSL_RCVD); END;")});
            sqliteMs.push_back(runChild(sqlite3, {bare, QStringLiteral(".import --csv --skip 1 '%1' V").arg(csv)}).ms);
        }
    }
    std::printf("SQLite     import of 100000 entries: tool %.0f ms, sqlite3 .import %.0f ms (ratio %.2f; goal within 3x)\n",
                median(toolMs), median(sqliteMs), median(toolMs) / std::max(0.001, median(sqliteMs)));

    PgServer server;
    if (!server.start()) {
        std::printf("PostgreSQL: no server (%s)\n", qPrintable(server.error()));
        return 0;
    }
    {
        StationStore full;
        StationStore empty;
        if (!full.open(server.uri(server.createDatabase())) || !empty.open(server.uri(server.createDatabase()))
            || !fill(full, entries))
            return 1;
        engineFigures("PostgreSQL", full, empty);
    }
    server.stop();
    return 0;
}
