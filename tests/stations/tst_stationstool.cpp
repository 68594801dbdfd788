/*
 * Runs the built station tool as a child process on database files in a fresh temporary directory,
 * then checks its exit status, its stdout and stderr text, and the rows it leaves. run() starts
 * the tool, waits up to 30 s and gathers the status and both streams into a Run. Most tests chain
 * several runs, such as import then export, now or a second import, and compare the result with a
 * fixture file or with rows read through SqlFile. The locking tests open their own SqlFile
 * connections to the same file and hold transactions while the tool runs. They then look for the
 * "-journal" file and check the exit code and messages the tool gives.
 */
#include "sqlfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <signal.h>

namespace {

// Joins the compile-time fixture directory and name by string-literal concatenation, so
// MAREND_TEST_FIXTURES must expand to a literal; "eibi-sample.csv" becomes
// ".../stations/eibi-sample.csv".
QString fixture(const QString &name)
{
    return QStringLiteral(MAREND_TEST_FIXTURES "/stations/") + name;
}

// Result of one run of the tool; out and err are decoded as UTF-8.
struct Run
{
    // Stays -1 when the tool did not finish within the 30 s wait, and out and err then stay empty,
    // so any expected status of 0, 1 or 2 fails.
    int status = -1;
    QString out;
    QString err;
};

} // namespace

// The built marend-stations as a user runs it: its command line, exit
// statuses, messages and summary, on real database files.
class TestStationsTool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandLine_data();
    void commandLine();
    void defaultDatabaseIsTheProgramsOwn();
    void profileChoosesItsStationsKey();
    void exportAndImportBack();
    void waitsWhileTheDatabaseIsBusy();
    void nowListsTheLinesOnTheAir_data();
    void nowListsTheLinesOnTheAir();
    void eibiExportImportsBack();
    void eibiLinesComeBackAsTheyWere();
    void scheduleOutOfSeason();
    void csvImportedTwice();
    void interruptedImportRollsBack_data();
    void interruptedImportRollsBack();
    void readersRollBackAnInterruptedWrite();

private:
    // Starts an import of new stations into db while reader holds a read
    // transaction on it, which keeps the import from committing for up to
    // its busy timeout; returns once the import's journal is there.
    bool startHeldImport(QProcess &process, SqlFile &reader, const QString &db);
    Run run(const QStringList &arguments);
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Recreated by init() before every test function and every data row, so each run starts with
    // no VELM.MDB and no journal.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStationsTool::init()
{
    // Qt Test calls init() before each test function and before each row of a data-driven one.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestStationsTool::cleanup()
{
    // Destroying the QTemporaryDir removes the directory together with every database, journal and
    // CSV file the tool wrote into it.
    m_dir.reset();
}

// Runs the tool synchronously with the given arguments; the program path comes from the
// MAREND_STATIONS_TOOL build macro.
Run TestStationsTool::run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(MAREND_STATIONS_TOOL), arguments);
    Run result;
    // waitForFinished returns false on a timeout or a failed start; the Run then keeps status -1.
    if (!process.waitForFinished(30000))
        return result;
    result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// In these rows status 2 marks a wrong command line or FILE argument and status 1 a file the tool
