/*
 * Tests the log's files. fillDatabase saves entries into a fresh SQLite file, exportLog writes
 * them into a buffer, and readLogFile reads them back; ADI and ADX output also goes to outside
 * readers (node with adif-parser-ts, and xmllint). Fixture files from other loggers, and malformed
 * input whose error must name file, line, record and field, test the reader. tool() runs the
 * stations program as a child process to test import, export, date ranges, dry runs and refusals.
 * Export time is passed in fixed, so header timestamps compare exactly.
 */
#include "logbook/adif.h"
#include "logbook/logexchange.h"
#include "logbook/logstore.h"
#include "stations/stationstore.h"

#include "logcases.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using logcases::utc;

// The log's files: ADI and ADX written and read back, checked by readers of
// other makers (adif-parser-ts from the npm registry, xmllint), what other
// loggers write in practice, and marend-stations log as a user runs it.
class TestLogExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writtenAndReadBack_data();
    void writtenAndReadBack();
    void otherLoggersFiles_data();
    void otherLoggersFiles();
    void faultsNamePlace_data();
    void faultsNamePlace();
    void toolExportImport_data();
    void toolExportImport();
    void toolDateRangeAndDryRun();
    void csvWrittenBeforeRecordings();

private:
    QList<LogEntry> sampleEntries() const;
    QString fillDatabase(const QList<LogEntry> &entries);
    QByteArray exported(const QString &database, logbook::LogFormat format);
    // Runs the stations tool and returns its exit code, or -1 when it times out or does not exit
    // normally, so a refusal with a nonzero code stays distinct from a tool that never finished.
    static int tool(const QStringList &arguments, QByteArray *out = nullptr, QByteArray *err = nullptr);

    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestLogExchange::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

int TestLogExchange::tool(const QStringList &arguments, QByteArray *out, QByteArray *err)
{
    QProcess process;
    process.start(QStringLiteral(MAREND_STATIONS_TOOL), arguments);
    // The wait is up to 120 seconds; a tool still running after that counts as a failure.
    if (!process.waitForFinished(120000))
        return -1;
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QList<LogEntry> TestLogExchange::sampleEntries() const
{
    // Every field is set, with accents, ü and Ø, so ADI's folding to ASCII shows. The remarks hold
    // &, <, >, quotes, a semicolon and a newline, which the XML output has to escape and every
    // reader has to keep.
    LogEntry full = logcases::entry(utc(2026, 12, 13, 23, 50, 7), 7265, QStringLiteral("Rádio Nacional da Amazônia"),
                                    QStringLiteral("Küste"));
    full.end = utc(2026, 12, 14, 0, 20, 0);
    full.mode = QStringLiteral("USB");
    full.country = QStringLiteral("Brasil");
    full.language = QStringLiteral("P");
    full.target = QStringLiteral("Amazônia");
    full.site = QStringLiteral("Brasília");
    full.sinpo = QStringLiteral("35333");
    full.signal = QStringLiteral("S5 (-24 dB)");
    full.remarks = QStringLiteral("Música & <notícias> \"ao vivo\";\nQRM von Ø");
    full.receiver = QStringLiteral("Hamlib Dummy");
    full.source = QStringLiteral("schedule");
    full.qslSent = QDate(2026, 12, 15);
    full.qslReceived = QDate(2027, 3, 2);
    full.recording = QStringLiteral("2026-12-13T235007Z_7265.00_Rádio_Nacional.flac");
    LogEntry lsb = logcases::entry(utc(2026, 12, 1, 6, 0), 3485, QStringLiteral("VOLMET"));
    lsb.mode = QStringLiteral("LSB");
    lsb.sinpo = QStringLiteral("343");
    LogEntry sam = logcases::entry(utc(2026, 12, 2, 18, 30, 59), 9420.5, QStringLiteral("ERT"));
    // SAM has no ADIF mode, so it must travel in a program-specific field.
    sam.mode = QStringLiteral("SAM");   // no ADIF mode
    sam.noSchedule = true;
    sam.source = QStringLiteral("typed");
    LogEntry cw = logcases::entry(utc(2026, 12, 3, 12, 0), 14100, QStringLiteral("4U1UN"));
    cw.mode = QStringLiteral("CW");
    // An absolute path with a comma and blanks: the CSV writer has to quote it for the round trip
    // to compare equal.
    cw.recording = QStringLiteral("/srv/audio/4U1UN, 14100 kHz.flac");
    return {lsb, sam, cw, full};
}

QString TestLogExchange::fillDatabase(const QList<LogEntry> &entries)
{
    // Each call makes a new file; an empty path reports a failed open or add.
    const QString path = m_dir.filePath(QStringLiteral("log%1.mdb").arg(++m_files));
    StationStore store;
    if (!store.open(path))
        return QString();
    LogStore log(store);
    QSqlError error;
    for (const LogEntry &e : entries) {
        if (!log.add(e, &error))
            return QString();
    }
    return path;
}

QByteArray TestLogExchange::exported(const QString &database, logbook::LogFormat format)
{
    StationStore store;
    store.open(database);
    LogStore log(store);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // A fixed creation time makes the header's created_timestamp comparable, and the empty filter
    // exports the whole log. On failure the warning goes to the test log and whatever was written
    // is returned, so the checks after it fail.
    if (logbook::exportLog(log, {}, format, utc(2026, 12, 13, 16, 0), buffer, &error) < 0)
        qWarning("%s", qPrintable(error));
    return buffer.data();
}

void TestLogExchange::writtenAndReadBack_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("adi") << int(logbook::LogFormat::Adi);
    QTest::newRow("adx") << int(logbook::LogFormat::Adx);
    QTest::newRow("csv") << int(logbook::LogFormat::Csv);
}

