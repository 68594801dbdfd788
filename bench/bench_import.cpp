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
//
// Then a large CSV (1,255,865 generated stations by default, about 60 MB;
// "bench_import ROWS" for another count), side by side, with the time and
// the peak memory (maximum resident set) of each process:
//  - marend-stations import into a fresh VELM.MDB as the program makes it
//    (frequency, country and mode indexes, the trigram index of NAME with
//    its triggers);
//  - the sqlite3 tool's .import of the same file into a staging table and
//    INSERT ... SELECT into RECEIVE of the same schema (which keeps every
//    index in step row by row);
//  - for reference, the same into a bare RECEIVE without any index.
// Goals: the tool within 3x of sqlite3 into the same schema, and under
// 150 MB whatever the file's size.

#include "stations/stationimport.h"
#include "stations/stationstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int Lines = 13000;
constexpr int Rounds = 7;
constexpr qint64 LargeRows = 1255865;
constexpr int LargeRounds = 3;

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

qint64 rowsIn(const QString &path);

// A process run to its end, with its wall time and its peak memory.
struct Measured
{
    bool ok = false;
    double milliseconds = 0;
    double peakMegabytes = 0;
};

// "bench_import --measure INPUT PROGRAM ARGUMENTS...": runs the program with
// standard input from INPUT and its output thrown away, and prints its wall
// time in ms and its peak resident memory in kB (wait4() of that one
// child). A freshly started process of its own, because a spawned child's
// peak counts the memory of the process it was spawned from, which for the
// benchmark itself is tens of megabytes.
int measureMain(char **argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, argv[2], O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[3], &actions, nullptr, argv + 3, environ) != 0)
        return 1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return 1;
    std::printf("%f %ld\n", double(timer.nsecsElapsed()) / 1e6, usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

Measured measureProcess(const QString &program, const QStringList &arguments, const QString &input = {})
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
                  QStringList{QStringLiteral("--measure"), input.isEmpty() ? QStringLiteral("/dev/null") : input,
                              program} + arguments);
    Measured measured;
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return measured;
    const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 2)
        return measured;
    measured.milliseconds = figures.at(0).toDouble();
    measured.peakMegabytes = figures.at(1).toDouble() / 1024.0;   // kilobytes on Linux
    measured.ok = process.exitCode() == 0;
    return measured;
}

