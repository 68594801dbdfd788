/*
 * Exercises the station store against real SQLite files in a fresh temporary directory per test:
 * how it opens, creates or leaves alone a RECEIVE table, its record reads and writes, its
 * case-folding LIKE, and the search statement it builds from criteria. Most tests prepare a file
 * through SqlFile, open a StationStore on the same path and then read the file back through
 * SqlFile to see what the store changed. The search tests share one fixture from searchcases, and
 * the order and plan checks run the store's own statement under EXPLAIN QUERY PLAN.
 */
#include "stations/searchstatement.h"
#include "stations/stationstore.h"
#include "stations/storesql.h"

#include "searchcases.h"
#include "sqlfile.h"

#include <QDir>
#include <QSqlQueryModel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>


// The store on real SQLite files: what it does to files it finds, the
// record operations, the case-folding LIKE and the search statement.
class TestStationStore : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so each case starts with an empty
    // directory and no leftover file.
    void init();

    // Statements for a server with their numbers written in.
    void withNumbers_data();
    void withNumbers();

    // Files.
    void createsMissingFile();
    void keepsExistingTableAsItIs();
    void refusesFileThatIsNoDatabase_data();
    void refusesFileThatIsNoDatabase();
    void readsWriteProtectedFile();
    void reportsLockedDatabase();
    void twoStoresShareOneFile();

    // Records.
    void recordNumber_data();
    void recordNumber();
    void writesTouchOnlyTheirRow();
    void valueTextsAreNeverSql();
    void distinctValues();

    // LIKE.
    void like_data();
    void like();
    void likeRejectsLongEscape();

    // Search.
    void likePattern_data();
    void likePattern();
    void statementOfTheExample();
    void search_data();
    void search();
    void rangeComparesNumbersOnly_data();
    void rangeComparesNumbersOnly();
    void searchResultFeedsModelAndAllowsWrites();
    void searchOrderIsThePlansOwn_data();
    void searchOrderIsThePlansOwn();

private:
    // Every test uses this one file name inside the current temporary directory, so SqlFile and
    // the store always meet on the same file.
    QString path() const { return m_dir->filePath(QStringLiteral("VELM.MDB")); }
    // Collects NAME from every remaining row and sorts the list, so comparisons do not depend on
    // the order the search returns.
    static QStringList names(QSqlQuery &query);
    void fillSearchFixture();

    // Replaced in init; the old QTemporaryDir is destroyed with its contents when the pointer is
    // reassigned.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QStringList TestStationStore::names(QSqlQuery &query)
{
    QStringList result;
    while (query.next())
        result << query.value(QStringLiteral("NAME")).toString();
    std::sort(result.begin(), result.end());
    return result;
}