// could not read as stations, while out and err are substrings looked for in the streams.
void TestStationsTool::commandLine_data()
{
    // "DB" stands for a fresh database path, "DIR/" for the test's directory.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("stations");            // rows in DB afterwards; -1: DB not created

    const QString eibi = fixture(QStringLiteral("eibi-sample.csv"));
    // An empty out string is contained in any output, so rows with "" do not check stdout, while
    // an empty err requires stderr to be empty (see commandLine()).
    QTest::newRow("version") << QStringList{"--version"} << 0 << "marend-stations 7.7.12" << "" << -1;
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--new-numbers" << "" << -1;
    QTest::newRow("no_command") << QStringList{} << 2 << "" << "no command given" << -1;
    QTest::newRow("unknown_command") << QStringList{"merge", "--db", "DB"} << 2 << "" << "unknown command 'merge'" << -1;
    QTest::newRow("unknown_option") << QStringList{"import", eibi, "--fast"} << 2 << "" << "Unknown option 'fast'" << -1;
    QTest::newRow("import_without_file") << QStringList{"import", "--db", "DB"} << 2 << "" << "exactly one FILE" << -1;
    QTest::newRow("unknown_format") << QStringList{"import", eibi, "--db", "DB", "--format", "xls"} << 2 << ""
                                    << "unknown format 'xls'" << -1;
    QTest::newRow("dry_run_on_export") << QStringList{"export", "--db", "DB", "--dry-run"} << 2 << ""
                                       << "--dry-run is an import option" << -1;
    QTest::newRow("missing_file") << QStringList{"import", "DIR/none.csv", "--db", "DB"} << 2
                                  << "" << "none.csv: no such file" << -1;
    QTest::newRow("directory") << QStringList{"import", "DIR/", "--db", "DB"} << 2
                               << "" << "is a directory" << -1;
    // eibi-sample.csv gives 11 stations; the same count turns up in waitsWhileTheDatabaseIsBusy.
    QTest::newRow("import_eibi") << QStringList{"import", eibi, "--db", "DB"} << 0
                                 << "11 stations added\n3 lines folded" << "" << 11;
    QTest::newRow("dry_run_creates_nothing") << QStringList{"import", eibi, "--db", "DB", "--dry-run"} << 0
                                             << "11 stations would be added" << "" << -1;
    // An import that writes nothing leaves no new database behind.
    QTest::newRow("eibi_read_as_csv") << QStringList{"import", eibi, "--db", "DB", "--format", "csv"} << 1 << ""
                                      << "the header has no column NAME" << -1;
    QTest::newRow("malformed") << QStringList{"import", fixture(QStringLiteral("malformed-frequency.csv")), "--db", "DB"}
                               << 1 << "" << "malformed-frequency.csv:5: column FREQUENCY: \"six thousand\"" << -1;
    QTest::newRow("nul_in_name") << QStringList{"import", fixture(QStringLiteral("malformed-control.csv")), "--db", "DB"}
                                 << 1 << "" << "malformed-control.csv:3: column NAME: \"Radio\\x00B\" holds the control character U+0000" << -1;
    QTest::newRow("not_text") << QStringList{"import", fixture(QStringLiteral("not-text.csv.gz")), "--db", "DB"}
                              << 1 << "" << "not a station file: neither text (CSV, an EiBi schedule) nor an Access/Jet database"
                              << -1;
    QTest::newRow("csv_as_mdb") << QStringList{"import", eibi, "--db", "DB", "--format", "mdb"} << 1 << ""
                                << "Nothing was written" << -1;
    // header.csv is written by commandLine() for every row, holding only a header, so the import
    // succeeds with 0 stations and no database file is made.
    QTest::newRow("header_only") << QStringList{"import", "DIR/header.csv", "--db", "DB"} << 0
                                 << "0 stations added" << "" << -1;
    QTest::newRow("now_bad_time") << QStringList{"now", "--db", "DB", "--at", "2024-11-06 7:30"} << 2 << ""
                                  << "--at wants a UTC time as \"YYYY-MM-DD HH:MM\"" << -1;
    QTest::newRow("now_bad_date") << QStringList{"now", "--db", "DB", "--at", "2024-02-30 07:30"} << 2 << ""
                                  << "--at wants a UTC time" << -1;
    QTest::newRow("now_bad_frequency") << QStringList{"now", "--db", "DB", "--freq", "6MHz"} << 2 << ""
                                       << "--freq wants a frequency in kHz, not '6MHz'" << -1;
    QTest::newRow("now_with_file") << QStringList{"now", "DIR/x.csv", "--db", "DB"} << 2 << "" << "now takes no FILE" << -1;
    QTest::newRow("at_on_import") << QStringList{"import", eibi, "--db", "DB", "--at", "2024-11-06 07:30"} << 2 << ""
                                  << "--at is an option of now" << -1;
    QTest::newRow("export_as_mdb") << QStringList{"export", "--db", "DB", "--format", "mdb"} << 2 << ""
                                   << "export writes csv or eibi, not 'mdb'" << -1;
    // The only failing-free row that leaves a database behind without importing: now on a missing
    // path creates it with an empty RECEIVE, so the count is 0, not -1.
    QTest::newRow("now_on_empty_list") << QStringList{"now", "--db", "DB"} << 0
                                       << "frequency,name,country,language,target,time,days,uncertain,remarks\r\n" << "" << 0;
    QTest::newRow("season_unknown") << QStringList{"import", eibi, "--db", "DB", "--season", "C22"} << 2 << ""
                                    << "--season wants A or B and two digits of the year (A24), not 'C22'" << -1;
    QTest::newRow("season_on_now") << QStringList{"now", "--db", "DB", "--season", "A22"} << 2 << ""
                                   << "--season is not an option of now" << -1;
    QTest::newRow("allow_duplicates_on_export") << QStringList{"export", "--db", "DB", "--allow-duplicates"} << 2
                                                << "" << "--allow-duplicates is an import option" << -1;
    QTest::newRow("malformed_time") << QStringList{"import", fixture(QStringLiteral("malformed-time.csv")), "--db", "DB"}
                                    << 1 << ""
                                    << "malformed-time.csv:3: column 2 (Time(UTC)): \"25:00-99\" is not a time "
                                       "HHMM-HHMM within 0000-2400\nNothing was written to" << -1;
    // The Jet fixture is optional; without it the row is not added at all, so the number of rows
    // depends on the checkout.
    const QString jet = QStringLiteral(MAREND_SHARED_FIXTURES "/DateTestDatabase.mdb");
    if (QFile::exists(jet)) {
        QTest::newRow("jet_without_receive") << QStringList{"import", jet, "--db", "DB"} << 1 << ""
                                             << "the file has no table RECEIVE; its tables: DateTest" << -1;
    }
}

