/*
 * Tests the import of station files into SQLite station files with QtTest: the CSV parser on whole
 * texts and on texts handed over in small pieces, format and text detection, frequency and date
 * conversion, whole imports of fixtures with their counts and stored rows, failures and dry runs
 * that must leave the database byte for byte as it was, a database held by an open reader, export
 * and re-import, Access files read through mdbtools or through scripts standing in for it, and the
 * search window finding imported stations. Before each test function init opens a fresh
 * StationStore on VELM.MDB in a new temporary directory, and the import helper runs a new
 * StationImporter on that store. cleanup closes the store before the directory goes, so the file
 * is never removed while open.
 */
#include "stations/stationcsv.h"
#include "stations/stationexport.h"
#include "stations/stationimport.h"
#include "stations/stationstore.h"

#include "app/velmcode.h"
#include "stations/rec_tab.h"
#include "stations/stationresultmodel.h"
#include "ui/dialogs.h"

#include "sqlfile.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QCheckBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Path of a fixture in the stations fixture directory; MAREND_TEST_FIXTURES is a string literal
// the build defines, joined to the rest by literal concatenation.
QString fixture(const QString &name)
{
    return QStringLiteral(MAREND_TEST_FIXTURES "/stations/") + name;
}

// The Access/Jet file kept outside the project (see its README).
QString jetFixture()
{
    // Tests using it check that it exists, or treat an empty read as its absence.
    return QStringLiteral(MAREND_SHARED_FIXTURES "/DateTestDatabase.mdb");
}

// Expected dates are built through stationDateText, so they follow the store's own date text
// rather than a format fixed here.
QString date(int y, int m, int d)
{
    return stationDateText(QDate(y, m, d));
}

// Every row of RECEIVE with the engine's type of each value, in table order.
QList<QVariantList> typedRows(const QString &path)
{
    // Two queries are used: the first collects every value, the second asks SQLite for typeof() of
    // each column, and the type names are appended after the values. Each returned row therefore
    // holds twice as many entries as RECEIVE has columns, so comparing two results checks both the
    // values and their storage classes.
    SqlFile file(path);
    QList<QVariantList> rows;
    QSqlQuery query(file.db());
    query.exec(QStringLiteral("SELECT * FROM RECEIVE"));
    const int columns = query.record().count();
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < columns; ++i)
            row << query.value(i);
        rows << row;
    }
    QSqlQuery types(file.db());
    QStringList typeofs;
    for (int i = 0; i < columns; ++i)
        typeofs << QStringLiteral("typeof(\"%1\")").arg(query.record().fieldName(i));
    types.exec(QStringLiteral("SELECT %1 FROM RECEIVE").arg(typeofs.join(u',')));
    // Row r of the type query is appended to row r of the values, matching them by position in
    // table order.
    for (int r = 0; types.next(); ++r) {
        for (int i = 0; i < columns; ++i)
            rows[r] << types.value(i);
    }
    return rows;
}

// A directory with shell scripts in place of mdbtools' mdb-tables and
// mdb-export, put first on PATH while it lives. Used only where no real
// Access file with a table RECEIVE is available: they answer as the real
// tools do for such a file (one table name per line; the table as CSV).
class ScriptedMdbTools
{
public:
    // The mdb-tables script prints its argument through printf, so a "\n" written into tables
    // becomes a line break. The mdb-export script records its arguments in export-arguments and
    // then prints csvFile. Both texts are put inside single quotes in the scripts, so they must
    // not contain a single quote.
    ScriptedMdbTools(const QString &tables, const QString &csvFile, bool withTools = true)
        : m_oldPath(qgetenv("PATH"))
    {
        if (withTools) {
            write(QStringLiteral("mdb-tables"),
                  QStringLiteral("#!/bin/sh\nprintf '%1'\n").arg(tables));
            write(QStringLiteral("mdb-export"),
                  QStringLiteral("#!/bin/sh\necho \"$@\" > '%1/export-arguments'\ncat '%2'\n")
                      .arg(m_dir.path(), csvFile));
        }
        // Without the tools PATH holds only this empty directory.
        qputenv("PATH", withTools ? (m_dir.path().toLocal8Bit() + ':' + m_oldPath)
                                  : m_dir.path().toLocal8Bit());
    }
    // PATH is restored before the members are destroyed, so the scripts are gone only after
    // nothing points to them.
    ~ScriptedMdbTools() { qputenv("PATH", m_oldPath); }
    // The arguments of the last mdb-export call, as the script wrote them, with the final line
    // break trimmed.
    QString exportArguments() const
    {
        return QString::fromUtf8(fileBytes(m_dir.filePath(QStringLiteral("export-arguments")))).trimmed();
    }

private:
    void write(const QString &name, const QString &script)
    {
        QFile file(m_dir.filePath(name));
        // QVERIFY in a void helper only returns from it; the failure is still recorded for the
        // running test.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        file.close();
        // Owner execute permission is what lets the shell run the script when it is found on PATH.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// One row importFixture expects, compared in the order the table returns its rows.
struct ExpectedRow
{
    QVariant number;   // invalid: any
    QString name;
    double frequency;
    // A null QVariant means NULL is expected in the column; otherwise its text must match.
    QVariant country;
    // Holds either a date built with date() or text that the import keeps as it was, such as "last
    // spring".
    QVariant date;
};

} // namespace

// Registers both types so they can serve as columns of test data and be fetched with QFETCH.
Q_DECLARE_METATYPE(StationFileFormat)
Q_DECLARE_METATYPE(QList<ExpectedRow>)

// Station files into real SQLite files: the readers, the rules of the
// import, the export and the way back, and the search window on the result.
class TestStationImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void csvParse_data();
    void csvParse();
    void formatDetection_data();
    void formatDetection();
    void fieldConversion_data();
    void fieldConversion();