// What is written reads back as the same entries (ADI: its texts folded to
// ASCII), and the readers of other makers read it as ADIF means it.
void TestLogExchange::writtenAndReadBack()
{
    QFETCH(int, format);
    const auto fmt = logbook::LogFormat(format);
    const QList<LogEntry> entries = sampleEntries();
    const QString database = fillDatabase(entries);
    QVERIFY(!database.isEmpty());
    const QByteArray data = exported(database, fmt);
    // Each format must be told apart from its bytes alone.
    QCOMPARE(logbook::formatOfContents(data), fmt);

    // The name given here is what error messages would name; the read must succeed with no error.
    const adif::ReadResult read = logbook::readLogFile(data, QStringLiteral("x"));
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    // Nothing the writer produced may be left over as an unknown field.
    QCOMPARE(read.unknown.size(), 0);
    QCOMPARE(read.entries.size(), entries.size());
    // Oldest first, as the log holds them.
    QList<LogEntry> expected = entries;
    std::sort(expected.begin(), expected.end(), [](const LogEntry &a, const LogEntry &b) { return a.start < b.start; });
    for (qsizetype i = 0; i < expected.size(); ++i) {
        LogEntry want = expected.at(i);
        // The log holds frequencies rounded, so the expectation is rounded the same way.
        want.frequencyKhz = logbook::roundedFrequency(want.frequencyKhz);
        LogEntry got = read.entries.at(i);
        // Number is zeroed so entries are compared on their content alone.
        got.number = 0;
        // ADI carries only ASCII, so its expected texts are folded the way the writer folds them.
        if (fmt == logbook::LogFormat::Adi) {
            for (QString *text : {&want.station, &want.country, &want.language, &want.target, &want.site,
                                  &want.remarks, &want.receiver, &want.profile, &want.recording})
                *text = logbook::asciiText(*text);
        }
        QCOMPARE(got, want);
    }

    if (fmt == logbook::LogFormat::Adx) {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("log.adx")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        QProcess xmllint;
        // With --noout, xmllint only checks the file and prints any errors, which become the
        // failure message.
        xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file.fileName()});
        QVERIFY(xmllint.waitForFinished(60000));
        QVERIFY2(xmllint.exitCode() == 0, xmllint.readAllStandardError().constData());
        // ADX keeps the accented name in NAME_INTL and writes an ASCII form in NAME.
        QVERIFY(data.contains("<NAME_INTL>Rádio Nacional da Amazônia</NAME_INTL>"));
        QVERIFY(data.contains("<NAME>Radio Nacional da Amazonia</NAME>"));
    }
    if (fmt == logbook::LogFormat::Adi) {
        // ASCII only: every length counts bytes and characters alike.
        for (const char c : data)
            QVERIFY2(uchar(c) < 0x80, "a byte outside ASCII");
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("log.adi")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        QProcess node;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // NODE_PATH lets the check script find the parser installed under MAREND_NPM_MODULES.
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(MAREND_NPM_MODULES));
        node.setProcessEnvironment(env);
        node.start(QStringLiteral("node"), {QStringLiteral(MAREND_ADIF_CHECK), file.fileName()});
        QVERIFY(node.waitForFinished(60000));
        QVERIFY2(node.exitCode() == 0, node.readAllStandardError().constData());
        const QJsonObject parsed = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
        const QJsonObject header = parsed.value(QStringLiteral("header")).toObject();
        QCOMPARE(header.value(QStringLiteral("adif_ver")).toString(), QStringLiteral("3.1.6"));
        QCOMPARE(header.value(QStringLiteral("programid")).toString(), QStringLiteral("MAREND"));
        QCOMPARE(header.value(QStringLiteral("programversion")).toString(), QStringLiteral(MAREND_VERSION));
        // The fixed export time passed to exportLog, written as date, a blank, then time.
        QCOMPARE(header.value(QStringLiteral("created_timestamp")).toString(), QStringLiteral("20261213 160000"));
        const QJsonArray records = parsed.value(QStringLiteral("records")).toArray();
        QCOMPARE(records.size(), expected.size());
        struct Want { const char *field; QString value; };
        // One list per record, in export order; only the listed fields are compared, and a missing
        // field reads as an empty string. LSB and USB go out as mode SSB with the sideband in
        // submode. 3485 kHz becomes freq 3.485 with no band, while 14100 kHz gets 20m. The newline
        // in the remarks becomes a blank in comment.
        const QList<QList<Want>> want{
            {{"swl", "Y"}, {"qso_date", "20261201"}, {"time_on", "060000"}, {"freq", "3.485"}, {"band", ""},
             {"mode", "SSB"}, {"submode", "LSB"}, {"call", "VOLMET"}, {"rst_sent", "343"}},
            {{"freq", "9.4205"}, {"band", ""}, {"mode", ""}, {"app_marend_mode", "SAM"}, {"time_on", "183059"},
             {"app_marend_noschedule", "Y"}},
            {{"freq", "14.1"}, {"band", "20m"}, {"mode", "CW"}, {"call", "4U1UN"}, {"name", "4U1UN"},
             {"app_marend_recording", "/srv/audio/4U1UN, 14100 kHz.flac"}},
            {{"qso_date", "20261213"}, {"time_on", "235007"}, {"qso_date_off", "20261214"}, {"time_off", "002000"},
             {"freq", "7.265"}, {"band", "40m"}, {"mode", "SSB"}, {"submode", "USB"},
             {"call", "Radio Nacional da Amazonia"}, {"name", "Radio Nacional da Amazonia"},
             {"country", "Brasil"}, {"rst_sent", "35333"}, {"comment", "Musica & <noticias> \"ao vivo\"; QRM von O"},
             {"qsl_sent", "Y"}, {"qslsdate", "20261215"}, {"qsl_rcvd", "Y"}, {"qslrdate", "20270302"},
             {"my_rig", "Hamlib Dummy"}, {"app_marend_language", "P"}, {"app_marend_target", "Amazonia"},
             {"app_marend_site", "Brasilia"}, {"app_marend_signal", "S5 (-24 dB)"},
             {"app_marend_profile", "Kuste"}, {"app_marend_source", "schedule"},
             {"app_marend_recording", "2026-12-13T235007Z_7265.00_Radio_Nacional.flac"}},
        };
        for (qsizetype r = 0; r < want.size(); ++r) {
            const QJsonObject record = records.at(r).toObject();
            for (const Want &w : want.at(r))
                QCOMPARE(record.value(QLatin1String(w.field)).toString(), w.value);
        }
    }
}