void TestStationsTool::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, stations);

    // Named like the default database, but always passed through --db.
    const QString db = path(QStringLiteral("VELM.MDB"));
    // Written for every row so that "DIR/header.csv" exists whichever row runs.
    QFile header(path(QStringLiteral("header.csv")));
    QVERIFY(header.open(QIODevice::WriteOnly));
    header.write("NAME,FREQUENCY\n");
    header.close();
    // Anchored at both ends and case-sensitive, so only an argument that is exactly "DB" is
    // replaced, never "--db".
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^DB$")), db);
    // Only a leading "DIR/" is replaced; "DIR/" alone becomes the directory itself with a trailing
    // slash, which the "directory" row needs.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^DIR/")), m_dir->path() + u'/');
    const Run r = run(arguments);
    QCOMPARE(r.status, status);
    QVERIFY2(r.out.contains(out), qPrintable(r.out));
    // An empty expected err demands a silent stderr; otherwise err must occur in it.
    QVERIFY2(err.isEmpty() ? r.err.isEmpty() : r.err.contains(err), qPrintable(r.err));
    // -1 means the tool must leave no database file behind, even when it fails partway.
    if (stations < 0) {
        QVERIFY(!QFile::exists(db));
    } else {
        SqlFile sql(db);
        QCOMPARE(sql.value(QStringLiteral("SELECT count(*) FROM RECEIVE")).toInt(), stations);
    }
}

// Without --db the tool works on VELM.MDB beside itself, where the program
// (built into the same directory) keeps it.
void TestStationsTool::defaultDatabaseIsTheProgramsOwn()
{
    const Run r = run({QStringLiteral("--help")});
    const QString expected = QFileInfo(QStringLiteral(MAREND_STATIONS_TOOL)).absolutePath()
        + QStringLiteral("/VELM.MDB");
    // simplified() turns the help text's line breaks and indentation into single spaces, so
    // "(default: PATH)" is found even if the help wraps before the path.
    QVERIFY2(r.out.simplified().contains(QStringLiteral("(default: %1)").arg(expected)), qPrintable(r.out));
    // The default only points at the program's own database if both build outputs land in one
    // directory, which this comparison checks.
    QCOMPARE(QFileInfo(QStringLiteral(MAREND_STATIONS_TOOL)).absolutePath(),
             QFileInfo(QStringLiteral(MAREND_PROGRAM)).absolutePath());
}