void TestStationStore::init()
{
    // A new directory per run keeps files from one case out of the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestStationStore::createsMissingFile()
{
    StationStore store;
    // Opening a path with no file must create the file and the table.
    QVERIFY2(store.open(path()), qPrintable(store.openError().text()));
    QVERIFY(QFile::exists(path()));

    SqlFile file(path());
    QList<QVariantList> columns;
    for (const QVariantList &c : file.rows(QStringLiteral("PRAGMA table_info(RECEIVE)")))
        columns << QVariantList{c.at(1), c.at(2), c.at(5)}; // name, type, pk
    // The expected schema in column order; Number is the only primary key, and BANDWITH is spelled
    // as the store writes it.
    const QList<QVariantList> expected = {
        {"Number", "INTEGER", 1}, {"NAME", "TEXT", 0},    {"FREQUENCY", "REAL", 0},
        {"COUNTRY", "TEXT", 0},   {"MODE", "TEXT", 0},    {"BANDWITH", "TEXT", 0},
        {"BFO", "TEXT", 0},       {"AGC", "TEXT", 0},     {"RF_GAIN", "TEXT", 0},
        {"SQUELCH", "TEXT", 0},   {"NOISE_BLANKER", "TEXT", 0}, {"DATE", "TEXT", 0},
    };
    QCOMPARE(columns, expected);
    // The stored CREATE text must carry AUTOINCREMENT, which keeps SQLite from reusing the number
    // of a deleted row.
    QVERIFY(file.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='RECEIVE'"))
                .toString()
                .contains(QStringLiteral("AUTOINCREMENT")));
    QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM RECEIVE")).toInt(), 0);
    // The last column of a query plan row is its detail text; it names an index only if the store
    // created one that covers FREQUENCY.
    const QString plan = file.rows(QStringLiteral(
        "EXPLAIN QUERY PLAN SELECT * FROM RECEIVE WHERE FREQUENCY>=1")).first().last().toString();
    QVERIFY2(plan.contains(QStringLiteral("INDEX")), qPrintable(plan));
}

void TestStationStore::keepsExistingTableAsItIs()
{
    {
        SqlFile file(path());
        // Builds a table by hand with an extra REMARK column the store does not know, plus text
        // dates in two formats and a NULL BFO.
        QVERIFY(!file.exec(QStringLiteral(
            "CREATE TABLE RECEIVE (Number INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, "
            "FREQUENCY REAL, COUNTRY TEXT, MODE TEXT, BANDWITH TEXT, BFO TEXT, AGC TEXT, "
            "RF_GAIN TEXT, SQUELCH TEXT, NOISE_BLANKER TEXT, DATE TEXT, REMARK TEXT)")).isValid());
        QVERIFY(!file.exec(QStringLiteral(
            "INSERT INTO RECEIVE (Number, NAME, FREQUENCY, COUNTRY, BFO, DATE, REMARK) "
            "VALUES (7, 'Radio Berlin', 605, 'Germany', '+1.5', '01.02.1999', 'keep me'), "
            "(9, 'BBC', 648, 'UK', NULL, '1999-03-04', NULL)")).isValid());
    }
    // The inner SqlFile is closed by the end of the block above; this one reads the file before
    // and after the store opens it.
    SqlFile file(path());
    const QString everything = QStringLiteral("SELECT * FROM RECEIVE ORDER BY Number");
    const QList<QVariantList> before = file.rows(everything);
    const QVariant schemaBefore = file.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='RECEIVE'"));

    StationStore store;
    QVERIFY2(store.open(path()), qPrintable(store.openError().text()));
    // Opening must leave every row and the stored schema text unchanged, yet still add the
    // FREQUENCY index.
    QCOMPARE(file.rows(everything), before);
    QCOMPARE(file.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='RECEIVE'")), schemaBefore);
    const QString plan = file.rows(QStringLiteral(
        "EXPLAIN QUERY PLAN SELECT * FROM RECEIVE WHERE FREQUENCY>=1")).first().last().toString();
    QVERIFY2(plan.contains(QStringLiteral("INDEX")), qPrintable(plan));

    QSqlError error;
    const std::optional<qint64> added = store.addStation(QStringLiteral("New"), 700, QStringLiteral("today"), &error);
    QVERIFY(!error.isValid());
    // The highest existing number is 9, so AUTOINCREMENT hands out 10.
    QCOMPARE(added.value(), 10);
    // Rows 7 and 9 stay as they were, and the new row leaves the unknown REMARK column NULL.
    QCOMPARE(file.rows(QStringLiteral("SELECT * FROM RECEIVE WHERE Number<10 ORDER BY Number")), before);
    QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM RECEIVE WHERE Number=10 AND REMARK IS NULL")).toInt(), 1);
    QCOMPARE(store.findStation(7, &error)->name, QStringLiteral("Radio Berlin"));
}

void TestStationStore::refusesFileThatIsNoDatabase_data()
{
    QTest::addColumn<QByteArray>("content");

    // A text file in settings format, which SQLite rejects as not a database.
    QTest::newRow("settings text") << QByteArray("[MAREND]\r\nFRQDISP=605.00\r\n\r\n[QUICK KEY]\r\nQ1=7\r\n");
    // 4096 bytes filled from the index (i*37+11, low byte), so the content is fixed from run to
    // run but is not a database.
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 37 + 11) & 0xff);
    QTest::newRow("binary of another kind") << binary;
    // A correct 16-byte SQLite magic followed by 84 filler bytes makes a 100-byte header whose
    // fields are invalid.
    QTest::newRow("truncated database header") << QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\x01');
}

void TestStationStore::refusesFileThatIsNoDatabase()
{
    QFETCH(QByteArray, content);
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    StationStore store;
    // Opening must fail and leave the store closed rather than half-open.
    QVERIFY(!store.open(path()));
    QVERIFY(!store.isOpen());
    const QString reason = engineErrorText(store.openError());
    // SQLite reports these files either as not a database or as malformed, so either phrase is
    // accepted.
    QVERIFY2(reason.contains(QStringLiteral("not a database"))
                 || reason.contains(QStringLiteral("malformed")),
             qPrintable(reason));

    // Later use reports the same reason instead of touching the file.
    QSqlError error;
    QVERIFY(!store.addStation(QStringLiteral("x"), 1, QString(), &error));
    QVERIFY(engineErrorText(error).contains(reason));
    QVERIFY(!store.findStation(QStringLiteral("1"), &error));
    QVERIFY(error.isValid());
    store.close();

    // The file must be byte-for-byte unchanged, and no journal or other side file may be left in
    // the directory.
    QCOMPARE(fileBytes(path()), content);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("VELM.MDB")});
}