    void openQuoteInLargeFile();
    void indexesAfterImport();

    void importFixture_data();
    void importFixture();
    void malformedFileLeavesDatabase_data();
    void malformedFileLeavesDatabase();
    void numbersOnlyIntoEmptyTable();
    void duplicateNumberNamesLine();
    void dryRunWritesNothing();
    void readerHoldingTheDatabase();
    void roundTrip();

    void jetFileWithoutReceive();
    void jetFileThroughScriptedTools();
    void jetWithoutMdbtools();

    void importedScheduleIsSearchable_data();
    void importedScheduleIsSearchable();

private:
    // Runs one import of file on the store of the current test with the given options.
    StationImportReport import(const QString &file, StationImportOptions options = {});
    // Adds one station so that the table is not empty.
    void fillOneStation();

    // Held by pointer so that each test function gets a new directory and file, and cleanup can
    // delete them in order.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
    // The store the import helper writes through; reset before a test opens the file another way.
    std::unique_ptr<StationStore> m_store;
};

void TestStationImport::init()
{
    // A new directory each time, so no test sees another test's database.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = m_dir->filePath(QStringLiteral("VELM.MDB"));
    m_store = std::make_unique<StationStore>();
    // Tests count on this open giving an empty table RECEIVE with its indexes and triggers.
    QVERIFY(m_store->open(m_db));
}

void TestStationImport::cleanup()
{
    // The store is closed first; deleting the directory while the file is still open would leave
    // it in use.
    m_store.reset();
    m_dir.reset();
}

StationImportReport TestStationImport::import(const QString &file, StationImportOptions options)
{
    // A new importer per call, so nothing carries over from one import to the next.
    StationImporter importer(*m_store);
    return importer.importFile(file, options);
}

void TestStationImport::fillOneStation()
{
    QSqlError error;
    // The station at 999 kHz is the one row that the failure tests expect to find unchanged
    // afterwards.
    QVERIFY(m_store->addStation(QStringLiteral("Already here"), 999, QStringLiteral("x"), &error));
}

void TestStationImport::csvParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("fields");   // records joined by "|", fields by "/", quoted fields in []
    QTest::addColumn<QString>("lines");    // starting line of each record
    // 0 when the text has no error; otherwise the line of the record the error belongs to.
    QTest::addColumn<int>("errorLine");

    QTest::newRow("plain") << "a,b\nc,d\n" << "," << "a/b|c/d" << "1,2" << 0;
    QTest::newRow("crlf_and_blank_lines") << "a,b\r\n\r\nc,d" << "," << "a/b|c/d" << "1,3" << 0;
    QTest::newRow("quoted_separator") << "\"a,b\",c\n" << "," << "[a,b]/c" << "1" << 0;
    QTest::newRow("doubled_quotes") << "\"say \"\"hi\"\"\",x\n" << "," << "[say \"hi\"]/x" << "1" << 0;
    QTest::newRow("line_break_in_quotes") << "\"a\nb\",c\nd,e\n" << "," << "[a\nb]/c|d/e" << "1,3" << 0;
    // CRLF inside quotes is kept as it is, while CRLF outside quotes ends the record.
    QTest::newRow("crlf_in_quotes_kept") << "\"a\r\nb\",c\r\nd,e" << "," << "[a\r\nb]/c|d/e" << "1,3" << 0;
    // An empty unquoted field and a quoted empty field are told apart: "" shows as [].
    QTest::newRow("empty_fields") << "a,,\"\"\n" << "," << "a//[]" << "1" << 0;
    // Only the given separator splits, so the comma stays inside the second field.
    QTest::newRow("semicolon") << "a;b,c\n" << ";" << "a/b,c" << "1" << 0;
    QTest::newRow("tab") << "a\tb\n" << "\t" << "a/b" << "1" << 0;
    QTest::newRow("unclosed_quote") << "a,b\n\"c,d\ne,f\n" << "," << "a/b" << "1" << 2;
}

void TestStationImport::csvParse()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(QString, fields);
    QFETCH(QString, lines);
    QFETCH(int, errorLine);

    // Renders records in the same notation as the data columns, with quoted fields in brackets,
    // and checks that an error message is given exactly when an error line is.
    auto check = [&](const QList<csv::Record> &read, const QString &error, qsizetype readErrorLine) {
        QStringList records, starts;
        for (const csv::Record &record : read) {
            QStringList shown;
            for (const csv::Field &f : record.fields)
                shown << (f.quoted ? u'[' + f.text + u']' : f.text);
            records << shown.join(u'/');
            starts << QString::number(record.line);
        }
        QCOMPARE(records.join(u'|'), fields);
        QCOMPARE(starts.join(u','), lines);
        QCOMPARE(int(readErrorLine), errorLine);
        QCOMPARE(error.isEmpty(), errorLine == 0);
    };
    // The text is first parsed in one piece.
    const csv::ParseResult result = csv::parse(text, separator.at(0));
    check(result.records, result.error, result.errorLine);

    // A file is read a piece at a time: a piece may end anywhere, also
    // between CR and LF or between two quotes.
    for (int size = 1; size <= 3; ++size) {
        qsizetype at = 0;
        // The callback hands out at most size characters at each call; once at passes the end, mid
        // gives an empty string, which ends the input for the reader.
        csv::Reader reader([&] {
            const QString piece = text.mid(at, size);
            at += piece.size();
            return piece;
        }, separator.at(0));
        QList<csv::Record> read;
        // next fills record and returns false at the end or at an error; error() and errorLine()
        // then tell which.
        for (csv::Record record; reader.next(&record);)
            read << record;
        check(read, reader.error(), reader.errorLine());
    }
}