void TestLogExchange::otherLoggersFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("stations");
    QTest::addColumn<QString>("mode");      // of the first entry
    QTest::addColumn<double>("khz");
    QTest::addColumn<QString>("sinpo");
    QTest::addColumn<QString>("remarks");
    QTest::addColumn<int>("unknown");
    // The name is UTF-8 and its field lengths count bytes, so a reader counting characters would
    // cut it short.
    QTest::newRow("UTF-8, lengths in bytes") << "utf8-byte-lengths.adi" << QStringList{"Rádio Gürün"} << "AM"
                                             << 9420.0 << "45444" << "" << 0;
    // Lower-case tags are read, RST_RCVD fills the SINPO, and one field is left unknown.
    QTest::newRow("lower-case tags, RST_RCVD") << "lower-case-tags.adi" << QStringList{"ERT"} << "LSB" << 9420.0
                                               << "343" << "faded." << 1;
    // No header: the file starts with a record, and its fields come in any order.
    QTest::newRow("no header, any order") << "no-header.adi" << QStringList{"VOA1", "VOA2"} << "AM" << 15580.0
                                          << "" << "" << 0;
    // Bytes outside ASCII that are not valid UTF-8 are read as Windows-1252.
    QTest::newRow("Windows-1252") << "windows-1252.adi" << QStringList{"Radio España"} << "AM" << 9690.0 << ""
                                  << "Señal débil – fading" << 0;
}