void TestStationStore::readsWriteProtectedFile()
{
    {
        SqlFile file(path());
        // Writes a table in the store's own format with one row, so the store has nothing to
        // create on open.
        QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES ('Radio Berlin', 605)")).isValid());
    }
    // Saved bytes let the end of the test prove nothing was written.
    const QByteArray before = fileBytes(path());

    StationStore::Options options;
    // Root writes through file permissions; open read-only to get the same.
    options.readOnly = !makeWriteProtected(path());
    StationStore store;
    QVERIFY2(store.open(path(), options), qPrintable(store.openError().text()));

    QSqlError error;
    // The record number is given as text here, the form a user types.
    const std::optional<StationRecord> station = store.findStation(QStringLiteral("1"), &error);
    QVERIFY(!error.isValid());
    QCOMPARE(station->name, QStringLiteral("Radio Berlin"));
    // A lower bound of 600 with no upper bound and the name pattern radio* match the single row at
    // 605.
    QSqlQuery result = store.runSearch(SearchCriteria{QStringLiteral("600"), QString(), QStringLiteral("radio*"), false, false, QString(), QString()}, &error);
    QVERIFY(!error.isValid());
    QCOMPARE(names(result), QStringList{QStringLiteral("Radio Berlin")});

    // Writes must fail with SQLite's readonly error instead of silently doing nothing.
    QVERIFY(!store.addStation(QStringLiteral("New"), 700, QString(), &error));
    QVERIFY2(engineErrorText(error).contains(QStringLiteral("readonly")), qPrintable(error.text()));
    QVERIFY(!store.updateStation(1, 700, QString(), &error));
    QVERIFY(error.isValid());
    store.close();

    SqlFile file(path(), QStringLiteral("QSQLITE_OPEN_READONLY"));
    // Opening read-only must not have added the FREQUENCY index, so the file holds no index at
    // all.
    QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index'")).toInt(), 0);

    QCOMPARE(fileBytes(path()), before);
}

void TestStationStore::reportsLockedDatabase()
{
    StationStore::Options options;
    // A short busy timeout makes the locked calls below fail quickly instead of waiting.
    options.busyTimeoutMs = 50;
    StationStore store;
    QVERIFY(store.open(path(), options));
    QSqlError error;
    QCOMPARE(store.addStation(QStringLiteral("Radio Berlin"), 605, QStringLiteral("d1"), &error).value(), 1);

    // A second connection with no busy timeout, used to hold an exclusive lock on the same file.
    SqlFile other(path(), QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    const QString everything = QStringLiteral("SELECT * FROM RECEIVE ORDER BY Number");
    const QList<QVariantList> before = other.rows(everything);
    // An exclusive transaction blocks other connections from reading as well as writing.
    QVERIFY(!other.exec(QStringLiteral("BEGIN EXCLUSIVE")).isValid());

    QVERIFY(!store.addStation(QStringLiteral("New"), 700, QStringLiteral("d2"), &error));
    QVERIFY2(engineErrorText(error).contains(QStringLiteral("locked")), qPrintable(error.text()));
    QVERIFY(!store.updateStation(1, 700, QStringLiteral("d2"), &error));
    QVERIFY2(engineErrorText(error).contains(QStringLiteral("locked")), qPrintable(error.text()));
    // Even the read fails while the lock is held, and it reports an error instead of returning no
    // station.
    QVERIFY(!store.findStation(1, &error));
    QVERIFY(error.isValid());

    QVERIFY(!other.exec(QStringLiteral("ROLLBACK")).isValid());
    // Rolling back leaves the other connection's view exactly as before, so the failed store
    // writes reached nothing.
    QCOMPARE(other.rows(everything), before);

    // Nothing of the failed writes is left pending on the store's side.
    QVERIFY(store.updateStation(1, 700, QStringLiteral("d3"), &error));
    QVERIFY(!error.isValid());
    QCOMPARE(other.value(QStringLiteral("SELECT FREQUENCY FROM RECEIVE WHERE Number=1")).toDouble(), 700.0);
}

void TestStationStore::twoStoresShareOneFile()
{
    StationStore first;
    StationStore second;
    QVERIFY(first.open(path()));
    QVERIFY(second.open(path()));
    // Each store must register its own Qt SQL connection; a shared name would let one store's
    // close tear down the other.
    QVERIFY(first.database().connectionName() != second.database().connectionName());

    QSqlError error;
    const qint64 number = first.addStation(QStringLiteral("Radio Berlin"), 605, QString(), &error).value();
    QCOMPARE(second.findStation(number, &error)->name, QStringLiteral("Radio Berlin"));
    first.close();
    // Closing the first store leaves the second one's connection working.
    QCOMPARE(second.findStation(number, &error)->name, QStringLiteral("Radio Berlin"));
}

void TestStationStore::recordNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("number");

    QTest::newRow("plain") << "12" << true << qint64(12);
    QTest::newRow("blanks around") << " 12 " << true << qint64(12);
    // Leading zeros and a plus sign are accepted, and the value is read in base 10.
    QTest::newRow("leading zeros") << "007" << true << qint64(7);
    QTest::newRow("plus sign") << "+12" << true << qint64(12);
    QTest::newRow("negative") << "-3" << true << qint64(-3);
    // The largest qint64 is accepted; one more digit, as in the too large row, overflows and is
    // refused.
    QTest::newRow("largest") << "9223372036854775807" << true << qint64(9223372036854775807LL);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("sign only") << "-" << false << qint64(0);
    QTest::newRow("letters") << "abc" << false << qint64(0);
    QTest::newRow("fraction") << "12.5" << false << qint64(0);
    // Any text after the digits refuses the whole input, so the text can never reach SQL as a
    // condition.
    QTest::newRow("trailing text") << "12 or 1=1" << false << qint64(0);
    QTest::newRow("exponent") << "1e3" << false << qint64(0);
    QTest::newRow("hexadecimal") << "&H10" << false << qint64(0);
    QTest::newRow("too large") << "99999999999999999999" << false << qint64(0);
    // Digits from other scripts are refused; only ASCII digits count.
    QTest::newRow("other digits") << QString::fromUtf8("١٢") << false << qint64(0);
}