// A quote left open near the start of a large file would take the rest of
// it as one field: the reader gives up after a record's worth of text.
void TestStationImport::openQuoteInLargeFile()
{
    const QString path = m_dir->filePath(QStringLiteral("open-quote.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("NAME,FREQUENCY\nRadio A,6000\n\"Radio B,6010\n");
    const QByteArray line = "Radio C,6020\n";
    // Lines are written until more than MaxRecordLength bytes follow the header and first record,
    // all ASCII, so the open field must grow past the limit.
    for (qsizetype written = 0; written <= csv::Reader::MaxRecordLength; written += line.size())
        file.write(line);
    file.close();
    const StationImportReport report = import(path);
    QVERIFY(!report.ok);
    QVERIFY2(report.error.startsWith(path + QStringLiteral(":3: a record longer than")), qPrintable(report.error));
    QCOMPARE(m_store->stationCount(nullptr).value_or(-1), 0);
}

// A file large next to the table has its indexes built once at the end, a
// small one keeps them in step; either way every index and trigger is there
// afterwards, the trigram index holds every name, and a dry run or a fault
// leaves the file as it was.
void TestStationImport::indexesAfterImport()
{
    const QString big = m_dir->filePath(QStringLiteral("big.csv"));
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("NAME,FREQUENCY,COUNTRY,MODE\n");
        // 40000 distinct names with non-ASCII letters, frequencies cycling from 100 to 20099 kHz,
        // and seven countries.
        for (int i = 0; i < 40000; ++i)
            file.write(QStringLiteral("Küstenfunk %1,%2,Österreich %3,USB\n").arg(i).arg(100 + i % 20000).arg(i % 7).toUtf8());
        // 1 << 20 is 1048576 bytes; the test needs the file over that size.
        QVERIFY(file.size() > 1 << 20);
    }
    const QString small = m_dir->filePath(QStringLiteral("small.csv"));
    {
        QFile file(small);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("NAME,FREQUENCY\nKüstenfunk Nord,4583\nRadio Bremen,936\n");
    }
    const QString bad = m_dir->filePath(QStringLiteral("bad.csv"));
    {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The third line has text as its frequency, so this import fails after a good row has
        // already been read.
        file.write("NAME,FREQUENCY\nKüstenfunk Süd,4583\nRadio,six\n");
    }
    // Names of every index and trigger in the file, sorted and joined by commas, to compare the
    // schema before and after.
    auto objects = [&] {
        SqlFile sql(m_db);
        return sql.value(QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master "
                                        "WHERE type IN ('index', 'trigger') ORDER BY name)")).toString();
    };
    // Rows found through the trigram index, and by reading every name.
    auto indexedNames = [&](const QString &pattern) {
        SqlFile sql(m_db);
        return QList<int>{
            sql.value(QStringLiteral("SELECT count(*) FROM RECEIVE_NAME_TRIGRAMS WHERE "
                                     "RECEIVE_NAME_TRIGRAMS MATCH ?"), {u'"' + pattern + u'"'}).toInt(),
            sql.value(QStringLiteral("SELECT count(*) FROM RECEIVE WHERE instr(NAME, ?) > 0"), {pattern}).toInt()};
    };
    // One station is added first, so a later import goes into a table that is not empty.
    fillOneStation();
    const QString before = objects();
    QVERIFY2(before.contains(QStringLiteral("RECEIVE_NAME_TRIGRAMS_INSERT")), qPrintable(before));
    QVERIFY2(before.contains(QStringLiteral("RECEIVE_FREQUENCY")), qPrintable(before));

    StationImportOptions dryRun;
    dryRun.dryRun = true;
    const QByteArray untouched = fileBytes(m_db);
    // A dry run of either size must leave every byte of the file as it was.
    for (const QString &file : {big, small}) {
        QVERIFY(import(file, dryRun).ok);
        QCOMPARE(fileBytes(m_db), untouched);
    }

    QVERIFY(import(big).ok);
    QCOMPARE(objects(), before);
    // Every one of the 40000 imported names contains "Küstenfunk"; the station added first does
    // not.
    QCOMPARE(indexedNames(QStringLiteral("Küstenfunk")), (QList<int>{40000, 40000}));
    // "unk 3999" is found in "Küstenfunk 3999" and in "Küstenfunk 39990" to "Küstenfunk 39999": 1
    // + 10 = 11 rows.
    QCOMPARE(indexedNames(QStringLiteral("unk 3999")), (QList<int>{11, 11}));

    const StationImportReport added = import(small);
    QVERIFY2(added.ok, qPrintable(added.error));
    QCOMPARE(objects(), before);
    // The small file adds "Küstenfunk Nord", giving 40000 + 1 = 40001.
    QCOMPARE(indexedNames(QStringLiteral("Küstenfunk")), (QList<int>{40001, 40001}));
    QCOMPARE(indexedNames(QStringLiteral("Bremen")), (QList<int>{1, 1}));

    const QByteArray imported = fileBytes(m_db);
    // The bad file fails on its third line; its good second line must not remain either.
    QVERIFY(!import(bad).ok);
    QCOMPARE(fileBytes(m_db), imported);
    QCOMPARE(objects(), before);
}

