// bench_onair: what is on the air, on a season's schedule (13,000 lines,
// 5,400 stations) and on 1,000,000 lines, on SQLite and on a PostgreSQL
// server of its own, measured side by side in one run:
//  - "now": every line on the air at a moment (marend-stations now);
//  - the tuned-frequency lookup of the main window's line (within 0.5 kHz);
//  - the first page of the search "Jetzt auf Sendung" as the search window
//    reads it (128 rows; the count follows afterwards);
//  - the same answers computed by a plain scan: every row of SCHEDULE with
//    its station read and each line's rule tested in the program.
// Medians over moments spread across a week. Goals: season "now" under
// 2 ms on SQLite, the tuned lookup under 2 ms at 1,000,000 lines on both
// engines, every first page under 50 ms on PostgreSQL. The tuned lookup is
// also measured right after "now": the allocator merges what that freed,
// and a server's caches hold the whole table's read.

#include "app/allocator.h"
#include "stations/onair.h"
#include "stations/schedule.h"
#include "stations/searchstatement.h"
#include "stations/stationresultmodel.h"
#include "stations/stationstore.h"

#include "pgserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int Moments = 15;

struct Station
{
    double frequency;
    QString name;
};

struct Line
{
    int station;
    QString time, days, validFrom, validTo;
};

struct Schedule
{
    std::vector<Station> stations;
    std::vector<Line> lines;
};

// A schedule shaped like the published one: mostly hour-long lines on the
// full hour, some all day, most daily, the other days forms and valid dates
// now and then.
Schedule makeSchedule(int lineCount)
{
    std::mt19937 random(7712);
    Schedule s;
    const int stationCount = std::max(1, int(qint64(lineCount) * 5400 / 13000));
    std::uniform_int_distribution<int> khz(150, 26100);
    for (int i = 0; i < stationCount; ++i) {
        const int f = khz(random);
        s.stations.push_back({f % 7 == 0 ? f + 0.5 : double(f), QStringLiteral("Station %1").arg(i)});
    }
    const char *days[] = {"", "", "", "", "", "", "", "Mo-Fr", "Sa", "SaSu", "135", "1.Sa", "irr", "25Dec", "We-Mo"};
    std::uniform_int_distribution<int> station(0, stationCount - 1);
    for (int i = 0; i < lineCount; ++i) {
        Line line;
        line.station = i < stationCount ? i : station(random);
        const int start = int(random() % 24) * 60 + (random() % 10 == 0 ? int(random() % 4) * 15 : 0);
        const int length = random() % 20 == 0 ? 1440 : 30 + int(random() % 6) * 30;
        const int stop = length == 1440 ? 1440 : (start + length) % 1440;
        const int from = length == 1440 ? 0 : start;
        line.time = QStringLiteral("%1%2-%3%4")
                        .arg(from / 60, 2, 10, QLatin1Char('0')).arg(from % 60, 2, 10, QLatin1Char('0'))
                        .arg(stop / 60, 2, 10, QLatin1Char('0')).arg(stop % 60, 2, 10, QLatin1Char('0'));
        line.days = QString::fromLatin1(days[random() % std::size(days)]);
        if (random() % 5 == 0) {
            line.validFrom = QStringLiteral("2710");
            line.validTo = QStringLiteral("2903");
        }
        s.lines.push_back(line);
    }
    return s;
}