void TestStationStore::recordNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, number);

    // A refusal is an empty optional, not zero, so a caller can tell invalid text from record 0.
    const std::optional<qint64> read = StationStore::recordNumber(text);
    QCOMPARE(read.has_value(), valid);
    if (valid)
        QCOMPARE(*read, number);
}

void TestStationStore::writesTouchOnlyTheirRow()
{
    StationStore store;
    QVERIFY(store.open(path()));
    QSqlError error;
    const qint64 a = store.addStation(QStringLiteral("A"), 100, QStringLiteral("d1"), &error).value();
    const qint64 b = store.addStation(QStringLiteral("B"), 200, QStringLiteral("d1"), &error).value();
    const qint64 c = store.addStation(QStringLiteral("C"), 300, QStringLiteral("d1"), &error).value();
    // AUTOINCREMENT numbers rise in insertion order.
    QVERIFY(a < b && b < c);

    SqlFile file(path());
    const QString row = QStringLiteral("SELECT * FROM RECEIVE WHERE Number=?");
    // Full rows of the neighbours are saved so any change to them shows up below.
    const QVariantList rowA = file.rows(row, {a}).first();
    const QVariantList rowC = file.rows(row, {c}).first();

    QVERIFY(store.updateStation(b, 250.5, QStringLiteral("d2"), &error));
    QVERIFY(!error.isValid());
    // The update sets only FREQUENCY and DATE of row b; NAME stays as it was.
    QCOMPARE(file.rows(QStringLiteral("SELECT NAME, FREQUENCY, DATE FROM RECEIVE WHERE Number=?"), {b}).first(),
             (QVariantList{QStringLiteral("B"), 250.5, QStringLiteral("d2")}));
    QCOMPARE(file.rows(row, {a}).first(), rowA);
    QCOMPARE(file.rows(row, {c}).first(), rowC);

    QVERIFY(store.deleteStation(b, &error));
    // Looking up a deleted number gives no station and no error, the same as any number that is
    // not there.
    QVERIFY(!store.findStation(b, &error));
    QVERIFY(!error.isValid());

    const QList<QVariantList> left = file.rows(QStringLiteral("SELECT * FROM RECEIVE ORDER BY Number"));
    // Updating or deleting a missing row returns false without an error, and changes nothing in
    // the table.
    QVERIFY(!store.updateStation(b, 999, QStringLiteral("d3"), &error));
    QVERIFY(!error.isValid());
    QVERIFY(!store.deleteStation(b, &error));
    QVERIFY(!error.isValid());
    QCOMPARE(file.rows(QStringLiteral("SELECT * FROM RECEIVE ORDER BY Number")), left);

    // A deleted number is not handed out again.
    QCOMPARE(store.addStation(QStringLiteral("D"), 400, QString(), &error).value(), c + 1);
}