void TestStationImport::formatDetection_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<StationFileFormat>("format");
    QTest::addColumn<bool>("text");

    // Both database headers must count as Jet and not as text.
    QTest::newRow("jet") << QByteArray("\x00\x01\x00\x00Standard Jet DB\x00\x01", 21) << StationFileFormat::Jet << false;
    QTest::newRow("ace") << QByteArray("\x00\x01\x00\x00Standard ACE DB\x00\x02", 21) << StationFileFormat::Jet << false;
    // When the shared Access file cannot be read its bytes are empty, and an empty head is
    // expected to count as CSV and as text.
    QTest::newRow("real_jet_fixture") << fileBytes(jetFixture()).left(64)
                                      << (fileBytes(jetFixture()).isEmpty() ? StationFileFormat::Csv
                                                                            : StationFileFormat::Jet)
                                      << fileBytes(jetFixture()).isEmpty();
    QTest::newRow("eibi") << fileBytes(fixture(QStringLiteral("eibi-sample.csv"))) << StationFileFormat::EiBi << true;
    // A UTF-8 byte-order mark before the EiBi header does not hide it.
    QTest::newRow("eibi_with_bom") << QByteArray("\xEF\xBB\xBFkHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;\n")
                                   << StationFileFormat::EiBi << true;
    // The header decides the format, whatever the file is named.
    QTest::newRow("csv_named_like_nothing") << QByteArray("NAME,FREQUENCY\nA,1\n") << StationFileFormat::Csv << true;
    // A kHz column without the station column is not taken for EiBi.
    QTest::newRow("csv_khz_without_station") << QByteArray("kHz:75;Name\n") << StationFileFormat::Csv << true;
    // A single NUL byte in a text file does not make it binary.
    QTest::newRow("csv_with_one_nul") << fileBytes(fixture(QStringLiteral("malformed-control.csv")))
                                      << StationFileFormat::Csv << true;
    // UTF-16 with its mark is text even though every second byte is NUL.
    QTest::newRow("utf16_with_mark") << QByteArray("\xFF\xFEN\0A\0M\0E\0,\0", 12) << StationFileFormat::Csv << true;
    // Binary files fall back to CSV as their format but are not text; the import then turns them
    // down.
    QTest::newRow("gzip") << fileBytes(fixture(QStringLiteral("not-text.csv.gz"))) << StationFileFormat::Csv << false;
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29)
                         << StationFileFormat::Csv << false;
}

void TestStationImport::formatDetection()
{
    QFETCH(QByteArray, head);
    QFETCH(StationFileFormat, format);
    QFETCH(bool, text);
    // Format and text are checked on the same head independently of each other.
    QCOMPARE(detectStationFileFormat(head), format);
    QCOMPARE(looksLikeText(head), text);
}

void TestStationImport::fieldConversion_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // Dates are always given as text: converted to the store's date text, or kept exactly as they
    // came.
    QTest::addColumn<QString>("expected");   // "-" for no frequency

    QTest::newRow("frequency_point") << "frequency" << "6000.5" << "6000.5";
    // A decimal comma is read as a decimal point.
    QTest::newRow("frequency_comma") << "frequency" << "6000,5" << "6000.5";
    QTest::newRow("frequency_blanks") << "frequency" << " 936 " << "936";
    QTest::newRow("frequency_text") << "frequency" << "six" << "-";
    // Units are not stripped; a frequency must be a bare number.
    QTest::newRow("frequency_unit") << "frequency" << "6000 kHz" << "-";
    QTest::newRow("frequency_empty") << "frequency" << "" << "-";
    // A value with both a grouping point and a decimal comma is refused rather than guessed.
    QTest::newRow("frequency_grouped") << "frequency" << "1.234,5" << "-";
    QTest::newRow("date_iso") << "date" << "2024-03-01" << date(2024, 3, 1);
    QTest::newRow("date_iso_time") << "date" << "2024-03-01 00:00:00" << date(2024, 3, 1);
    // The Access export's dates are month, day and two-digit year, followed by a time.
    QTest::newRow("date_access") << "date" << "03/01/24 00:00:00" << date(2024, 3, 1);
    // Two-digit years map to different centuries: 99 gives 1999 here and 29 gives 2029 in the next
    // row.
    QTest::newRow("date_access_1999") << "date" << "12/31/99 00:00:00" << date(1999, 12, 31);
    QTest::newRow("date_access_2029") << "date" << "01/02/29 00:00:00" << date(2029, 1, 2);
    // A date that cannot exist is kept as the same text, not turned into another day.
    QTest::newRow("date_impossible_kept") << "date" << "1900-01-00 00:00:00" << "1900-01-00 00:00:00";
    QTest::newRow("date_other_kept") << "date" << "01.03.2024" << "01.03.2024";
    // The Access shape without its time part is not converted.
    QTest::newRow("date_access_without_time_kept") << "date" << "03/01/24" << "03/01/24";
}

void TestStationImport::fieldConversion()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    if (kind == QLatin1String("frequency")) {
        const std::optional<double> f = importedFrequency(text);
        // 17 significant digits show any rounding the conversion might bring.
        QCOMPARE(f ? QString::number(*f, 'g', 17) : QStringLiteral("-"), expected);
    } else {
        QCOMPARE(importedDate(text), expected);
    }
}