// --profile NAME reads the key STATIONS of that profile's VELM.INI; a
// profile without the key, and no profile, use the shared VELM.MDB.
void TestStationsTool::profileChoosesItsStationsKey()
{
    // Works on a copy in the temporary directory, so the profiles/ tree and VELM.MDB the copy
    // finds beside itself are the test's own.
    const QString tool = path(QStringLiteral("marend-stations"));
    QVERIFY(QFile::copy(QStringLiteral(MAREND_STATIONS_TOOL), tool));
    QVERIFY(QDir().mkpath(path(QStringLiteral("profiles/club"))));
    QFile ini(path(QStringLiteral("profiles/club/VELM.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[MAREND]\nSTATIONS=/srv/club/stations.db\n");
    ini.close();

    // Appends --help and returns the text between "(default: " and the next ')'; 10 is the length
    // of "(default: ". For example "(default: /srv/club/stations.db)" gives
    // "/srv/club/stations.db". With no such text it returns the whole output, so the comparison
    // prints it.
    const auto defaultOf = [&](const QStringList &arguments) {
        QProcess process;
        process.start(tool, arguments + QStringList{QStringLiteral("--help")});
        process.waitForFinished(30000);
        const QString out = QString::fromUtf8(process.readAllStandardOutput()).simplified();
        const qsizetype at = out.indexOf(QStringLiteral("(default: "));
        return at < 0 ? out : out.mid(at + 10).section(u')', 0, 0);
    };
    QCOMPARE(defaultOf({QStringLiteral("--profile"), QStringLiteral("club")}),
             QStringLiteral("/srv/club/stations.db"));
    // No profiles/home/VELM.INI exists, so this profile falls back to the VELM.MDB beside the
    // copied tool.
    QCOMPARE(defaultOf({QStringLiteral("-p"), QStringLiteral("home")}), path(QStringLiteral("VELM.MDB")));
    QCOMPARE(defaultOf({}), path(QStringLiteral("VELM.MDB")));

    QProcess refused;
    // The name is checked before export runs: the process exits with status 2 and the message.
    refused.start(tool, {QStringLiteral("--profile"), QStringLiteral("../club"), QStringLiteral("export")});
    QVERIFY(refused.waitForFinished(30000));
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(QString::fromUtf8(refused.readAllStandardError()).contains(QStringLiteral("invalid profile name '../club'")));
}

void TestStationsTool::exportAndImportBack()
{
    const QString first = path(QStringLiteral("first.mdb"));
    const QString second = path(QStringLiteral("second.mdb"));
    const QString csvFile = path(QStringLiteral("stations.csv"));
    // mdb-export-receive.csv holds the five stations that the export below reports.
    QCOMPARE(run({QStringLiteral("import"), fixture(QStringLiteral("mdb-export-receive.csv")),
                  QStringLiteral("--db"), first}).status, 0);

    const Run toFile = run({QStringLiteral("export"), csvFile, QStringLiteral("--db"), first});
    QCOMPARE(toFile.status, 0);
    QVERIFY2(toFile.out.contains(QStringLiteral("5 stations written")), qPrintable(toFile.out));
    // "-" as FILE writes to stdout; the bytes must equal the file written before.
    const Run toStdout = run({QStringLiteral("export"), QStringLiteral("-"), QStringLiteral("--db"), first});
    QCOMPARE(toStdout.status, 0);
    QCOMPARE(toStdout.out.toUtf8(), fileBytes(csvFile));

    const Run back = run({QStringLiteral("import"), csvFile, QStringLiteral("--db"), second});
    QCOMPARE(back.status, 0);
    QVERIFY(back.out.contains(QStringLiteral("record numbers (Number) kept")));
    SqlFile a(first), b(second);
    // The typeof columns make a value stored under another SQLite type differ even when its text
    // is the same.
    const QString all = QStringLiteral("SELECT *, typeof(FREQUENCY), typeof(DATE) FROM RECEIVE");
    QCOMPARE(b.rows(all), a.rows(all));

    // Into a table with rows the numbers would clash.
    const Run again = run({QStringLiteral("import"), csvFile, QStringLiteral("--db"), second});
    // Status 1 on a numbering clash, and the message points to --new-numbers.
    QCOMPARE(again.status, 1);
    QVERIFY2(again.err.contains(QStringLiteral("--new-numbers")), qPrintable(again.err));
    // The same stations again are already stored, unless allowed.
    const Run renumbered = run({QStringLiteral("import"), csvFile, QStringLiteral("--db"), second,
                                QStringLiteral("--new-numbers")});
    QCOMPARE(renumbered.status, 0);
    QVERIFY2(renumbered.out.contains(QStringLiteral("5 skipped: already stored")), qPrintable(renumbered.out));
    // All five stations were skipped, so the count is unchanged at 5.
    QCOMPARE(b.value(QStringLiteral("SELECT count(*) FROM RECEIVE")).toInt(), 5);
    QCOMPARE(run({QStringLiteral("import"), csvFile, QStringLiteral("--db"), second,
                  QStringLiteral("--new-numbers"), QStringLiteral("--allow-duplicates")}).status, 0);
    // --allow-duplicates adds the same five again: 5 + 5 = 10.
    QCOMPARE(b.value(QStringLiteral("SELECT count(*) FROM RECEIVE")).toInt(), 10);
}

// Another connection holds the write lock, as the program does while it
// saves a station: the import waits for it instead of failing.
void TestStationsTool::waitsWhileTheDatabaseIsBusy()
{
    const QString db = path(QStringLiteral("VELM.MDB"));
    // semicolon-bom.csv gives the 3 stations counted at the end.
    QCOMPARE(run({QStringLiteral("import"), fixture(QStringLiteral("semicolon-bom.csv")),
                  QStringLiteral("--db"), db}).status, 0);
    SqlFile holder(db);
    // In this file an invalid QVariant from exec() means the statement succeeded; BEGIN IMMEDIATE
    // takes the write lock at once.
    QVERIFY(!holder.exec(QStringLiteral("BEGIN IMMEDIATE")).isValid());
    // This row is the "+ 1" in the final count, and it only appears once the COMMIT below runs.
    QVERIFY(!holder.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES ('held', 100)")).isValid());

    QProcess process;
    process.start(QStringLiteral(MAREND_STATIONS_TOOL),
                  {QStringLiteral("import"), fixture(QStringLiteral("eibi-sample.csv")), QStringLiteral("--db"), db});
    // The timer must not start before the tool is running, or the lock could be released before
    // the tool even tries to write.
    QVERIFY(process.waitForStarted());
    // Let go after a while; without the wait the tool would have failed at
    // its first write ("database is locked").
    bool released = false;
    // The timer fires only while QTRY_COMPARE_WITH_TIMEOUT spins the event loop; released is true
    // only if the COMMIT succeeded.
    QTimer::singleShot(500, this, [&] { released = !holder.exec(QStringLiteral("COMMIT")).isValid(); });
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 30000);
    QVERIFY(released);
    // Any stderr output counts as a failure, including a retry message, not just a failing status.
    QVERIFY2(process.readAllStandardError().isEmpty(), "the tool reported an error");
    QCOMPARE(process.exitCode(), 0);
    // 3 stations from the first import, 1 held row and the 11 of eibi-sample.csv give 15.
    QCOMPARE(holder.value(QStringLiteral("SELECT count(*) FROM RECEIVE")).toInt(), 3 + 1 + 11);
}

void TestStationsTool::nowListsTheLinesOnTheAir_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("expected");
    // With no --freq, every line on the air at that time is listed, and it must match the fixture
    // byte for byte.
    QTest::newRow("all") << QStringList{"--at", "2024-11-06 07:30"}
                         << fileBytes(fixture(QStringLiteral("now-season-b.csv")));
    // The expected output is a CSV header with CRLF line ends, then one line per match.
    QTest::newRow("tuned") << QStringList{"--at", "2024-11-06 07:30", "--freq", "3955,4"}
                           << QByteArray("frequency,name,country,language,target,time,days,uncertain,remarks\r\n"
                                         "3955,Channel 292,G,E,Eu,0700-0800,irr,?,Rohrbach\r\n");
    // Saturday's line across midnight, on the air on Sunday morning.
    QTest::newRow("across_midnight") << QStringList{"--at", "2024-12-29 00:59", "--freq", "4010"}
                                     << QByteArray("frequency,name,country,language,target,time,days,uncertain,remarks\r\n"
                                                   "4010,Kyrgyz R,KGZ,K,CAs,2300-0100,Sa,,Bishkek\r\n");
}

void TestStationsTool::nowListsTheLinesOnTheAir()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, expected);
    const QString db = path(QStringLiteral("VELM.MDB"));
    // Each row imports into a fresh database, since init() runs again for each data row.
    QCOMPARE(run({QStringLiteral("import"), fixture(QStringLiteral("eibi-season-b.csv")), QStringLiteral("--db"), db})
                 .status, 0);
    const Run r = run(QStringList{QStringLiteral("now"), QStringLiteral("--db"), db} + options);
    QCOMPARE(r.status, 0);
    // Compared as UTF-8 bytes, so line ends and field order count.
    QCOMPARE(r.out.toUtf8(), expected);
}