void TestLogExchange::otherLoggersFiles()
{
    QFETCH(QString, file);
    QFETCH(QStringList, stations);
    QFETCH(QString, mode);
    QFETCH(double, khz);
    QFETCH(QString, sinpo);
    QFETCH(QString, remarks);
    QFETCH(int, unknown);
    // The fixtures are read from MAREND_LOG_FIXTURES, and the file name is passed so errors would
    // name it.
    QFile in(QStringLiteral(MAREND_LOG_FIXTURES "/") + file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const adif::ReadResult read = logbook::readLogFile(in.readAll(), file);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(logcases::stations(read.entries), stations);
    QCOMPARE(read.entries.first().mode, mode);
    QCOMPARE(read.entries.first().frequencyKhz, khz);
    QCOMPARE(read.entries.first().sinpo, sinpo);
    QCOMPARE(read.entries.first().remarks, remarks);
    QCOMPARE(read.unknown.size(), unknown);
}

void TestLogExchange::faultsNamePlace_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");
    // A valid one-record ADI line; the rows append a broken record after it, so each fault is
    // reported as record 2.
    const QByteArray good = "<QSO_DATE:8>20261201<TIME_ON:4>1830<FREQ:4>9.42<CALL:1>A<EOR>\n";
    QTest::newRow("ADI bad date") << QByteArray("head\n<EOH>\n" + good + "<QSO_DATE:8>20261301<TIME_ON:4>1830<FREQ:4>9.42<EOR>\n")
                                  << "f.adi, line 4, record 2, field QSO_DATE: \"20261301\" is no date YYYYMMDD";
    QTest::newRow("ADI no frequency") << QByteArray(good + "\n\n<QSO_DATE:8>20261201<TIME_ON:4>1830<EOR>")
                                      << "f.adi, line 4, record 2, field FREQ: missing";
    // The declared length 40 exceeds the 5 bytes of "short" left in the data.
    QTest::newRow("ADI length past the end") << QByteArray(good + "<CALL:40>short")
                                             << "f.adi, line 2, record 2, field CALL: its length 40 runs past the end of the file";
    QTest::newRow("ADI bad length") << QByteArray("<CALL:x>A<EOR>") << "f.adi, line 1, record 1, field CALL: \"x\" is no length";
    QTest::newRow("ADI cut off") << QByteArray(good + "<QSO_DATE:8>20261201") << "f.adi, line 2, record 2: the record has no <EOR>";
    // The ADX error names no line for a bad value, while the XML error below does.
    QTest::newRow("ADX bad time") << QByteArray("<?xml version=\"1.0\"?><ADX><RECORDS><RECORD><QSO_DATE>20261201</QSO_DATE>"
                                                "<TIME_ON>2560</TIME_ON><FREQ>9.42</FREQ></RECORD></RECORDS></ADX>")
                                  << "f.adi, record 1, field TIME_ON: \"2560\" is no time HHMM or HHMMSS";
    QTest::newRow("ADX not well-formed") << QByteArray("<?xml version=\"1.0\"?><ADX><RECORDS><RECORD></ADX>")
                                         << "f.adi, line 1: not well-formed XML";
    QTest::newRow("CSV bad SINPO") << QByteArray(logbook::csvHeader() + "2026-12-01T18:30:00Z,,9420.00,AM,A,,,,,456,,,,,,typed,0,,\r\n")
                                   << "f.adi, line 2, record 1, field SINPO: 6 is no grade";
}