void TestStationStore::valueTextsAreNeverSql()
{
    StationStore store;
    QVERIFY(store.open(path()));
    QSqlError error;
    // Both texts are built to break out of a quoted SQL literal; stored as bound values, they land
    // in the row exactly as typed.
    const QString name = QStringLiteral("x', 1, 'y'); DROP TABLE RECEIVE; --");
    const QString date = QStringLiteral("'); DELETE FROM RECEIVE; --");
    const qint64 number = store.addStation(name, 605, date, &error).value();
    QVERIFY(store.updateStation(number, 606, date, &error));

    SqlFile file(path());
    QCOMPARE(file.rows(QStringLiteral("SELECT NAME, FREQUENCY, DATE FROM RECEIVE")),
             (QList<QVariantList>{{name, 606.0, date}}));
    // Text with a condition after the number is no record number, so the lookup finds nothing and
    // reports no error.
    QVERIFY(!store.findStation(QStringLiteral("1 OR 1=1"), &error));
    QVERIFY(!error.isValid());
}

void TestStationStore::distinctValues()
{
    {
        SqlFile file(path());
        QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
        // Mixes duplicates, a NULL and an empty string in COUNTRY and MODE.
        QVERIFY(!file.exec(QStringLiteral(
            "INSERT INTO RECEIVE (NAME, COUNTRY, MODE) VALUES ('a', 'Germany', 'USB'), "
            "('b', NULL, 'AM'), ('c', 'Austria', NULL), ('d', 'Germany', 'USB'), ('e', '', 'AM')")).isValid());
    }
    StationStore store;
    QVERIFY(store.open(path()));
    QSqlError error;
    // NULL is left out, duplicates collapse, and the empty string stays as its own value, sorting
    // first.
    QCOMPARE(store.distinctCountries(&error), (QStringList{"", "Austria", "Germany"}));
    QVERIFY(!error.isValid());
    QCOMPARE(store.distinctModes(&error), (QStringList{"AM", "USB"}));
}

void TestStationStore::like_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    // Each row gives text, pattern, optional escape and the expected result: 1, 0, or a null
    // QVariant for an SQL NULL result.
    QTest::addColumn<QString>("escape"); // null: no ESCAPE clause
    QTest::addColumn<QVariant>("expected");

    const QString none;
    const QString backslash = QStringLiteral("\\");
    // The store's LIKE folds case beyond ASCII, which SQLite's built-in LIKE does not.
    QTest::newRow("umlaut folds") << "ä" << "Ä" << none << QVariant(1);
    QTest::newRow("umlaut in a word") << "österreich" << "%ÖSTER%" << none << QVariant(1);
    QTest::newRow("ascii folds") << "Radio" << "rADIO" << none << QVariant(1);
    QTest::newRow("cyrillic folds") << "Москва" << "МОСКВА" << none << QVariant(1);
    QTest::newRow("greek folds") << "σοφία" << "ΣΟΦΊΑ" << none << QVariant(1);
    // Folding only maps case; a and ä stay different letters.
    QTest::newRow("different letters") << "a" << "ä" << none << QVariant(0);
    // LIKE matches the whole text, not a part of it; a partial match needs % around the pattern.
    QTest::newRow("whole text only") << "radio club" << "radio" << none << QVariant(0);
    QTest::newRow("run of several") << "abbbc" << "a%c" << none << QVariant(1);
    QTest::newRow("empty run") << "ac" << "a%c" << none << QVariant(1);
    QTest::newRow("one character") << "abc" << "a_c" << none << QVariant(1);
    QTest::newRow("one is not none") << "ac" << "a_c" << none << QVariant(0);
    // The text holds one character that takes four UTF-8 bytes and two UTF-16 units, and _ must
    // match it as one character.
    QTest::newRow("one is a whole character outside the BMP")
        << QString::fromUtf8("a\xF0\x9F\x93\xBB" "c") << "a_c" << none << QVariant(1);
    QTest::newRow("one is one umlaut") << "aöc" << "a_c" << none << QVariant(1);
    // The first ab must not be taken as the final one; the matcher has to retry the run so the
    // second ab ends the text.
    QTest::newRow("run needs a second try") << "xabyab" << "%ab%ab" << none << QVariant(1);
    QTest::newRow("runs but wrong end") << "aXbYcZ" << "%a%b%c" << none << QVariant(0);
    QTest::newRow("empty pattern, empty text") << "" << "" << none << QVariant(1);
    QTest::newRow("empty pattern") << "a" << "" << none << QVariant(0);
    QTest::newRow("escaped percent") << "a%" << "a\\%" << backslash << QVariant(1);
    QTest::newRow("escaped percent is no run") << "ab" << "a\\%" << backslash << QVariant(0);
    QTest::newRow("escaped underscore") << "ab" << "a\\_" << backslash << QVariant(0);
    QTest::newRow("escaped escape") << "a\\b" << "a\\\\b" << backslash << QVariant(1);
    // A pattern ending in a lone escape character matches nothing.
    QTest::newRow("escape at the end") << "a" << "a\\" << backslash << QVariant(0);
    // Without an ESCAPE clause a backslash is an ordinary character.
    QTest::newRow("backslash without ESCAPE is plain") << "a\\b" << "a\\b" << none << QVariant(1);
    // Any single character may be the escape; here e makes the next % literal, and X matches x by
    // folding.
    QTest::newRow("letter as escape") << "%X" << "e%x" << "e" << QVariant(1);
    // A NULL operand gives NULL, as SQL requires, not 0.
    QTest::newRow("null text") << QString() << "a" << none << QVariant();
    QTest::newRow("null pattern") << "a" << QString() << none << QVariant();
}