// The EiBi form written and read back gives the same stations and lines.
void TestStationsTool::eibiExportImportsBack()
{
    const QString first = path(QStringLiteral("first.mdb"));
    const QString second = path(QStringLiteral("second.mdb"));
    // A subdirectory keeps the exported file apart from the databases while letting it have the
    // fixture's file name.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    // The same file name, as SOURCE is the file's name.
    const QString file = path(QStringLiteral("out/eibi-season-b.csv"));
    QCOMPARE(run({QStringLiteral("import"), fixture(QStringLiteral("eibi-season-b.csv")), QStringLiteral("--db"), first})
                 .status, 0);
    const Run exported = run({QStringLiteral("export"), file, QStringLiteral("--format"), QStringLiteral("eibi"),
                              QStringLiteral("--db"), first});
    QCOMPARE(exported.status, 0);
    // Counts schedule lines, not stations: 17 lines, while the import back adds 15 stations, so
    // some station carries more than one line.
    QVERIFY2(exported.out.contains(QStringLiteral("17 schedule lines written")), qPrintable(exported.out));
    const QByteArray bytes = fileBytes(file);
    // The export must begin with exactly this header line.
    QVERIFY(bytes.startsWith("kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;"));
    // Checked on the raw bytes, so both the text encoding and the CRLF ending have to match the
    // line.
    QVERIFY2(bytes.contains("11780;0000-2400;;B;R\xe1" "dio Nacional da Amaz\xf4" "nia;P;B;Bras\xed" "lia;1;;\r\n"),
             "Windows-1252 and CRLF");

    const Run back = run({QStringLiteral("import"), file, QStringLiteral("--db"), second});
    QCOMPARE(back.status, 0);
    QVERIFY2(back.out.contains(QStringLiteral("15 stations added")), qPrintable(back.out));
    SqlFile a(first), b(second);
    // Only these columns are compared, ordered by Number so that both lists line up row by row.
    const QString stations = QStringLiteral("SELECT Number, NAME, FREQUENCY, COUNTRY, MODE FROM RECEIVE ORDER BY Number");
    QCOMPARE(b.rows(stations), a.rows(stations));
    // Ordered by station and start time, since one station can have several lines.
    const QString schedule = QStringLiteral("SELECT * FROM SCHEDULE ORDER BY Number, START_TIME");
    QCOMPARE(b.rows(schedule), a.rows(schedule));
    // Both tables hold all 17 lines written.
    QCOMPARE(b.rows(schedule).size(), 17);
}