// Bound multi-row inserts in one transaction, the same on both engines.
bool fill(StationStore &store, const Schedule &s)
{
    QSqlDatabase db = store.database();
    if (!db.transaction())
        return false;
    // A server answers each statement over the socket: many rows go in one.
    // SQLite runs a one-row statement fastest, prepared once.
    const qsizetype batch = store.dialect().engine == StationDialect::PostgreSQL ? 400 : 1;
    auto insertRows = [&](const QString &head, int columns, qsizetype count,
                          const std::function<QVariantList(qsizetype)> &row) {
        const QString one = u'(' + QStringList(columns, QStringLiteral("?")).join(u',') + u')';
        QSqlQuery query(db);
        qsizetype prepared = 0;
        for (qsizetype begin = 0; begin < count; begin += batch) {
            const qsizetype n = std::min(batch, count - begin);
            if (n != prepared && !query.prepare(head + QStringList(n, one).join(u','))) {
                std::fprintf(stderr, "bench_onair: %s\n", qPrintable(query.lastError().text()));
                return false;
            }
            prepared = n;
            int i = 0;
            for (qsizetype r = begin; r < begin + n; ++r) {
                for (const QVariant &value : row(r))
                    query.bindValue(i++, value);
            }
            if (!query.exec()) {
                std::fprintf(stderr, "bench_onair: %s\n", qPrintable(query.lastError().text()));
                return false;
            }
        }
        return true;
    };
    const bool ok =
        insertRows(QStringLiteral("INSERT INTO RECEIVE (Number, NAME, FREQUENCY, COUNTRY, MODE) VALUES "), 5,
                   qsizetype(s.stations.size()),
                   [&](qsizetype r) -> QVariantList {
                       return {qint64(r + 1), s.stations[r].name, s.stations[r].frequency, QStringLiteral("D"),
                               QStringLiteral("AM")};
                   })
        && insertRows(QStringLiteral("INSERT INTO SCHEDULE (Number, DAYS, LANGUAGE, TARGET, VALID_FROM, VALID_TO, "
                                     "SOURCE, UNCERTAIN, ")
                          + onair::derivedColumns().join(u',') + QStringLiteral(") VALUES "),
                      8 + int(onair::derivedColumns().size()), qsizetype(s.lines.size()), [&](qsizetype r) -> QVariantList {
                          const Line &l = s.lines[r];
                          const onair::Rule rule = onair::compile(l.time, l.days, l.validFrom, l.validTo);
                          QVariantList values{qint64(l.station + 1), l.days, QStringLiteral("E"), QStringLiteral("Eu"),
                                              l.validFrom, l.validTo, QStringLiteral("bench"),
                                              rule.days.uncertain ? 1 : 0};
                          return values + onair::derivedValues(rule);
                      });
    if (!ok || !db.commit()) {
        db.rollback();
        return false;
    }
    QSqlQuery analyze(db);
    analyze.exec(QStringLiteral("ANALYZE"));
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The plain scan: every line with its station, each rule tested here.
qsizetype plainScan(const StationStore &store, const QDateTime &at, std::optional<double> frequency)
{
    QSqlQuery query(store.database());
    query.setForwardOnly(true);
    query.exec(QStringLiteral("SELECT R.FREQUENCY, R.NAME, S.START_TIME, S.STOP_TIME, S.DAYS, S.VALID_FROM, "
                              "S.VALID_TO FROM SCHEDULE S JOIN RECEIVE R ON R.Number = S.Number"));
    qsizetype found = 0;
    while (query.next()) {
        const double f = query.value(0).toDouble();
        if (frequency && std::abs(f - *frequency) > OnAirToleranceKhz)
            continue;
        const QString time = scheduleTimeText(query.value(2), query.value(3));
        if (onair::compile(time, query.value(4).toString(), query.value(5).toString(), query.value(6).toString())
                .isOnAir(at))
            ++found;
    }
    return found;
}

struct Result
{
    double now = 0, tuned = 0, tunedAfterNow = 0, page = 0, scanNow = 0, scanTuned = 0;
    bool agree = true;
};

Result measure(const StationStore &store, const Schedule &s, bool withScan)
{
    std::vector<double> now, tuned, tunedAfterNow, page, scanNow, scanTuned;
    std::mt19937 random(20);
    const QDateTime monday(QDate(2025, 1, 13), QTime(0, 7), Qt::UTC);
    auto ms = [](const std::function<void()> &work) {
        QElapsedTimer timer;
        timer.start();
        work();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    Result result;
    for (int m = 0; m < Moments; ++m) {
        const QDateTime at = monday.addSecs(qint64(m) * 7 * 24 * 3600 / Moments);
        const double frequency = s.stations[random() % s.stations.size()].frequency;
        qsizetype all = 0, near = 0;
        tuned.push_back(ms([&] { near = onAirLines(store, at, frequency, OnAirToleranceKhz, nullptr).size(); }));
        now.push_back(ms([&] { all = onAirLines(store, at, std::nullopt, OnAirToleranceKhz, nullptr).size(); }));
        tunedAfterNow.push_back(ms([&] { onAirLines(store, at, frequency, OnAirToleranceKhz, nullptr); }));
        page.push_back(ms([&] {
            SearchCriteria criteria;
            criteria.frq1 = QStringLiteral("0");
            criteria.frq2 = QStringLiteral("0");
            criteria.onAirNow = true;
            criteria.onAirAt = at;
            StationResultModel grid(store);
            grid.setSearch(criteria, std::nullopt, nullptr);
            volatile int sink = 0;
            for (int row = 0; row < grid.rowCount(); ++row)
                sink = sink + int(grid.value(row, 0).toLongLong());
        }));
        if (withScan) {
            qsizetype scannedAll = 0, scannedNear = 0;
            scanNow.push_back(ms([&] { scannedAll = plainScan(store, at, std::nullopt); }));
            scanTuned.push_back(ms([&] { scannedNear = plainScan(store, at, frequency); }));
            result.agree = result.agree && scannedAll == all && scannedNear == near;
        }
    }
    result.now = median(now);
    result.tuned = median(tuned);
    result.tunedAfterNow = median(tunedAfterNow);
    result.page = median(page);
    result.scanNow = median(scanNow);
    result.scanTuned = median(scanTuned);
    return result;
}

void report(const char *engine, int lines, const Result &r, bool withScan)
{
    std::printf("  %s, %d lines:\n", engine, lines);
    std::printf("    now, every line on the air          %9.2f ms", r.now);
    if (withScan)
        std::printf("   plain scan %9.2f ms  (%.1fx)", r.scanNow, r.scanNow / r.now);
    std::printf("\n    tuned frequency (0.5 kHz)           %9.2f ms", r.tuned);
    if (withScan)
        std::printf("   plain scan %9.2f ms  (%.1fx)", r.scanTuned, r.scanTuned / r.tuned);
    std::printf("\n    tuned, right after \"now\"              %9.2f ms", r.tunedAfterNow);
    std::printf("\n    search \"Jetzt auf Sendung\", %d rows %9.2f ms\n", StationResultModel::PageRows, r.page);
    if (withScan && !r.agree)
        std::printf("    THE PLAIN SCAN FOUND OTHER LINES\n");
}

} // namespace

int main(int argc, char **argv)
{
    // As the program and its tools do.
    allocator::mergeFreedBlocksAtOnce();
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    // The databases can be kept to look at them afterwards.
    if (qEnvironmentVariableIsSet("MAREND_BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("bench_onair: databases kept in %s\n", qPrintable(dir.path()));
    }
    std::printf("bench_onair: medians over %d moments of a week\n", Moments);
    // "bench_onair [--no-server] [LINES...]": by default a season and a
    // million lines on both engines.
    QStringList arguments = app.arguments().mid(1);
    const bool noServer = arguments.removeAll(QStringLiteral("--no-server")) > 0;
    std::vector<int> sizes;
    for (const QString &argument : arguments)
        sizes.push_back(argument.toInt());
    if (sizes.empty())
        sizes = {13000, 1000000};

    PgServer server;
    const bool withServer = !noServer && server.start();
    if (!withServer && !noServer)
        std::printf("  no PostgreSQL server: %s\n", qPrintable(server.error()));

    bool ok = true;
    for (const int size : sizes) {
        const Schedule schedule = makeSchedule(size);
        const Schedule *s = &schedule;
        const int lines = int(s->lines.size());
        // The plain scan of a million lines takes seconds a moment; it is
        // measured on a season, where the comparison is made.
        const bool withScan = lines <= 20000;
        // Measured on a connection of its own, as the program opens a
        // station list that is already there.
        // MAREND_BENCH_REUSE names a folder kept by an earlier run: its
        // files are measured as they are (to profile the reads alone).
        const QString reuse = qEnvironmentVariable("MAREND_BENCH_REUSE");
        const QString file = reuse.isEmpty() ? dir.filePath(QStringLiteral("onair-%1.mdb").arg(lines))
                                             : reuse + QStringLiteral("/onair-%1.mdb").arg(lines);
        if (reuse.isEmpty()) {
            StationStore filler;
            ok = filler.open(file) && fill(filler, *s) && ok;
        }
        StationStore sqlite;
        ok = sqlite.open(file) && ok;
        report("SQLite", lines, measure(sqlite, *s, withScan), withScan);
        if (withServer) {
            const QString uri = server.uri(server.createDatabase());
            {
                StationStore filler;
                ok = filler.open(uri) && fill(filler, *s) && ok;
            }
            StationStore pg;
            ok = pg.open(uri) && ok;
            report("PostgreSQL", lines, measure(pg, *s, withScan), withScan);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "bench_onair: filling a database failed\n");
        return 1;
    }
    return 0;
}