void TestStationStore::like()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, escape);
    QFETCH(QVariant, expected);

    StationStore store;
    QVERIFY(store.open(path()));
    QSqlQuery query(store.database());
    // A null QString bound as a plain QVariant might not reach SQLite as NULL, so a typed null
    // QVariant is bound.
    const QVariant textValue = text.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
    const QVariant patternValue = pattern.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(pattern);
    // The statement with an ESCAPE clause takes three parameters, so the escape is bound only in
    // that branch.
    if (escape.isNull()) {
        QVERIFY(query.prepare(QStringLiteral("SELECT ? LIKE ?")));
    } else {
        QVERIFY(query.prepare(QStringLiteral("SELECT ? LIKE ? ESCAPE ?")));
    }
    query.addBindValue(textValue);
    query.addBindValue(patternValue);
    if (!escape.isNull())
        query.addBindValue(escape);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    QVERIFY(query.next());
    if (expected.isNull())
        QVERIFY(query.value(0).isNull());
    else
        QCOMPARE(query.value(0).toInt(), expected.toInt());
}

void TestStationStore::likeRejectsLongEscape()
{
    StationStore store;
    QVERIFY(store.open(path()));
    QSqlQuery query(store.database());
    // The escape is bound at run time, so the check happens when the statement executes, not when
    // it is prepared.
    QVERIFY(query.prepare(QStringLiteral("SELECT 'a' LIKE 'a' ESCAPE ?")));
    query.addBindValue(QStringLiteral("ab"));
    QVERIFY(!query.exec());
    // The driver's databaseText carries the engine message, which must say the escape has to be a
    // single character.
    QVERIFY2(query.lastError().databaseText().contains(QStringLiteral("single character")),
             qPrintable(query.lastError().text()));
}

void TestStationStore::likePattern_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("plain") << "radio" << "radio";
    // A star is the user's wildcard and becomes %, matching any run of characters.
    QTest::newRow("stars") << "*radio*" << "%radio%";
    QTest::newRow("star inside") << "Radio*Berlin" << "Radio%Berlin";
    // A typed % or _ is escaped with a backslash so it matches only itself; the search statement
    // uses ESCAPE '\' for this.
    QTest::newRow("percent") << "100%" << "100\\%";
    QTest::newRow("underscore") << "Radio_1" << "Radio\\_1";
    QTest::newRow("backslash") << "a\\b" << "a\\\\b";
    // A quote passes through unchanged, because the pattern is bound as a value and never written
    // into the SQL text.
    QTest::newRow("quote") << "O'Brien" << "O'Brien";
    // Only the star is a wildcard; a question mark stays literal.
    QTest::newRow("question mark is plain") << "Radio?" << "Radio?";
}

void TestStationStore::likePattern()
{
    QFETCH(QString, typed);
    QFETCH(QString, pattern);
    QCOMPARE(::likePattern(typed), pattern);
}

void TestStationStore::statementOfTheExample()
{
    // The two flags set to true here wrap the name in % on both sides; the country and mode are
    // passed as plain patterns.
    const SearchStatement statement = buildSearchStatement(
        {QStringLiteral("500"), QStringLiteral("600"), QStringLiteral("radio"), true, true,
         QStringLiteral("Germany"), QStringLiteral("USB")});
    // typeof keeps rows with a text or blob FREQUENCY out of the range; sorting by FREQUENCY then
    // Number gives ties a stable order.
    QCOMPARE(statement.sql,
             QStringLiteral("select * from RECEIVE where typeof(FREQUENCY) in ('integer','real') and FREQUENCY>=?"
                            " and FREQUENCY<=?  and NAME like ? "
                            "ESCAPE '\\'  and COUNTRY like ? ESCAPE '\\'  and MODE like ? ESCAPE '\\'  order by FREQUENCY, Number"));
    QCOMPARE(statement.values,
             (QVariantList{500.0, 600.0, QStringLiteral("%radio%"), QStringLiteral("Germany"),
                           QStringLiteral("USB")}));
    // The bounds are typed as text but bound as doubles, so the comparisons are numeric.
    QCOMPARE(statement.values.first().typeId(), QMetaType::Double);
}

