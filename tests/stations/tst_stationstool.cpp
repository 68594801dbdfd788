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

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(MAREND_TEST_FIXTURES "/stations/") + name;
}

struct Run
{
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

private:
    Run run(const QStringList &arguments);
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStationsTool::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestStationsTool::cleanup()
{
    m_dir.reset();
}

Run TestStationsTool::run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(MAREND_STATIONS_TOOL), arguments);
    Run result;
    if (!process.waitForFinished(30000))
        return result;
    result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void TestStationsTool::commandLine_data()
{
    // "DB" stands for a fresh database path, "DIR/" for the test's directory.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("stations");            // rows in DB afterwards; -1: DB not created

    const QString eibi = fixture(QStringLiteral("eibi-sample.csv"));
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
    QTest::newRow("now_on_empty_list") << QStringList{"now", "--db", "DB"} << 0
                                       << "frequency,name,country,language,target,time,days,uncertain\r\n" << "" << 0;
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

    const QString db = path(QStringLiteral("VELM.MDB"));
    QFile header(path(QStringLiteral("header.csv")));
    QVERIFY(header.open(QIODevice::WriteOnly));
    header.write("NAME,FREQUENCY\n");
    header.close();
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^DB$")), db);
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^DIR/")), m_dir->path() + u'/');
    const Run r = run(arguments);
    QCOMPARE(r.status, status);
    QVERIFY2(r.out.contains(out), qPrintable(r.out));
    QVERIFY2(err.isEmpty() ? r.err.isEmpty() : r.err.contains(err), qPrintable(r.err));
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
    QVERIFY2(r.out.simplified().contains(QStringLiteral("(default: %1)").arg(expected)), qPrintable(r.out));
    QCOMPARE(QFileInfo(QStringLiteral(MAREND_STATIONS_TOOL)).absolutePath(),
             QFileInfo(QStringLiteral(MAREND_PROGRAM)).absolutePath());
}

// --profile NAME reads the key STATIONS of that profile's VELM.INI; a
// profile without the key, and no profile, use the shared VELM.MDB.
void TestStationsTool::profileChoosesItsStationsKey()
{
    const QString tool = path(QStringLiteral("marend-stations"));
    QVERIFY(QFile::copy(QStringLiteral(MAREND_STATIONS_TOOL), tool));
    QVERIFY(QDir().mkpath(path(QStringLiteral("profiles/club"))));
    QFile ini(path(QStringLiteral("profiles/club/VELM.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[MAREND]\nSTATIONS=/srv/club/stations.db\n");
    ini.close();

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
    QCOMPARE(defaultOf({QStringLiteral("-p"), QStringLiteral("home")}), path(QStringLiteral("VELM.MDB")));
    QCOMPARE(defaultOf({}), path(QStringLiteral("VELM.MDB")));

    QProcess refused;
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
    QCOMPARE(run({QStringLiteral("import"), fixture(QStringLiteral("mdb-export-receive.csv")),
                  QStringLiteral("--db"), first}).status, 0);

    const Run toFile = run({QStringLiteral("export"), csvFile, QStringLiteral("--db"), first});
    QCOMPARE(toFile.status, 0);
    QVERIFY2(toFile.out.contains(QStringLiteral("5 stations written")), qPrintable(toFile.out));
    const Run toStdout = run({QStringLiteral("export"), QStringLiteral("-"), QStringLiteral("--db"), first});
    QCOMPARE(toStdout.status, 0);
    QCOMPARE(toStdout.out.toUtf8(), fileBytes(csvFile));

    const Run back = run({QStringLiteral("import"), csvFile, QStringLiteral("--db"), second});
    QCOMPARE(back.status, 0);
    QVERIFY(back.out.contains(QStringLiteral("record numbers (Number) kept")));
    SqlFile a(first), b(second);
    const QString all = QStringLiteral("SELECT *, typeof(FREQUENCY), typeof(DATE) FROM RECEIVE");
    QCOMPARE(b.rows(all), a.rows(all));

    // Into a table with rows the numbers would clash.
    const Run again = run({QStringLiteral("import"), csvFile, QStringLiteral("--db"), second});
    QCOMPARE(again.status, 1);
    QVERIFY2(again.err.contains(QStringLiteral("--new-numbers")), qPrintable(again.err));
    QCOMPARE(run({QStringLiteral("import"), csvFile, QStringLiteral("--db"), second,
                  QStringLiteral("--new-numbers")}).status, 0);
    QCOMPARE(b.value(QStringLiteral("SELECT count(*) FROM RECEIVE")).toInt(), 10);
}

// Another connection holds the write lock, as the program does while it
// saves a station: the import waits for it instead of failing.
void TestStationsTool::waitsWhileTheDatabaseIsBusy()
{
    const QString db = path(QStringLiteral("VELM.MDB"));
    QCOMPARE(run({QStringLiteral("import"), fixture(QStringLiteral("semicolon-bom.csv")),
                  QStringLiteral("--db"), db}).status, 0);
    SqlFile holder(db);
    QVERIFY(!holder.exec(QStringLiteral("BEGIN IMMEDIATE")).isValid());
    QVERIFY(!holder.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES ('held', 100)")).isValid());

    QProcess process;
    process.start(QStringLiteral(MAREND_STATIONS_TOOL),
                  {QStringLiteral("import"), fixture(QStringLiteral("eibi-sample.csv")), QStringLiteral("--db"), db});
    QVERIFY(process.waitForStarted());
    // Let go after a while; without the wait the tool would have failed at
    // its first write ("database is locked").
    bool released = false;
    QTimer::singleShot(500, this, [&] { released = !holder.exec(QStringLiteral("COMMIT")).isValid(); });
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 30000);
    QVERIFY(released);
    QVERIFY2(process.readAllStandardError().isEmpty(), "the tool reported an error");
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(holder.value(QStringLiteral("SELECT count(*) FROM RECEIVE")).toInt(), 3 + 1 + 11);
}

void TestStationsTool::nowListsTheLinesOnTheAir_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("all") << QStringList{"--at", "2024-11-06 07:30"}
                         << fileBytes(fixture(QStringLiteral("now-season-b.csv")));
    QTest::newRow("tuned") << QStringList{"--at", "2024-11-06 07:30", "--freq", "3955,4"}
                           << QByteArray("frequency,name,country,language,target,time,days,uncertain\r\n"
                                         "3955,Channel 292,G,E,Eu,0700-0800,irr,?\r\n");
    // Saturday's line across midnight, on the air on Sunday morning.
    QTest::newRow("across_midnight") << QStringList{"--at", "2024-12-29 00:59", "--freq", "4010"}
                                     << QByteArray("frequency,name,country,language,target,time,days,uncertain\r\n"
                                                   "4010,Kyrgyz R,KGZ,K,CAs,2300-0100,Sa,\r\n");
}

void TestStationsTool::nowListsTheLinesOnTheAir()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, expected);
    const QString db = path(QStringLiteral("VELM.MDB"));
    QCOMPARE(run({QStringLiteral("import"), fixture(QStringLiteral("eibi-season-b.csv")), QStringLiteral("--db"), db})
                 .status, 0);
    const Run r = run(QStringList{QStringLiteral("now"), QStringLiteral("--db"), db} + options);
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out.toUtf8(), expected);
}