void TestLogExchange::faultsNamePlace()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    const adif::ReadResult read = logbook::readLogFile(data, QStringLiteral("f.adi"));
    // startsWith lets the message add more after the place and the reason.
    QVERIFY2(read.error.startsWith(error), qPrintable(read.error));
}

void TestLogExchange::toolExportImport_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("exact");   // the texts come back exactly
    // ADIF here means ADI, so its texts come back folded to ASCII; ADX and CSV bring them back
    // exactly.
    QTest::newRow("adif") << "adif" << false;
    QTest::newRow("adx") << "adx" << true;
    QTest::newRow("csv") << "csv" << true;
}

// Export, import into an empty database: the same entries; a second import
// adds nothing.
void TestLogExchange::toolExportImport()
{
    QFETCH(QString, format);
    QFETCH(bool, exact);
    const QString source = fillDatabase(sampleEntries());
    const QString file = m_dir.filePath(QStringLiteral("export%1.%2").arg(++m_files).arg(format));
    QByteArray out;
    QByteArray err;
    // --db comes after the subcommand here, before it in the next call and after the file in the
    // third, so the tool must accept it in any place.
    QCOMPARE(tool({"log", "export", "--format", format, "--db", source, file}, &out, &err), 0);
    QVERIFY2(out.contains("4 entries written"), out.constData());
    const QString target = m_dir.filePath(QStringLiteral("empty%1.mdb").arg(++m_files));
    QCOMPARE(tool({"--db", target, "log", "import", file}, &out, &err), 0);
    QVERIFY2(out.contains("4 entries read, 4 added, 0 already in the log"), out.constData());
    QCOMPARE(tool({"log", "import", file, "--db", target}, &out, &err), 0);
    // The second import finds all four entries already in the log and adds none.
    QVERIFY2(out.contains("4 entries read, 0 added, 4 already in the log"), out.constData());

    StationStore a;
    StationStore b;
    QVERIFY(a.open(source));
    QVERIFY(b.open(target));
    QSqlError error;
    const QList<LogEntry> before = LogStore(a).page({}, std::nullopt, 100, &error);
    const QList<LogEntry> after = LogStore(b).page({}, std::nullopt, 100, &error);
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        LogEntry want = before.at(i);
        LogEntry got = after.at(i);
        got.number = want.number = 0;
        // Only CSV carries the station number; the other formats lose it.
        if (format != QLatin1String("csv"))
            want.stationNumber.reset();
        if (!exact) {
            for (QString *text : {&want.station, &want.country, &want.language, &want.target, &want.site,
                                  &want.remarks, &want.receiver, &want.profile, &want.recording})
                *text = logbook::asciiText(*text);
        }
        QCOMPARE(got, want);
    }
}