void TestStationStore::fillSearchFixture()
{
    SqlFile file(path());
    QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
    const QList<searchcases::Row> rows = searchcases::fixtureRows();
    for (const searchcases::Row &row : rows) {
        // A missing fixture frequency is bound as a typed null double so the column holds NULL,
        // not an empty string.
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE) VALUES (?, ?, ?, ?)"),
                           {row.name, row.frequency.isValid() ? row.frequency : QVariant(QMetaType(QMetaType::Double)),
                            row.country, row.mode})
                     .isValid());
    }
}

void TestStationStore::search_data()
{
    // searchcases supplies the criteria and expected names, so other tests can share the same
    // table.
    searchcases::addSearchRows();
}

void TestStationStore::search()
{
    QFETCH(SearchCriteria, criteria);
    QFETCH(QStringList, expected);

    fillSearchFixture();
    StationStore store;
    QVERIFY(store.open(path()));
    QSqlError error;
    QSqlQuery query = store.runSearch(criteria, &error);
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    // names() sorts what it reads, so the expected list is sorted too before comparing.
    std::sort(expected.begin(), expected.end());
    QCOMPARE(names(query), expected);
}

// Files written by other programs may hold frequencies that are no
// numbers; a frequency range never lets them in, whatever the bounds.
void TestStationStore::rangeComparesNumbersOnly_data()
{
    QTest::addColumn<QString>("frq1");
    QTest::addColumn<QString>("frq2");
    QTest::newRow("closed range") << "0" << "1e9";
    QTest::newRow("lower bound only") << "0" << "0";
}

void TestStationStore::rangeComparesNumbersOnly()
{
    QFETCH(QString, frq1);
    QFETCH(QString, frq2);
    fillSearchFixture();
    {
        SqlFile file(path());
        // A text word, an empty text and a blob: values SQLite will store in a REAL column as they
        // are.
        const QVariantList frequencies = {QStringLiteral("unknown"), QStringLiteral(""),
                                          QByteArray("\x01\x02", 2)};
        for (const QVariant &frequency : frequencies)
            QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES ('Odd frequency', ?)"),
                               {frequency}).isValid());
    }
    StationStore store;
    QVERIFY(store.open(path()));
    QSqlError error;
    // SQLite sorts any text or blob above any number, so without the typeof check these rows would
    // pass a lower bound of 0.
    QSqlQuery query = store.runSearch(SearchCriteria{frq1, frq2, QStringLiteral("odd frequency"), false, false, {}, {}},
                                      &error);
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    QCOMPARE(names(query), QStringList());
}

void TestStationStore::searchResultFeedsModelAndAllowsWrites()
{
    fillSearchFixture();
    StationStore store;
    QVERIFY(store.open(path()));
    QSqlError error;

    QSqlQueryModel model;
    // The model takes over the query; with 0 and 0 every fixture row comes back, 22 in all.
    model.setQuery(store.runSearch(SearchCriteria{"0", "0", {}, false, false, {}, {}}, &error));
    QVERIFY(!model.lastError().isValid());
    QCOMPARE(model.rowCount(), 22);
    // Columns keep the table's order, so BANDWITH is at index 5 after Number, NAME, FREQUENCY,
    // COUNTRY and MODE.
    QCOMPARE(model.record().indexOf(QStringLiteral("BANDWITH")), 5);

    // A result read only partly still lets this store write.
    QSqlQuery partial = store.runSearch(SearchCriteria{"0", "0", {}, false, false, {}, {}}, &error);
    // The query is left unfinished on purpose, which keeps its read statement open while the store
    // writes.
    QVERIFY(partial.next());
    const qint64 first = partial.value(QStringLiteral("Number")).toLongLong();
    QVERIFY(store.deleteStation(first, &error));
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    QVERIFY(store.addStation(QStringLiteral("New"), 1, QString(), &error));
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
}