// The EiBi form written and read back gives the same stations and lines.
void TestStationsTool::eibiExportImportsBack()
{
    const QString first = path(QStringLiteral("first.mdb"));
    const QString second = path(QStringLiteral("second.mdb"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    // The same file name, as SOURCE is the file's name.
    const QString file = path(QStringLiteral("out/eibi-season-b.csv"));
    QCOMPARE(run({QStringLiteral("import"), fixture(QStringLiteral("eibi-season-b.csv")), QStringLiteral("--db"), first})
                 .status, 0);
    const Run exported = run({QStringLiteral("export"), file, QStringLiteral("--format"), QStringLiteral("eibi"),
                              QStringLiteral("--db"), first});
    QCOMPARE(exported.status, 0);
    QVERIFY2(exported.out.contains(QStringLiteral("17 schedule lines written")), qPrintable(exported.out));
    const QByteArray bytes = fileBytes(file);
    QVERIFY(bytes.startsWith("kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;"));
    QVERIFY2(bytes.contains("11780;0000-2400;;B;R\xe1" "dio Nacional da Amaz\xf4" "nia;P;B;Bras\xed" "lia;1;;\r\n"),
             "Windows-1252 and CRLF");

    const Run back = run({QStringLiteral("import"), file, QStringLiteral("--db"), second});
    QCOMPARE(back.status, 0);
    QVERIFY2(back.out.contains(QStringLiteral("15 stations added")), qPrintable(back.out));
    SqlFile a(first), b(second);
    const QString stations = QStringLiteral("SELECT Number, NAME, FREQUENCY, COUNTRY, MODE FROM RECEIVE ORDER BY Number");
    QCOMPARE(b.rows(stations), a.rows(stations));
    const QString schedule = QStringLiteral("SELECT * FROM SCHEDULE ORDER BY Number, START_TIME");
    QCOMPARE(b.rows(schedule), a.rows(schedule));
    QCOMPARE(b.rows(schedule).size(), 17);
}

QTEST_GUILESS_MAIN(TestStationsTool)
#include "tst_stationstool.moc"
