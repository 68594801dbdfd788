// bench_import: a season's broadcast schedule into the station database,
// measured side by side in one run.
//  - marend-stations import of a generated 13,000-line EiBi-shaped file
//    (Windows-1252, semicolons, every station on the air at several times)
//    into a fresh VELM.MDB, as a process from start to exit;
//  - the sqlite3 command-line tool loading the same lines (the file in
//    UTF-8, as sqlite3 does not convert code pages) with .import into a
//    staging table, folding them into RECEIVE of the same schema with one
//    INSERT ... SELECT ... GROUP BY and storing every line in SCHEDULE
//    with one INSERT ... SELECT ... JOIN, also as a process;
//  - the importer inside this process (no process start), for reference.
// Medians over interleaved rounds. Goal: under 1 s and within 3x of sqlite3.

#include "stations/stationimport.h"
#include "stations/stationstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int Lines = 13000;
constexpr int Rounds = 7;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// About 4,300 stations on three time slots each, with the accents and
// decimal frequencies of the real schedule.
QString schedule()
{
    const char *stations[] = {"R Exterior de España", "Rádio Nacional da Amazônia", "Radio Educación",
                              "R Habana Cuba", "China R Int.", "Voice of Nigeria", "R Côte d'Ivoire",
                              "Deutsche Welle", "R Romania Int.", "Shortwaveservice Kall"};
    const char *itu[] = {"E", "B", "MEX", "CUB", "CHN", "NIG", "CTI", "D", "ROU", "D"};
    std::mt19937 random(7712);
    std::uniform_int_distribution<int> khz(150, 26100);
    QString text = QStringLiteral(
        "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135;P:35;Start:60;Stop:60;\r\n");
    int line = 0;
    while (line < Lines) {
        const int s = int(random() % std::size(stations));
        const int frequency = khz(random);
        const QString f = frequency % 7 == 0 ? QStringLiteral("%1.5").arg(frequency) : QString::number(frequency);
        const QString name = QString::fromUtf8(stations[s]) + QStringLiteral(" %1").arg(line % 997);
        for (int slot = 0; slot < 3 && line < Lines; ++slot, ++line) {
            text += QStringLiteral("%1;%2%3-%4%5;;%6;%7;S;Eu;;1;;;\r\n")
                        .arg(f)
                        .arg(slot * 4, 2, 10, QLatin1Char('0')).arg(QStringLiteral("00"))
                        .arg(slot * 4 + 1, 2, 10, QLatin1Char('0')).arg(QStringLiteral("00"))
                        .arg(QString::fromLatin1(itu[s]), name);
        }
    }
    return text;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool createDatabase(const QString &path)
{
    QFile::remove(path);
    StationStore store;
    return store.open(path);
}

double millisecondsOf(const std::function<bool()> &work, bool *ok)
{
    QElapsedTimer timer;
    timer.start();
    *ok = work() && *ok;
    return double(timer.nsecsElapsed()) / 1e6;
}

bool runProcess(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

qint64 rowsIn(const QString &path)
{
    StationStore store;
    if (!store.open(path))
        return -1;
    return store.stationCount(nullptr).value_or(-1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "bench_import: the sqlite3 command-line tool is missing (Debian package sqlite3)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString text = schedule();
    const QString eibi = dir.filePath(QStringLiteral("sked.csv"));
    const QString eibiUtf8 = dir.filePath(QStringLiteral("sked-utf8.csv"));
    QByteArray cp1252;
    for (const QChar c : text)
        cp1252 += char(c.unicode() < 256 ? c.unicode() : '?');
    if (!writeFile(eibi, cp1252) || !writeFile(eibiUtf8, text.toUtf8())) {
        std::fprintf(stderr, "bench_import: cannot write the schedule\n");
        return 1;
    }
    const QString toolDb = dir.filePath(QStringLiteral("tool.mdb"));
    const QString sqliteDb = dir.filePath(QStringLiteral("sqlite.mdb"));
    const QString inProcessDb = dir.filePath(QStringLiteral("inprocess.mdb"));
    const QByteArray script = QStringLiteral(
        ".separator \";\"\n"
        ".import '%1' staging\n"
        "INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY) SELECT \"Station:201\", \"kHz:75\", \"ITU:49\" "
        "FROM staging WHERE \"kHz:75\"+0 BETWEEN 10 AND 30000 "
        "GROUP BY \"kHz:75\"+0, \"Station:201\" ORDER BY min(rowid);\n"
        "INSERT INTO SCHEDULE (Number, START_TIME, STOP_TIME, DAYS, LANGUAGE, TARGET, REMARKS, PERSISTENCE, "
        "VALID_FROM, VALID_TO, SOURCE) SELECT R.Number, substr(\"Time(UTC):93\", 1, 4)+0, "
        "substr(\"Time(UTC):93\", 6, 4)+0, \"Days:59\", \"Lng:49\", \"Target:62\", \"Remarks:135\", "
        "\"P:35\", \"Start:60\", \"Stop:60\", 'sked.csv' FROM staging JOIN RECEIVE R "
        "ON R.FREQUENCY = staging.\"kHz:75\"+0 AND R.NAME = staging.\"Station:201\" ORDER BY staging.rowid;\n"
        "DROP TABLE staging;\n").arg(eibiUtf8).toUtf8();

    std::vector<double> tool, bare, inProcess;
    bool ok = true;
    for (int round = 0; round < Rounds; ++round) {
        // Each goes first in turn, so none always runs on warm caches.
        const std::function<void()> runs[3] = {
            [&] {
                ok = createDatabase(toolDb) && ok;
                tool.push_back(millisecondsOf([&] {
                    return runProcess(QStringLiteral(MAREND_STATIONS_TOOL),
                                      {QStringLiteral("import"), eibi, QStringLiteral("--db"), toolDb});
                }, &ok));
            },
            [&] {
                ok = createDatabase(sqliteDb) && ok;
                bare.push_back(millisecondsOf([&] { return runProcess(sqlite3, {sqliteDb}, script); }, &ok));
            },
            [&] {
                ok = createDatabase(inProcessDb) && ok;
                StationStore store;
                ok = store.open(inProcessDb) && ok;
                inProcess.push_back(millisecondsOf([&] {
                    return StationImporter(store).importFile(eibi, {}).ok;
                }, &ok));
            },
        };
        for (int i = 0; i < 3; ++i)
            runs[(round + i) % 3]();
    }
    const qint64 toolRows = rowsIn(toolDb), sqliteRows = rowsIn(sqliteDb);
    if (!ok || toolRows != sqliteRows || toolRows <= 0) {
        std::fprintf(stderr, "bench_import: a run failed (rows: tool %lld, sqlite3 %lld)\n",
                     qlonglong(toolRows), qlonglong(sqliteRows));
        return 1;
    }
    const double t = median(tool), s = median(bare), p = median(inProcess);
    std::printf("bench_import: %d EiBi lines -> %lld stations; medians of %d interleaved rounds\n", Lines,
                qlonglong(toolRows), Rounds);
    std::printf("    marend-stations import (process)   %8.1f ms\n", t);
    std::printf("    sqlite3 .import + fold (process)   %8.1f ms\n", s);
    std::printf("    importer in this process           %8.1f ms\n", p);
    std::printf("    ratio tool / sqlite3               %8.2f\n", t / s);
    std::printf("    goal: under 1000 ms and within 3x of sqlite3: %s\n",
                t < 1000.0 && t / s <= 3.0 ? "met" : "not met");
    return 0;
}