// Each line keeps its own ITU code and remarks: the file written back is
// the file read, byte for byte; now shows them.
void TestStationsTool::eibiLinesComeBackAsTheyWere()
{
    const QString db = path(QStringLiteral("VELM.MDB"));
    const QString season = fixture(QStringLiteral("sked-a22.csv"));
    const Run imported = run({QStringLiteral("import"), season, QStringLiteral("--db"), db});
    QCOMPARE(imported.status, 0);
    // The season and its dates come from the file name sked-a22.csv, as scheduleOutOfSeason shows
    // by renaming the file.
    QVERIFY2(imported.out.contains(QStringLiteral("season A22: 2022-03-27 to 2022-10-30")), qPrintable(imported.out));
    const Run exported = run({QStringLiteral("export"), QStringLiteral("-"), QStringLiteral("--format"),
                              QStringLiteral("eibi"), QStringLiteral("--db"), db});
    QCOMPARE(exported.status, 0);
    // toLatin1() turns each character of the decoded output back into one byte for the comparison
    // with the fixture file.
    QCOMPARE(exported.out.toLatin1(), fileBytes(season));

    // 18:10 on a June day falls in A22's 1800-1830 line on 1467 kHz.
    const Run now = run({QStringLiteral("now"), QStringLiteral("--db"), db, QStringLiteral("--at"),
                         QStringLiteral("2022-06-01 18:10"), QStringLiteral("--freq"), QStringLiteral("1467")});
    QCOMPARE(now.status, 0);
    QCOMPARE(now.out, QStringLiteral("frequency,name,country,language,target,time,days,uncertain,remarks\r\n"
                                     "1467,Trans World Radio,USA,E,Eu,1800-1830,,,Roumoules\r\n"));
    // The 13th is a day of the month, not Mo, We and Th.
    const Run wednesday = run({QStringLiteral("now"), QStringLiteral("--db"), db, QStringLiteral("--at"),
                               QStringLiteral("2022-04-20 14:30")});
    // No line is on the air then, so only the header is printed.
    QCOMPARE(wednesday.out, QStringLiteral("frequency,name,country,language,target,time,days,uncertain,remarks\r\n"));
}

// An old season says that it ended instead of listing its lines; a file
// named otherwise gets its season from --season.
void TestStationsTool::scheduleOutOfSeason()
{
    const QString db = path(QStringLiteral("VELM.MDB"));
    QCOMPARE(run({QStringLiteral("import"), fixture(QStringLiteral("sked-a22.csv")), QStringLiteral("--db"), db}).status, 0);
    // A date long after A22 ended: status stays 0, stdout gets only the header and stderr says
    // when the season ended.
    const Run ended = run({QStringLiteral("now"), QStringLiteral("--db"), db, QStringLiteral("--at"),
                           QStringLiteral("2026-12-13 15:10")});
    QCOMPARE(ended.status, 0);
    QCOMPARE(ended.out, QStringLiteral("frequency,name,country,language,target,time,days,uncertain,remarks\r\n"));
    QCOMPARE(ended.err, QStringLiteral("marend-stations: schedule A22 ended 2022-10-30\n"));

    // A file name without a season code, so the season must come from --season.
    const QString renamed = path(QStringLiteral("twr.csv"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("sked-a22.csv")), renamed));
    // The lowercase "b22" is accepted and reported as B22.
    const Run named = run({QStringLiteral("import"), renamed, QStringLiteral("--db"), db, QStringLiteral("--season"),
                           QStringLiteral("b22")});
    QCOMPARE(named.status, 0);
    QVERIFY2(named.out.contains(QStringLiteral("season B22: 2022-10-30 to 2023-03-26")), qPrintable(named.out));
    const Run inSeason = run({QStringLiteral("now"), QStringLiteral("--db"), db, QStringLiteral("--at"),
                              QStringLiteral("2022-12-13 15:10"), QStringLiteral("--freq"), QStringLiteral("1467")});
    // B22 covers 2022-12-13, so no "ended" message appears.
    QCOMPARE(inSeason.err, QString());
    QVERIFY2(inSeason.out.contains(QStringLiteral("1467,Trans World Radio,IND,Hin,SAs,1500-1530,,,/IND-Kerala")),
             qPrintable(inSeason.out));
    // Without --season the renamed file gets no season, and the tool says so.
    const Run unnamed = run({QStringLiteral("import"), renamed, QStringLiteral("--db"), db});
    QVERIFY2(unnamed.out.contains(QStringLiteral("no season")), qPrintable(unnamed.out));
}