void TestStationStore::searchOrderIsThePlansOwn_data()
{
    QTest::addColumn<SearchCriteria>("criteria");
    QTest::addColumn<QString>("access");
    // Each row gives criteria and the access step the plan must show: the FREQUENCY index for a
    // closed range, a table scan otherwise.
    QTest::newRow("range") << SearchCriteria{"500", "600", {}, false, false, {}, {}}
                           << "USING INDEX RECEIVE_FREQUENCY";
    QTest::newRow("range and name") << SearchCriteria{"500", "600", "radio", true, true, "Germany", "USB"}
                                    << "USING INDEX RECEIVE_FREQUENCY";
    QTest::newRow("lower bound only") << SearchCriteria{"0", "0", {}, false, false, {}, {}} << "SCAN RECEIVE";
    QTest::newRow("lower bound and name") << SearchCriteria{"0", "0", "radio", true, false, {}, {}}
                                          << "SCAN RECEIVE";
}

// The stated order costs SQLite nothing: the plan walks the FREQUENCY index
// or the table, and no sort is added.
void TestStationStore::searchOrderIsThePlansOwn()
{
    QFETCH(SearchCriteria, criteria);
    QFETCH(QString, access);
    fillSearchFixture();
    StationStore store;
    QVERIFY(store.open(path()));
    // The statement the store would run, so the plan checked here is the one runSearch gets.
    const SearchStatement statement = store.searchStatement(criteria);
    QSqlQuery plan(store.database());
    QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + statement.sql));
    for (const QVariant &value : statement.values)
        plan.addBindValue(value);
    QVERIFY2(plan.exec(), qPrintable(plan.lastError().text()));
    QStringList steps;
    while (plan.next())
        steps << plan.value(3).toString();
    const QString text = steps.join(u'|');
    QVERIFY2(text.contains(access), qPrintable(text));
    // A TEMP B-TREE step would mean SQLite sorts the result itself, which the order clause must
    // not cause.
    QVERIFY2(!text.contains(QStringLiteral("TEMP B-TREE")), qPrintable(text));
}

void TestStationStore::withNumbers_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    // A null expected string means withNumbers must refuse the input.
    QTest::addColumn<QString>("expected"); // null: refused
    QTest::newRow("numbers") << QStringLiteral("a >= ? and b < ? and c = ?")
                             << QVariantList{6069.5, 1430, qint64(20250115)}
                             << QStringLiteral("a >= 6069.5 and b < 1430 and c = 20250115");
    // Negative values are written in parentheses, so a - ? becomes a - (-0.5) and not a --0.5,
    // which SQL reads as a comment.
    QTest::newRow("negative in parentheses") << QStringLiteral("a - ? > ?") << QVariantList{-0.5, -3}
                                             << QStringLiteral("a - (-0.5) > (-3)");
    // Doubles are written with enough digits to read back as the same value, so 0.1+0.2 keeps its
    // last digit.
    QTest::newRow("exact double") << QStringLiteral("?") << QVariantList{0.1 + 0.2}
                                  << QStringLiteral("0.30000000000000004");
    // A ? inside a quoted string or a quoted name is not a parameter and stays as written.
    QTest::newRow("quoted marks stay") << QStringLiteral("a = '?' and \"b?\" = ?") << QVariantList{7}
                                       << QStringLiteral("a = '?' and \"b?\" = 7");
    QTest::newRow("text refused") << QStringLiteral("a = ?") << QVariantList{QStringLiteral("1; DROP TABLE RECEIVE")}
                                  << QString();
    // Only numeric values are accepted; text is refused even when it looks like a number.
    QTest::newRow("number as text refused") << QStringLiteral("a = ?") << QVariantList{QStringLiteral("5")} << QString();
    QTest::newRow("null refused") << QStringLiteral("a = ?") << QVariantList{QVariant(QMetaType::fromType<int>())}
                                  << QString();
    // NaN has no SQL literal, so it is refused like a NULL.
    QTest::newRow("not finite refused") << QStringLiteral("a = ?") << QVariantList{qQNaN()} << QString();
    // The count of values must equal the count of parameters in both directions.
    QTest::newRow("too few values") << QStringLiteral("a = ? and b = ?") << QVariantList{1} << QString();
    QTest::newRow("too many values") << QStringLiteral("a = ?") << QVariantList{1, 2} << QString();
}

void TestStationStore::withNumbers()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(QString, expected);
    const std::optional<QString> written = storesql::withNumbers(sql, values);
    if (expected.isNull())
        QCOMPARE(written, std::nullopt);
    else
        QCOMPARE(written.value_or(QStringLiteral("(refused)")), expected);
}

// Runs the tests without a GUI application object; the moc include below builds the slots of this
// class, which is declared in this file.
QTEST_GUILESS_MAIN(TestStationStore)
#include "tst_stationstore.moc"