void TestStationImport::importFixture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<StationFileFormat>("format");
    // In every row here records = added + folded + outOfRange: 14 = 11 + 3 + 0 for EiBi and 5 = 3
    // + 0 + 2 for both spreadsheet files.
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("folded");
    QTest::addColumn<int>("outOfRange");
    QTest::addColumn<QStringList>("skippedColumns");
    QTest::addColumn<QList<ExpectedRow>>("rows");

    // An invalid QVariant stands for "any Number" in the first field and for an expected NULL
    // elsewhere.
    const QVariant null;
    // Windows-1252 names, one station per frequency and name.
    QTest::newRow("eibi") << "eibi-sample.csv" << StationFileFormat::EiBi << 14 << 11 << 3 << 0
                          << QStringList()
                          << QList<ExpectedRow>{
                                 {null, "R Romania Antena Satelor", 153, "ROU", null},
                                 {null, "R Habana Cuba", 6000, "CUB", null},
                                 {null, "China R Int.", 6000, "CHN", null},
                                 {null, "Radio Educación", 6185, "MEX", null},
                                 {null, "R Exterior de España", 9650, "E", null},
                                 {null, "R Exterior de España", 12030, "E", null},
                                 {null, "Rádio Nacional da Amazônia", 11780, "B", null},
                                 {null, "Voice of Nigeria", 7255, "NIG", null},
                                 {null, "R Côte d'Ivoire", 7350, "CTI", null},
                                 {null, "Shortwaveservice Kall", 3985, "D", null},
                                 {null, "R Nacional de Guinea Ecuatorial", 5005.5, "GNE", null},
                             };
    // Quoted commas, a line break and doubled quotes; the export's dates;
    // record numbers with gaps kept.
    QTest::newRow("mdb_export_shape") << "mdb-export-receive.csv" << StationFileFormat::Csv << 5 << 5 << 0 << 0
                                      << QStringList()
                                      << QList<ExpectedRow>{
                                             {1, "Deutsche Welle", 6075, "Germany", date(2024, 3, 1)},
                                             {2, "Radio \"Vatican\"", 9645.5, "Vatican", date(1999, 12, 31)},
                                             {5, "Wetterdienst, Hamburg", 7880, "Germany", null},
                                             {17, "Küstenfunk\nNorddeich", 4583, "Germany", date(2003, 7, 15)},
                                             {18, "", 2500, null, "last spring"},
                                         };
    // Byte-order mark, lower-case header, decimal commas, two rows outside
    // the tunable range, one column the table does not have; and the same
    // saved by a spreadsheet as "Unicode text" (UTF-16 with its mark).
    const QList<ExpectedRow> spreadsheetRows{
        {null, "Radio Österreich International", 6155, "Österreich", date(2024, 3, 1)},
        {null, "Radio Bremen", 936, "Germany", date(2024, 3, 1)},
        {null, "Ærø Radio", 1785.5, "Danmark", "01.03.2024"},
    };
    // The Remarks column, which the table lacks, is reported as skipped rather than failing the
    // import.
    QTest::newRow("semicolon_bom") << "semicolon-bom.csv" << StationFileFormat::Csv << 5 << 3 << 0 << 2
                                   << QStringList{"Remarks"} << spreadsheetRows;
    // The UTF-16 file must give the same counts and the same rows as its UTF-8 twin.
    QTest::newRow("utf16") << "utf16-spreadsheet.csv" << StationFileFormat::Csv << 5 << 3 << 0 << 2
                           << QStringList{"Remarks"} << spreadsheetRows;
}

void TestStationImport::importFixture()
{
    QFETCH(QString, file);
    QFETCH(StationFileFormat, format);
    QFETCH(int, records);
    QFETCH(int, added);
    QFETCH(int, folded);
    QFETCH(int, outOfRange);
    QFETCH(QStringList, skippedColumns);
    QFETCH(QList<ExpectedRow>, rows);

    const StationImportReport report = import(fixture(file));
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.format, format);
    QCOMPARE(int(report.records), records);
    QCOMPARE(int(report.added), added);
    QCOMPARE(int(report.folded), folded);
    QCOMPARE(int(report.outOfRange), outOfRange);
    QCOMPARE(report.skippedColumns, skippedColumns);
    // The summary must name the same number of added stations.
    QVERIFY(report.summary().contains(QStringLiteral("%1 stations added").arg(added)));

    SqlFile sql(m_db);
    // Read without ORDER BY and compared position by position with the expected rows, in table
    // order.
    const QList<QVariantList> stored =
        sql.rows(QStringLiteral("SELECT Number, NAME, FREQUENCY, COUNTRY, DATE, typeof(FREQUENCY) FROM RECEIVE"));
    QCOMPARE(stored.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const ExpectedRow &want = rows.at(i);
        const QVariantList &got = stored.at(i);
        // Number is compared only where the row gives one, since EiBi and spreadsheet imports
        // number rows themselves.
        if (want.number.isValid())
            QCOMPARE(got.at(0).toLongLong(), want.number.toLongLong());
        QCOMPARE(got.at(1).toString(), want.name);
        // NAME is never NULL; an empty name is stored as empty text, as with Number 18.
        QVERIFY(!got.at(1).isNull());
        QCOMPARE(got.at(2).toDouble(), want.frequency);
        // FREQUENCY is stored as real even when the file's value is a whole number.
        QCOMPARE(got.at(5).toString(), QStringLiteral("real"));
        // Null-ness and text are compared apart, so an empty string and NULL are not confused.
        QCOMPARE(got.at(3).isNull(), want.country.isNull());
        QCOMPARE(got.at(3).toString(), want.country.toString());
        QCOMPARE(got.at(4).isNull(), want.date.isNull());
        QCOMPARE(got.at(4).toString(), want.date.toString());
    }
}