// The same CSV list twice adds its stations once; --allow-duplicates adds
// them again.
void TestStationsTool::csvImportedTwice()
{
    const QString db = path(QStringLiteral("VELM.MDB"));
    const QString list = fixture(QStringLiteral("semicolon-bom.csv"));
    const Run first = run({QStringLiteral("import"), list, QStringLiteral("--db"), db});
    QCOMPARE(first.status, 0);
    // The trailing "\n" keeps "3 stations added" from matching a longer count such as "13 stations
    // added".
    QVERIFY2(first.out.contains(QStringLiteral("3 stations added\n")), qPrintable(first.out));
    QVERIFY2(first.out.contains(QStringLiteral("0 skipped: already stored")), qPrintable(first.out));
    SqlFile sql(db);
    // A snapshot of every column, so that the second import can be shown to change no row at all.
    const QList<QVariantList> stored = sql.rows(QStringLiteral("SELECT * FROM RECEIVE ORDER BY Number"));

    const Run second = run({QStringLiteral("import"), list, QStringLiteral("--db"), db});
    QCOMPARE(second.status, 0);
    QVERIFY2(second.out.contains(QStringLiteral("0 stations added\n")), qPrintable(second.out));
    QVERIFY2(second.out.contains(QStringLiteral("3 skipped: already stored (same frequency and name)")),
             qPrintable(second.out));
    // Duplicates are found by frequency and name, and skipping them leaves every stored row as it
    // was.
    QCOMPARE(sql.rows(QStringLiteral("SELECT * FROM RECEIVE ORDER BY Number")), stored);

    const Run allowed = run({QStringLiteral("import"), list, QStringLiteral("--db"), db,
                             QStringLiteral("--allow-duplicates")});
    QCOMPARE(allowed.status, 0);
    QVERIFY2(allowed.out.contains(QStringLiteral("3 stations added\n")), qPrintable(allowed.out));
    // 3 + 3 = 6 after the allowed duplicates.
    QCOMPARE(sql.value(QStringLiteral("SELECT count(*) FROM RECEIVE")).toInt(), 6);
}

// Returns false if the list cannot be written, the reader's transaction cannot start, or the tool
// ends before its journal appears.
bool TestStationsTool::startHeldImport(QProcess &process, SqlFile &reader, const QString &db)
{
    QFile list(path(QStringLiteral("new.csv")));
    // write() returns -1 on failure; the list holds two new stations, so the import has real rows
    // to write.
    if (!list.open(QIODevice::WriteOnly) || list.write("NAME,FREQUENCY\nNew One,6001\nNew Two,6002\n") < 0)
        return false;
    list.close();
    // A plain BEGIN takes no lock until the first read, so the SELECT is what makes the reader
    // hold its shared lock; a valid result from exec() means an error.
    if (reader.exec(QStringLiteral("BEGIN")).isValid() || !reader.value(QStringLiteral("SELECT count(*) FROM RECEIVE")).isValid())
        return false;
    process.start(QStringLiteral(MAREND_STATIONS_TOOL), {QStringLiteral("import"), list.fileName(), QStringLiteral("--db"), db});
    // With SQLite's rollback journal, the journal appears once the import has started writing; it
    // cannot commit while the reader's shared lock is held.
    const QString journal = db + QStringLiteral("-journal");
    // QTRY_VERIFY_WITH_TIMEOUT ends with a plain return on failure, which does not compile in a
    // function returning bool, so it runs inside a void lambda; a failure is still recorded.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(journal) || process.state() == QProcess::NotRunning, 30000); }();
    // Both checks are needed: a tool that failed and exited early may still leave the journal, or
    // may never make one.
    return QFile::exists(journal) && process.state() == QProcess::Running;
}

void TestStationsTool::interruptedImportRollsBack_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The statuses follow the shell rule of 128 plus the signal number: 128 + 2 = 130 for SIGINT
    // and 128 + 15 = 143 for SIGTERM.
    QTest::newRow("sigint") << int(SIGINT) << 130
                            << "interrupted by SIGINT: the import was rolled back, nothing was written to DB\n";
    QTest::newRow("sigterm") << int(SIGTERM) << 143
                             << "interrupted by SIGTERM: the import was rolled back, nothing was written to DB\n";
}