// Station rows as a spreadsheet exports them, written as they are made.
bool writeLargeCsv(const QString &path, qint64 rows)
{
    const char *names[] = {"Radio Nacional", "Deutsche Welle", "Rádio Clube do Pará", "Voice of Nigeria",
                           "China R Int.", "Küstenfunk Norddeich", "R Habana Cuba", "Wetterdienst, Hamburg"};
    const char *countries[] = {"Germany", "Brasil", "Österreich", "CUB", "CHN", "NIG"};
    const char *modes[] = {"AM", "USB", "LSB", "CW", "FAX"};
    std::mt19937 random(7712);
    std::uniform_int_distribution<int> khz(10, 29999);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block = "NAME,FREQUENCY,COUNTRY,MODE,DATE\n";
    for (qint64 row = 0; row < rows; ++row) {
        const QByteArray name = names[random() % std::size(names)] + QByteArray(" ")
            + QByteArray::number(row % 9973);
        block += (name.contains(',') ? '"' + name + '"' : name) + ','
            + QByteArray::number(khz(random)) + '.' + QByteArray::number(int(random() % 10)) + ',' + countries[random() % std::size(countries)]
            + ',' + modes[random() % std::size(modes)] + ",2024-03-"
            + QByteArray::number(10 + row % 19) + '\n';
        if (block.size() > (1 << 20) || row + 1 == rows) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return file.flush();
}

bool writeText(const QString &path, const QString &text)
{
    return writeFile(path, text.toUtf8());
}

// The large CSV: the tool against sqlite3 into the same schema and into a
// bare table, time and peak memory, medians of interleaved rounds.
bool largeCsv(const QString &sqlite3, const QTemporaryDir &dir, qint64 rows)
{
    const QString csvPath = dir.filePath(QStringLiteral("large.csv"));
    if (!writeLargeCsv(csvPath, rows)) {
        std::fprintf(stderr, "bench_import: cannot write the large CSV\n");
        return false;
    }
    const QString toolDb = dir.filePath(QStringLiteral("large-tool.mdb"));
    const QString sqliteDb = dir.filePath(QStringLiteral("large-sqlite.mdb"));
    const QString bareDb = dir.filePath(QStringLiteral("large-bare.mdb"));
    const QString script = dir.filePath(QStringLiteral("large.sql"));
    const QString bareSchema = dir.filePath(QStringLiteral("bare.sql"));
    const bool written = writeText(script, QStringLiteral(
        ".import --csv '%1' staging\n"
        "INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE, DATE) "
        "SELECT NAME, FREQUENCY, COUNTRY, MODE, DATE FROM staging;\n"
        "DROP TABLE staging;\n").arg(csvPath))
        && writeText(bareSchema, QStringLiteral(
        "CREATE TABLE RECEIVE (Number INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, FREQUENCY REAL, "
        "COUNTRY TEXT, MODE TEXT, BANDWITH TEXT, BFO TEXT, AGC TEXT, RF_GAIN TEXT, SQUELCH TEXT, "
        "NOISE_BLANKER TEXT, DATE TEXT);\n"));
    if (!written)
        return false;

    std::vector<double> toolMs, sqliteMs, bareMs, toolMb, sqliteMb, bareMb;
    bool ok = true;
    auto record = [&](const Measured &m, std::vector<double> &ms, std::vector<double> &mb) {
        ok = m.ok && ok;
        ms.push_back(m.milliseconds);
        mb.push_back(m.peakMegabytes);
    };
    for (int round = 0; round < LargeRounds; ++round) {
        const std::function<void()> runs[3] = {
            [&] {
                ok = createDatabase(toolDb) && ok;
                record(measureProcess(QStringLiteral(MAREND_STATIONS_TOOL),
                                      {QStringLiteral("import"), csvPath, QStringLiteral("--db"), toolDb}),
                       toolMs, toolMb);
            },
            [&] {
                ok = createDatabase(sqliteDb) && ok;
                record(measureProcess(sqlite3, {sqliteDb}, script), sqliteMs, sqliteMb);
            },
            [&] {
                QFile::remove(bareDb);
                ok = measureProcess(sqlite3, {bareDb}, bareSchema).ok && ok;
                record(measureProcess(sqlite3, {bareDb}, script), bareMs, bareMb);
            },
        };
        for (int i = 0; i < 3; ++i)
            runs[(round + i) % 3]();
    }
    const qint64 toolRows = rowsIn(toolDb), sqliteRows = rowsIn(sqliteDb);
    if (!ok || toolRows != rows || sqliteRows != rows) {
        std::fprintf(stderr, "bench_import: a large run failed (rows: tool %lld, sqlite3 %lld of %lld)\n",
                     qlonglong(toolRows), qlonglong(sqliteRows), qlonglong(rows));
        return false;
    }
    const double t = median(toolMs), s = median(sqliteMs), b = median(bareMs);
    const double tMb = *std::max_element(toolMb.begin(), toolMb.end());
    std::printf("bench_import: CSV of %lld stations (%.1f MB); medians of %d interleaved rounds, "
                "peak memory the largest of them\n",
                qlonglong(rows), double(QFileInfo(csvPath).size()) / 1e6, LargeRounds);
    std::printf("    marend-stations import (process)            %9.1f ms %7.1f MB\n", t, tMb);
    std::printf("    sqlite3 .import, same schema (process)      %9.1f ms %7.1f MB\n", s,
                *std::max_element(sqliteMb.begin(), sqliteMb.end()));
    std::printf("    sqlite3 .import, bare table (process)       %9.1f ms %7.1f MB\n", b,
                *std::max_element(bareMb.begin(), bareMb.end()));
    std::printf("    ratio tool / sqlite3 same schema            %9.2f\n", t / s);
    std::printf("    ratio tool / sqlite3 bare table             %9.2f\n", t / b);
    std::printf("    goal: within 3x of sqlite3 into the same schema and under 150 MB: %s\n",
                t / s <= 3.0 && tMb < 150.0 ? "met" : "not met");
    return true;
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
    if (argc > 3 && std::strcmp(argv[1], "--measure") == 0)
        return measureMain(argv);
    QCoreApplication app(argc, argv);
    const qint64 largeRows = argc > 1 ? QByteArray(argv[1]).toLongLong() : LargeRows;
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
    std::fflush(stdout);
    return largeRows > 0 && !largeCsv(sqlite3, dir, largeRows) ? 1 : 0;
}