void TestStationImport::malformedFileLeavesDatabase_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");

    // Every message starts with the file name and, where a line is meant, the line number.
    QTest::newRow("unclosed_quote") << "malformed-quote.csv" << "malformed-quote.csv:3: a quoted field is not closed";
    // The bad row starts on line 5: the row before it spans two lines.
    QTest::newRow("text_in_frequency")
        << "malformed-frequency.csv"
        << "malformed-frequency.csv:5: column FREQUENCY: \"six thousand\" is not a frequency in kHz";
    QTest::newRow("missing_name_column") << "malformed-noname.csv"
                                         << "malformed-noname.csv:1: the header has no column NAME";
    // The NUL shows as an escape in the message instead of being written out raw.
    QTest::newRow("nul_in_name") << "malformed-control.csv"
                                 << "malformed-control.csv:3: column NAME: \"Radio\\x00B\" holds the control character U+0000";
    // A file that is neither text nor a database gets a message with no line number.
    QTest::newRow("not_text") << "not-text.csv.gz"
                              << "not-text.csv.gz: not a station file: neither text (CSV, an EiBi schedule) "
                                 "nor an Access/Jet database";
}

void TestStationImport::malformedFileLeavesDatabase()
{
    QFETCH(QString, file);
    QFETCH(QString, message);

    // With one station present, an import that emptied or changed the table would show in the
    // bytes and the count.
    fillOneStation();
    const QByteArray before = fileBytes(m_db);
    const StationImportReport report = import(fixture(file));
    QVERIFY(!report.ok);
    QVERIFY2(report.error.contains(message), qPrintable(report.error));
    QCOMPARE(report.added, 0);
    // The whole file is compared, so even a rolled-back write that changed any byte fails the
    // test.
    QCOMPARE(fileBytes(m_db), before);
    QCOMPARE(m_store->stationCount(nullptr).value_or(-1), 1);
}

void TestStationImport::numbersOnlyIntoEmptyTable()
{
    fillOneStation();
    // This fixture carries its own Number column.
    const QString file = fixture(QStringLiteral("mdb-export-receive.csv"));
    // Kept numbers go only into an empty table; the message points to the --new-numbers option and
    // the Number column.
    StationImportReport refused = import(file);
    QVERIFY(!refused.ok);
    QVERIFY2(refused.error.contains(QStringLiteral("--new-numbers")), qPrintable(refused.error));
    QVERIFY(refused.error.contains(QStringLiteral("Number")));
    QCOMPARE(m_store->stationCount(nullptr).value_or(-1), 1);

    StationImportOptions options;
    // With new numbers the file's numbers are dropped and rows are numbered from the existing
    // ones.
    options.newNumbers = true;
    const StationImportReport renumbered = import(file, options);
    QVERIFY2(renumbered.ok, qPrintable(renumbered.error));
    QVERIFY(!renumbered.numbersKept);
    SqlFile sql(m_db);
    QCOMPARE(sql.rows(QStringLiteral("SELECT Number FROM RECEIVE")).size(), 6);
    // 1 existing station plus 5 imported gives Numbers 1 to 6; the file's gaps (5, 17, 18) are not
    // kept.
    QCOMPARE(sql.value(QStringLiteral("SELECT group_concat(Number) FROM (SELECT Number FROM RECEIVE ORDER BY Number)")).toString(),
             QStringLiteral("1,2,3,4,5,6"));
}