// Ctrl+C (SIGINT) or SIGTERM to the running tool: everything is rolled
// back, a file made for the import goes, and the tool says so.
void TestStationsTool::interruptedImportRollsBack()
{
    QFETCH(int, signal);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString db = path(QStringLiteral("VELM.MDB"));
    QCOMPARE(run({QStringLiteral("import"), fixture(QStringLiteral("semicolon-bom.csv")), QStringLiteral("--db"), db})
                 .status, 0);
    const QString all = QStringLiteral("SELECT * FROM RECEIVE ORDER BY Number");
    // The temporary SqlFile takes the snapshot and is destroyed at the end of this statement,
    // before the reader opens.
    const QList<QVariantList> before = SqlFile(db).rows(all);
    SqlFile reader(db);
    QProcess process;
    QVERIFY2(startHeldImport(process, reader, db), qPrintable(QString::fromUtf8(process.readAllStandardError())));
    // kill() returns 0 once the signal is sent; the import is then waiting on the reader's lock.
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    // It stops at once, not after the wait for the lock.
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 30000);
    // The reader commits only after the tool has stopped, so the tool stopped while the lock was
    // still held.
    QVERIFY(!reader.exec(QStringLiteral("COMMIT")).isValid());
    // NormalExit with the status above shows the tool caught the signal and exited itself instead
    // of being killed by it.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The message's "DB" placeholder is replaced by the real database path.
    QVERIFY2(err.contains(QString(message).replace(QStringLiteral("DB"), db)), qPrintable(err));
    QVERIFY(!QFile::exists(db + QStringLiteral("-journal")));
    // The rows read after the interrupt match the snapshot taken before the import started.
    QCOMPARE(SqlFile(db).rows(all), before);
}

// A writer killed outright leaves its journal: the reading commands roll it
// back and read the list as it was, never "readonly database".
void TestStationsTool::readersRollBackAnInterruptedWrite()
{
    const QString db = path(QStringLiteral("VELM.MDB"));
    QCOMPARE(run({QStringLiteral("import"), fixture(QStringLiteral("sked-a22.csv")), QStringLiteral("--db"), db}).status, 0);
    // The export before the crash is the reference for the one after it.
    const Run before = run({QStringLiteral("export"), QStringLiteral("-"), QStringLiteral("--db"), db});
    QCOMPARE(before.status, 0);
    // Debian's sqlite3 as the writer: with a one-page cache its changes
    // reach the file before the commit, and it is killed in the middle.
    QProcess writer;
    writer.start(QStringLiteral("sqlite3"), {db});
    QVERIFY2(writer.waitForStarted(30000), "sqlite3 (Debian package sqlite3) is needed");
    // Every name is changed and 300 rows of 2000 hex characters are added, far more than one cache
    // page, so pages reach the file before any commit. ".shell" runs a shell whose parent is
    // sqlite3, so kill -9 $PPID ends sqlite3 itself in the middle of the transaction.
    writer.write("PRAGMA cache_size = 1;\nBEGIN;\nUPDATE RECEIVE SET NAME = NAME || ' changed';\n"
                 "INSERT INTO RECEIVE (NAME, FREQUENCY) WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                 "SELECT x + 1 FROM n WHERE x < 300) SELECT hex(randomblob(1000)), 6000 FROM n;\n"
                 ".shell kill -9 $PPID\n");
    // Closing stdin makes sqlite3 exit normally if the kill did not take effect, and the CrashExit
    // check then fails.
    writer.closeWriteChannel();
    QTRY_COMPARE_WITH_TIMEOUT(writer.state(), QProcess::NotRunning, 30000);
    // CrashExit shows that SIGKILL ended the writer, not a normal exit.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    // The journal left behind is what the reading commands must find and roll back.
    QVERIFY(QFile::exists(db + QStringLiteral("-journal")));

    const Run exported = run({QStringLiteral("export"), QStringLiteral("-"), QStringLiteral("--db"), db});
    QCOMPARE(exported.err, QString());
    QCOMPARE(exported.status, 0);
    // The export must print the list as it was before the writer began, so the half-done changes
    // were undone.
    QCOMPARE(exported.out, before.out);
    // The rollback also removed the journal file.
    QVERIFY(!QFile::exists(db + QStringLiteral("-journal")));
    const Run now = run({QStringLiteral("now"), QStringLiteral("--db"), db, QStringLiteral("--at"),
                         QStringLiteral("2022-06-01 18:10")});
    QCOMPARE(now.status, 0);
    // The A22 line from Roumoules is on the air at this time, so now still reads the restored
    // schedule.
    QVERIFY2(now.out.contains(QStringLiteral("Roumoules")), qPrintable(now.out));
}

// A QCoreApplication main without a GUI; its event loop drives the QTimer and the QTRY_ macros
// used above.
QTEST_GUILESS_MAIN(TestStationsTool)
#include "tst_stationstool.moc"