void TestLogExchange::toolDateRangeAndDryRun()
{
    const QString source = fillDatabase(sampleEntries());
    QByteArray out;
    QByteArray err;
    // Without a file the export goes to standard output. The range keeps the entries on both named
    // days.
    QCOMPARE(tool({"log", "export", "--format", "csv", "--from", "2026-12-02", "--to", "2026-12-03", "--db", source}, &out, &err), 0);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // The header line plus the two entries of those days give three lines.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(1).startsWith("2026-12-02T18:30:59Z"));
    QVERIFY(lines.at(2).startsWith("2026-12-03T12:00:00Z"));

    const QString file = m_dir.filePath(QStringLiteral("dry.adi"));
    QCOMPARE(tool({"log", "export", "--format", "adif", "--db", source, file}, &out, &err), 0);
    // This entry counts as the same reception as the file's VOLMET one: the same minute (06:00:30
    // against 06:00:00), 0.2 kHz apart, and names differing only in case. So one of the four is
    // already in the log.
    const QString target = fillDatabase({logcases::entry(utc(2026, 12, 1, 6, 0, 30), 3485.2, QStringLiteral("volmet"))});
    QCOMPARE(tool({"log", "import", "--dry-run", file, "--db", target}, &out, &err), 0);
    QVERIFY2(out.contains("4 entries read, 3 would be added, 1 already in the log"), out.constData());
    StationStore store;
    QVERIFY(store.open(target));
    QSqlError error;
    // The dry run wrote nothing: the log still holds its one entry.
    QCOMPARE(LogStore(store).counts({}, &error).entries, 1);

    // A fault anywhere: nothing is written, and the message says where.
    QFile bad(m_dir.filePath(QStringLiteral("bad.adi")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The first record is good and the second has a bad FREQ. The count below stays 1, so the good
    // record was not written either.
    bad.write("<QSO_DATE:8>20261205<TIME_ON:4>1830<FREQ:4>9.42<CALL:1>A<EOR>\n<QSO_DATE:8>20261205<TIME_ON:4>1830<FREQ:3>abc<EOR>\n");
    bad.close();
    QCOMPARE(tool({"log", "import", bad.fileName(), "--db", target}, &out, &err), 1);
    QVERIFY2(err.contains("bad.adi, line 2, record 2, field FREQ: \"abc\" is no frequency in MHz"), err.constData());
    QVERIFY(err.contains("Nothing was written to"));
    QCOMPARE(LogStore(store).counts({}, &error).entries, 1);
    // Export without --format exits with 2, a different code from the import fault's 1.
    QCOMPARE(tool({"log", "export", "--db", target}, &out, &err), 2);
    QVERIFY(err.contains("needs --format"));
}

// A CSV file written before entries named their recording (its header ends
// at QSL_RCVD) is still one, and reads as entries without a recording.
void TestLogExchange::csvWrittenBeforeRecordings()
{
    // The older header ends at QSL_RCVD, and its one row stops after the QSL columns.
    const QByteArray data = "START_UTC,END_UTC,FREQUENCY,MODE,STATION,COUNTRY,LANGUAGE,TARGET,SITE,SINPO,SIGNAL,REMARKS,"
                            "PROFILE,RECEIVER,STATION_NUMBER,SOURCE,NO_SCHEDULE,QSL_SENT,QSL_RCVD\r\n"
                            "2026-12-01T18:30:00Z,,9420.00,AM,ERT,,,,,45444,,,,,,typed,0,,\r\n";
    QCOMPARE(logbook::formatOfContents(data), logbook::LogFormat::Csv);
    const adif::ReadResult read = logbook::readLogFile(data, QStringLiteral("old.csv"));
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.entries.size(), 1);
    QCOMPARE(read.entries.first().station, QStringLiteral("ERT"));
    QCOMPARE(read.entries.first().recording, QString());
    // The current header differs only by the RECORDING column after QSL_RCVD, so the older file is
    // the same header less its last column.
    QVERIFY(logbook::csvHeader().trimmed().endsWith(",QSL_RCVD,RECORDING"));
}

QTEST_GUILESS_MAIN(TestLogExchange)
#include "tst_logexchange.moc"