void TestStationImport::duplicateNumberNamesLine()
{
    const QString path = m_dir->filePath(QStringLiteral("twice.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Number,NAME,FREQUENCY\n4,A,6000\n\n4,B,6010\n");
    file.close();
    const StationImportReport report = import(path);
    QVERIFY(!report.ok);
    // The error names the line of the second use of the number, and the number itself.
    QVERIFY2(report.error.startsWith(path + QStringLiteral(":4: ")), qPrintable(report.error));
    QVERIFY2(report.error.contains(QStringLiteral("(Number 4)")), qPrintable(report.error));
    QCOMPARE(m_store->stationCount(nullptr).value_or(-1), 0);
}

void TestStationImport::dryRunWritesNothing()
{
    fillOneStation();
    const QByteArray before = fileBytes(m_db);
    StationImportOptions options;
    options.dryRun = true;
    const StationImportReport report = import(fixture(QStringLiteral("eibi-sample.csv")), options);
    QVERIFY2(report.ok, qPrintable(report.error));
    // A dry run counts the same 11 stations a real import of this file adds, but writes none of
    // them.
    QCOMPARE(report.added, 11);
    // Only the wording of the summary tells that nothing was written.
    QVERIFY(report.summary().contains(QStringLiteral("would be added")));
    QCOMPARE(fileBytes(m_db), before);

    // The checks of the engine run too.
    const QString path = m_dir->filePath(QStringLiteral("twice.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Number,NAME,FREQUENCY\n7,A,6000\n7,B,6010\n");
    file.close();
    // options still has dryRun set; numbers are kept so the engine's check for unique numbers
    // applies.
    options.newNumbers = false;
    StationStore empty;
    // An in-memory store has an empty table, so a file with numbers is accepted up to the
    // duplicate.
    QVERIFY(empty.open(QStringLiteral(":memory:")));
    const StationImportReport twice = StationImporter(empty).importFile(path, options);
    QVERIFY(!twice.ok);
    QVERIFY2(twice.error.contains(path + QStringLiteral(":3: ")), qPrintable(twice.error));
}

// A result not read to its end (as the search window keeps a large one)
// holds the file: after the busy timeout the import gives up, says why and
// has written nothing.
void TestStationImport::readerHoldingTheDatabase()
{
    fillOneStation();
    // The store is reopened with a 100 ms busy timeout so the blocked import gives up quickly.
    m_store.reset();
    StationStore::Options quick;
    quick.busyTimeoutMs = 100;
    m_store = std::make_unique<StationStore>();
    QVERIFY(m_store->open(m_db, quick));
    {
        // A second store stands for the running program and writes 300 stations of its own.
        StationStore program;
        QVERIFY(program.open(m_db));
        for (int i = 0; i < 300; ++i)
            QVERIFY(program.addStation(QStringLiteral("Station %1").arg(i), 1000 + i, QString(), nullptr));
        QSqlError error;
        // The search result is read only to its first row and stays open until the end of this
        // block, holding the file.
        QSqlQuery open = program.runSearch(SearchCriteria{QStringLiteral("0"), QStringLiteral("0"), {}, false, false, {}, {}}, &error);
        QVERIFY(open.next());

        const StationImportReport report = import(fixture(QStringLiteral("eibi-sample.csv")));
        QVERIFY(!report.ok);
        // The import's error must say that the database is held by another program.
        QVERIFY2(report.error.contains(QStringLiteral("another program holds the database")), qPrintable(report.error));
    }
    // 1 + 300 = 301: the stations from both stores are there, and none from the failed import.
    QCOMPARE(m_store->stationCount(nullptr).value_or(-1), 301);
    QVERIFY2(import(fixture(QStringLiteral("eibi-sample.csv"))).ok, "the import works once the result is let go");
}

// Every kind of value, including a column another program added, goes out
// and comes back as it was.
void TestStationImport::roundTrip()
{
    // The store is closed so that the schema change and the rows go straight in through SqlFile.
    m_store.reset();
    // REMARK gets no declared type, so SQLite keeps each value in the type it is given.
    const QString extraColumn = QStringLiteral("ALTER TABLE RECEIVE ADD COLUMN REMARK");
    {
        SqlFile sql(m_db);
        // exec returns the error; an invalid QSqlError means the statement succeeded.
        QVERIFY(!sql.exec(extraColumn).isValid());
        const QString insert = QStringLiteral(
            "INSERT INTO RECEIVE (Number, NAME, FREQUENCY, COUNTRY, MODE, BANDWITH, BFO, AGC, "
            "RF_GAIN, SQUELCH, NOISE_BLANKER, DATE, REMARK) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
        const QVariant null;
        // Rows with quotes and commas, CR LF, tabs and semicolons, a sum that is inexact in
        // binary, empty text next to NULL, an integer and a real in REMARK, CJK letters, padded
        // text and a DATE that is no date.
        const QList<QVariantList> rows = {
            {3, "Radio \"Quote\", comma", 6000.5, "Österreich", "AM", "6", "0", "FAST", "10", "OFF",
             "ON", date(2024, 3, 1), "text"},
            {4, "Zeilen\r\numbruch\nund ; Tab\t", 0.1 + 0.2 + 15000, "", null, null, null, null, null,
             null, null, "01.02.2003", 42},
            {9, "", 10.0, null, "USB", "2.4", null, null, null, null, null, null, 3.25},
            {12, "日本の短波", 30000.0, "JPN", "CW", " padded ", null, null, null, null, null, "",
             null},
        };
        for (const QVariantList &row : rows)
            QVERIFY(!sql.exec(insert, row).isValid());
    }
    // The typed snapshot that the copy must equal in the end.
    const QList<QVariantList> original = typedRows(m_db);
    QCOMPARE(original.size(), 4);

    QBuffer csvText;
    csvText.open(QIODevice::WriteOnly);
    {
        StationStore store;
        QVERIFY(store.open(m_db));
        QString error;
        // exportTo returns the number of rows written: all 4.
        QCOMPARE(StationExporter(store).exportTo(csvText, &error), 4);
    }
    const QString exported = m_dir->filePath(QStringLiteral("export.csv"));
    {
        QFile file(exported);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(csvText.data());
    }
    // The header lists every column, REMARK included, and ends with CR LF.
    QVERIFY(csvText.data().startsWith(
        "Number,NAME,FREQUENCY,COUNTRY,MODE,BANDWITH,BFO,AGC,RF_GAIN,SQUELCH,NOISE_BLANKER,DATE,REMARK\r\n"));

    // The target file is created through a StationStore and then given the same extra column, so
    // the two tables match.
    const QString copy = m_dir->filePath(QStringLiteral("copy.mdb"));
    StationStore target;
    QVERIFY(target.open(copy));
    {
        SqlFile sql(copy);
        QVERIFY(!sql.exec(extraColumn).isValid());
    }
    // The copy's table is empty, so the file's numbers can be kept.
    const StationImportReport report = StationImporter(target).importFile(exported, {});
    QVERIFY2(report.ok, qPrintable(report.error));
    QVERIFY(report.numbersKept);
    // Values and their storage classes must come back unchanged.
    QCOMPARE(typedRows(copy), original);
}

void TestStationImport::jetFileWithoutReceive()
{
    // The Access file lives outside the project, so the test is skipped when it is not there.
    if (!QFile::exists(jetFixture()))
        QSKIP(qPrintable(QStringLiteral("the Access file %1 is not there (it is kept outside the project)")
                             .arg(jetFixture())));
    if (QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty())
        QSKIP("mdbtools is not installed");
    const StationImportReport report = import(jetFixture());
    QVERIFY(!report.ok);
    QCOMPARE(report.format, StationFileFormat::Jet);
    // The error lists the tables the file does have.
    QVERIFY2(report.error.contains(QStringLiteral("the file has no table RECEIVE; its tables: DateTest")),
             qPrintable(report.error));
    QCOMPARE(m_store->stationCount(nullptr).value_or(-1), 0);
}

// No real Access file with a table RECEIVE is at hand: scripts stand in for
// mdb-tables and mdb-export and hand over a CSV in mdb-export's shape.
void TestStationImport::jetFileThroughScriptedTools()
{
    const QString jet = m_dir->filePath(QStringLiteral("OLD.MDB"));
    {
        QFile file(jet);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A Jet header padded with zeros to 20 + 2028 = 2048 bytes; only the header is read here,
        // since the scripts answer in place of a real database.
        file.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(2028, '\0'));
    }
    // The table appears as "Receive"; the doubled backslashes leave "\n" for printf to turn into
    // line breaks.
    ScriptedMdbTools tools(QStringLiteral("MSysObjects\\nReceive\\n"),
                           fixture(QStringLiteral("mdb-export-receive.csv")));
    const StationImportReport report = import(jet);
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.format, StationFileFormat::Jet);
    QCOMPARE(report.added, 5);
    QVERIFY(report.numbersKept);
    // mdb-export gets the date and time formats, then the file and the table name as mdb-tables
    // listed it.
    QCOMPARE(tools.exportArguments(),
             QStringLiteral("-D %Y-%m-%d -T %Y-%m-%d %H:%M:%S ") + jet + QStringLiteral(" Receive"));
    SqlFile sql(m_db);
    // A line break inside a name survives the export and the import.
    QCOMPARE(sql.value(QStringLiteral("SELECT NAME FROM RECEIVE WHERE Number=17")).toString(),
             QStringLiteral("Küstenfunk\nNorddeich"));
}

void TestStationImport::jetWithoutMdbtools()
{
    const QString jet = m_dir->filePath(QStringLiteral("OLD.MDB"));
    {
        QFile file(jet);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only a 20-byte ACE header: detection sees Jet, and the import stops at the missing
        // tools.
        file.write(QByteArray("\x00\x01\x00\x00Standard ACE DB\x00", 20));
    }
    // With PATH holding only an empty directory, neither mdbtools program is found.
    ScriptedMdbTools noTools(QString(), QString(), false);
    const StationImportReport report = import(jet);
    QVERIFY(!report.ok);
    // The message names the package that provides the tools.
    QVERIFY2(report.error.contains(QStringLiteral("Debian package mdbtools")), qPrintable(report.error));
}

void TestStationImport::importedScheduleIsSearchable_data()
{
    QTest::addColumn<QString>("frq1");
    QTest::addColumn<QString>("frq2");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wildcards");
    QTest::addColumn<QString>("country");
    // Names in the order the result model returns them.
    QTest::addColumn<QStringList>("found");

    // Both wildcard boxes are set, and a lower-case part of the name finds both stations whose
    // name contains "España".
    QTest::newRow("name_any_case_accents") << "0" << "0" << "españa" << true << ""
                                           << QStringList{"R Exterior de España", "R Exterior de España"};
    // Without wildcards the whole name matches, though given in lower case.
    QTest::newRow("whole_name") << "0" << "0" << "rádio nacional da amazônia" << false << ""
                                << QStringList{"Rádio Nacional da Amazônia"};
    QTest::newRow("country") << "0" << "0" << "" << false << "CUB" << QStringList{"R Habana Cuba"};
    // 5000 to 6200 kHz finds the stations at 5005.5, 6000, 6000 and 6185 kHz, listed here in the
    // order the result gives them.
    QTest::newRow("frequency_range") << "5000" << "6200" << "" << false << ""
                                     << QStringList{"R Nacional de Guinea Ecuatorial", "R Habana Cuba",
                                                    "China R Int.", "Radio Educación"};
    // Range and country together: both of country E's frequencies, 9650 and 12030 kHz, are in
    // range.
    QTest::newRow("range_and_country") << "9000" << "13000" << "" << false << "E"
                                       << QStringList{"R Exterior de España", "R Exterior de España"};
}

// The program's search window, opened before the import on its own store
// (as the running program has it), finds the new stations at its next
// search.
void TestStationImport::importedScheduleIsSearchable()
{
    QFETCH(QString, frq1);
    QFETCH(QString, frq2);
    QFETCH(QString, name);
    QFETCH(bool, wildcards);
    QFETCH(QString, country);
    QFETCH(QStringList, found);

    VelmCode values;
    values.INI_FILE = m_dir->filePath(QStringLiteral("VELM.INI"));
    values.MDB_FILE = m_db;
    ScriptedDialogs dialogs;
    // The window works on m_store, the store opened in init, while the import below goes through
    // another store.
    REC_TAB window(values, dialogs, *m_store);
    window.show();
    // The grid is empty before the import.
    QCOMPARE(window.DBGrid1()->model()->rowCount(), 0);

    // A separate store on the same file does the import, as a second program would.
    StationStore tool;
    QVERIFY(tool.open(m_db));
    const StationImportReport report =
        StationImporter(tool).importFile(fixture(QStringLiteral("eibi-sample.csv")), {});
    QVERIFY2(report.ok, qPrintable(report.error));

    window.FRQ1()->setText(frq1);
    window.FRQ2()->setText(frq2);
    window.SE_NAME()->setText(name);
    window.PRZED()->setChecked(wildcards);
    window.PO()->setChecked(wildcards);
    window.COUNTRY()->setCurrentText(country);
    // Runs the search exactly as the search button does.
    window.Command1_Click();

    // The grid's model must be a StationResultModel for its record to be read.
    auto *model = qobject_cast<StationResultModel *>(window.DBGrid1()->model());
    QVERIFY(model);
    const int nameColumn = model->record().indexOf(QStringLiteral("NAME"));
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->data(model->index(row, nameColumn)).toString();
    QCOMPARE(names, found);
    // The search must run without raising any dialog.
    QVERIFY(dialogs.shown.isEmpty());
}

// Creates the application object the widgets in importedScheduleIsSearchable need and runs every
// test slot in order.
QTEST_MAIN(TestStationImport)
#include "tst_stationimport.moc"
