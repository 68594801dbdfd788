/*
 * Fills RECEIVE with names that are hard to search, lets StationStore build its search indexes
 * over those rows, and checks that indexed searches return the same rows in the same order as the
 * plain statement from buildSearchStatement. Other tests check the FTS query built from a name
 * pattern, and the query plan when a country or mode criterion uses its column index. They also
 * cover the trigram index following changes made through the store and through other connections,
 * and the pick lists. A further test walks every Unicode character to compare the FTS5 trigram
 * tokenizer's folding with QChar case folding. The last test covers a read-only file that never
 * received the indexes.
 */
#include "stations/searchstatement.h"
#include "stations/stationstore.h"

#include "sqlfile.h"

#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Names where an index could go wrong: case and accents, letters that fold
// to ASCII (Kelvin sign, long s), scripts the index folds differently from
// the search (Cyrillic, Cherokee), quotes, LIKE's own wildcards, a "*",
// repeated and overlapping runs, a number as name, no name at all.
const char *const Names[] = {
    "Radio Bremen", "RADIO BREMEN", "radio bremen 2", "Deutsche Welle", "Österreich 1",
    "ÖSTERREICH 1", "österreich eins", "\u212Aelvin Funk", "kelvin funk", "Mu\u017Fikradio",
    "Musikradio", "MUSIKRADIO", "Радио Москва", "РАДИО МОСКВА", "радио москва",
    "\u13A0\u13A1\u13A2 Cherokee", "\uAB70\uAB71\uAB72 cherokee", "O'Brien Radio", "Say \"Hi\" FM",
    "100% Hits", "Radio_1", "Rock*Star", "Rock Star", "abcabcabc", "abc", "ab", "x", "",
};

} // namespace

// The search's trigram index and the pick lists' walk over their indexes:
// with them the search window finds exactly the rows, in exactly the order,
// that the plain statement finds, and the index stays in step with every
// kind of change to RECEIVE.
class TestSearchIndex : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nameIndexQuery_data();
    void nameIndexQuery();
    void sameRowsAndOrder_data();
    void sameRowsAndOrder();
    void countryAndModeByTheirIndexes_data();
    void countryAndModeByTheirIndexes();
    void keptInStep();
    void pickListsUnchanged();
    void indexFoldsLikeTheSearch();
    void readOnlyDatabaseWithoutIndexes();

private:
    // Copies every row of the query into a list of value lists, so two result sets can be compared
    // with QCOMPARE, values and order included.
    static QList<QVariantList> result(QSqlQuery query);
    // Runs the criteria through the store's indexed path and through the plain statement, then
    // compares the two results.
    void compareWithPlainStatement(const SearchCriteria &criteria);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    // Opened in init on the prepared file. Each test uses it, and some also open the file through
    // other connections.
    std::unique_ptr<StationStore> m_store;
};

void TestSearchIndex::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Without a valid directory, the file path below would point nowhere.
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("VELM.MDB"));
    {
        // Rows first, indexes afterwards: the store fills the trigram index
        // from the rows already there. Frequencies out of rowid order.
        SqlFile file(m_path);
        QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
        // Worked example of the values below: row 0 gets 1000, AUT, USB; row 1 gets 1000 + 7919 %
        // 5000 = 3919, DEU, AM; row 2 gets 1000 + 15838 % 5000 = 1838, DEU, USB.
        int i = 0;
        for (const char *name : Names) {
            QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, MODE) VALUES (?, ?, ?, ?)"),
                               {QString::fromUtf8(name), 1000 + (i * 7919) % 5000, i % 3 ? "DEU" : "AUT",
                                i % 2 ? "AM" : "USB"})
                         .isValid());
            ++i;
        }
        // A NULL name and an integer name, both of which the index and the plain LIKE must treat
        // alike.
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES (NULL, 1234)")).isValid());
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES (4711, 1235)")).isValid());
    }
    m_store = std::make_unique<StationStore>();
    // Opened writable, so the store creates the indexes and fills them from the rows already
    // present.
    QVERIFY(m_store->open(m_path));
    QVERIFY(m_store->hasSearchIndexes());
}

void TestSearchIndex::cleanup()
{
    m_store.reset();
    m_dir.reset();
}

QList<QVariantList> TestSearchIndex::result(QSqlQuery query)
{
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        // The column count is read from the record, so the helper works for any statement.
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        rows << row;
    }
    return rows;
}

// The store's search (index used where it can be) against the statement
// the search has always run, on the same connection.
void TestSearchIndex::compareWithPlainStatement(const SearchCriteria &criteria)
{
    QSqlError error;
    const QList<QVariantList> indexed = result(m_store->runSearch(criteria, &error));
    QVERIFY(!error.isValid());
    // The same criteria are run through the statement text that buildSearchStatement produces, on
    // the same connection as the indexed search.
    const QList<QVariantList> plain = result(m_store->runSearch(buildSearchStatement(criteria), &error));
    QVERIFY(!error.isValid());
    QCOMPARE(indexed, plain);
}

void TestSearchIndex::nameIndexQuery_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("przed");
    QTest::addColumn<bool>("po");
    QTest::addColumn<QString>("query");

    QTest::newRow("whole_name") << "Radio 4711" << false << false << "\"Radio 4711\"";
    QTest::newRow("runs_between_stars") << "rad*o*bremen" << true << true << "\"rad\" AND \"bremen\"";
    // Runs of two characters cannot form a trigram, so no index query is built and the search
    // falls back to the table.
    QTest::newRow("short_runs_only") << "ab*cd" << true << false << "";
    // Letters below U+0250 stay in the query as given.
    QTest::newRow("umlauts_used") << "österreich" << false << true << "\"österreich\"";
    QTest::newRow("quote_doubled") << "say \"hi\"" << false << false << "\"say \"\"hi\"\"\"";
    // A pattern with no characters the index can be trusted with gives an empty query.
    QTest::newRow("cyrillic_not_trusted") << "москва" << true << true << "";
    // The query keeps only the run before the first character the index cannot be trusted with.
    QTest::newRow("split_at_untrusted") << "Radio Москва" << false << false << "\"Radio \"";
    // Inside an FTS string, % and _ are plain characters.
    QTest::newRow("like_wildcards_are_text") << "100%_x" << false << false << "\"100%_x\"";
}

void TestSearchIndex::nameIndexQuery()
{
    QFETCH(QString, name);
    QFETCH(bool, przed);
    QFETCH(bool, po);
    QFETCH(QString, query);
    SearchCriteria criteria;
    criteria.name = name;
    criteria.przed = przed;
    criteria.po = po;
    // nameIndexQuery is static, so the query text is checked without any database.
    QCOMPARE(StationStore::nameIndexQuery(criteria), query);
}

void TestSearchIndex::sameRowsAndOrder_data()
{
    QTest::addColumn<QString>("frq1");
    QTest::addColumn<QString>("frq2");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("przed");
    QTest::addColumn<bool>("po");
    QTest::addColumn<QString>("country");

    QTest::newRow("whole_name_any_case") << "0" << "0" << "radio bremen" << false << false << "";
    QTest::newRow("whole_name_no_match") << "0" << "0" << "Radio 4711" << false << false << "";
    QTest::newRow("contains") << "0" << "0" << "bremen" << true << true << "";
    QTest::newRow("begins") << "0" << "0" << "radio" << false << true << "";
    QTest::newRow("ends") << "0" << "0" << "funk" << true << false << "";
    // The uppercase umlaut must still match the lowercase rows.
    QTest::newRow("umlaut") << "0" << "0" << "ÖSTERREICH" << false << true << "";
    // Matches both the Kelvin-sign row and the plain one, if the index folds them the same way as
    // the search.
    QTest::newRow("kelvin_sign") << "0" << "0" << "kelvin" << true << true << "";
    QTest::newRow("long_s") << "0" << "0" << "musik" << true << true << "";
    QTest::newRow("cyrillic") << "0" << "0" << "москва" << true << true << "";
    QTest::newRow("cherokee") << "0" << "0" << "\uAB70\uAB71\uAB72" << false << true << "";
    QTest::newRow("quotes") << "0" << "0" << "\"hi\"" << true << true << "";
    QTest::newRow("like_wildcards") << "0" << "0" << "100%" << false << true << "";
    // "*" inside a whole-name search, with the rows "Rock*Star" and "Rock Star" both present.
    QTest::newRow("star_inside") << "0" << "0" << "rock*star" << false << false << "";
    // A run that occurs twice in "abcabcabc" and not in "abc".
    QTest::newRow("repeated_run") << "0" << "0" << "abcabc" << true << true << "";
    QTest::newRow("number_as_name") << "0" << "0" << "4711" << false << false << "";
    QTest::newRow("lower_bound") << "3000" << "0" << "radio" << true << true << "";
    // A frequency range together with a name, to show the plan chosen for the range gives the same
    // rows.
    QTest::newRow("range_keeps_its_plan") << "1000" << "6000" << "radio" << true << true << "";
    QTest::newRow("with_country") << "0" << "0" << "radio" << true << true << "DEU";
}

void TestSearchIndex::sameRowsAndOrder()
{
    QFETCH(QString, frq1);
    QFETCH(QString, frq2);
    QFETCH(QString, name);
    QFETCH(bool, przed);
    QFETCH(bool, po);
    QFETCH(QString, country);
    // Aggregate order of SearchCriteria: frq1, frq2, name, przed, po, country, mode.
    compareWithPlainStatement({frq1, frq2, name, przed, po, country, QString()});
}

void TestSearchIndex::countryAndModeByTheirIndexes_data()
{
    QTest::addColumn<QString>("frq1");
    QTest::addColumn<QString>("frq2");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("mode");
    // Only a case that matches a single distinct value checks the plan. An empty cell skips that
    // check.
    QTest::addColumn<QString>("index"); // the index the statement reads, when one value matches

    QTest::newRow("one country") << "0" << "0" << "aut" << "" << "RECEIVE_COUNTRY";
    QTest::newRow("one mode") << "0" << "0" << "" << "am" << "RECEIVE_MODE";
    // "deu" matches DEU from init and deu and Deu added in the test, which makes three distinct
    // values.
    QTest::newRow("country in three spellings") << "0" << "0" << "deu" << "" << "";
    // "USB" matches the base rows' USB and the added row's usb.
    QTest::newRow("mode in two spellings") << "0" << "0" << "" << "USB" << "";
    QTest::newRow("no such country") << "0" << "0" << "xyz" << "" << "";
    QTest::newRow("country and mode") << "0" << "0" << "AUT" << "usb" << "";
    QTest::newRow("with a range") << "1000" << "4000" << "deu" << "am" << "";
    // The added row with country "d%" tests that % is matched as text rather than as a wildcard.
    QTest::newRow("wildcards are text") << "0" << "0" << "d%" << "" << "";
}

// A country or mode criterion finds its matching distinct values by the
// column's index and the rows by them, with the rows and order of the plain
// statement, which folds each row.
void TestSearchIndex::countryAndModeByTheirIndexes()
{
    QFETCH(QString, frq1);
    QFETCH(QString, frq2);
    QFETCH(QString, country);
    QFETCH(QString, mode);
    QFETCH(QString, index);
    qsizetype failedRow = -1;
    QSqlError error;
    // Rows that differ only in the case of country and mode, added through the store so its
    // indexes take them in.
    QVERIFY2(m_store->addStations({"NAME", "FREQUENCY", "COUNTRY", "MODE"},
                                  {{"Spelled deu", 1500, "deu", "usb"},
                                   {"Spelled Deu", 2500, "Deu", "AM"},
                                   {"Spelled d%", 2600, "d%", "AM"}},
                                  true, &failedRow, &error),
             qPrintable(error.text()));
    // No name and both name flags false, so only frequency, country and mode narrow the rows.
    const SearchCriteria criteria{frq1, frq2, QString(), false, false, country, mode};
    compareWithPlainStatement(criteria);
    if (index.isEmpty())
        return;
    const SearchStatement statement = m_store->resultStatement(criteria, ResultSlice());
    QSqlQuery plan(m_store->database());
    // The plan is taken for the exact statement and bound values the store would run.
    QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + statement.sql));
    for (const QVariant &value : statement.values)
        plan.addBindValue(value);
    QVERIFY(plan.exec());
    QStringList details;
    while (plan.next())
        details << plan.value(3).toString();
    QVERIFY2(details.join(u'\n').contains(QStringLiteral("INDEX ") + index), qPrintable(details.join(u'\n')));
}

// Changes through the store and behind its back (another program on the
// same file) reach the index.
void TestSearchIndex::keptInStep()
{
    QSqlError error;
    // A station added through the store, which is deleted through it again after the outside
    // changes.
    const std::optional<qint64> added = m_store->addStation(QStringLiteral("Neue Welle"), 5000, QString(), &error);
    QVERIFY(added);
    {
        // A second connection on the same file renames, deletes, renumbers and inserts rows, all
        // without the store.
        SqlFile other(m_path);
        QVERIFY(!other.exec(QStringLiteral("UPDATE RECEIVE SET NAME='Alte Welle' WHERE NAME='Deutsche Welle'")).isValid());
        QVERIFY(!other.exec(QStringLiteral("DELETE FROM RECEIVE WHERE NAME='RADIO BREMEN'")).isValid());
        QVERIFY(!other.exec(QStringLiteral("UPDATE RECEIVE SET Number=900 WHERE NAME='radio bremen 2'")).isValid());
        QVERIFY(!other.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES ('Welle Nord', 7000)")).isValid());
    }
    // The deletion through the store comes after the outside writes, so both kinds of change meet
    // in the index.
    QVERIFY(m_store->deleteStation(*added, &error));
    for (const char *pattern : {"welle", "bremen", "deutsche", "neue"}) {
        const SearchCriteria criteria{QStringLiteral("0"), QStringLiteral("0"), QString::fromLatin1(pattern),
                                      true, true, QString(), QString()};
        compareWithPlainStatement(criteria);
    }
    const QList<QVariantList> welle = result(m_store->runSearch(
        SearchCriteria{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("welle"), true, true, {}, {}}, &error));
    // Two rows match: the renamed "Alte Welle" and the inserted "Welle Nord". "Neue Welle" is gone
    // and "Deutsche Welle" was renamed.
    QCOMPARE(welle.size(), 2);
    SqlFile file(m_path);
    // FTS5's integrity-check command makes the insert fail if the trigram index and its content
    // disagree.
    QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE_NAME_TRIGRAMS (RECEIVE_NAME_TRIGRAMS) VALUES ('integrity-check')")).isValid());
}

void TestSearchIndex::pickListsUnchanged()
{
    {
        SqlFile file(m_path);
        // An empty country, a lowercase duplicate of DEU, and a NULL mode, all of which the pick
        // lists must keep as stored.
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, COUNTRY, MODE) VALUES ('a', '', 'cw'), ('b', 'deu', NULL)")).isValid());
    }
    SqlFile file(m_path);
    // The pick list as a plain DISTINCT query would produce it: NULL left out, sorted by SQLite's
    // default collation.
    const auto plain = [&](const char *column) {
        QStringList values;
        for (const QVariantList &row : file.rows(QStringLiteral("SELECT DISTINCT %1 FROM RECEIVE WHERE %1 IS NOT NULL ORDER BY %1")
                                                     .arg(QLatin1String(column))))
            values << row.first().toString();
        return values;
    };
    QSqlError error;
    QCOMPARE(m_store->distinctCountries(&error), plain("COUNTRY"));
    QCOMPARE(m_store->distinctModes(&error), plain("MODE"));
    // Binary order puts "" before the uppercase codes and "DEU" before "deu". Values that differ
    // only in case stay separate.
    QCOMPARE(m_store->distinctCountries(&error), (QStringList{"", "AUT", "DEU", "deu"}));
}

// Where the index is trusted (folded characters below U+0250), every pair
// of characters the search's LIKE takes as equal is equal for the index
// too, so narrowing by the index never loses a row. Read from the engine
// itself: each character's trigram as the index stores it.
void TestSearchIndex::indexFoldsLikeTheSearch()
{
    // Keyed by the folded character. Each key lists the other characters that fold to it.
    QMap<uint, QList<uint>> classes;   // folded form -> the characters that fold to it
    // Every code point except surrogates, which are not characters of their own.
    for (uint c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const uint folded = QChar::toCaseFolded(c);
        // Only characters that fold to something else below U+0250 matter, since that is where the
        // index is trusted.
        if (folded != c && folded < 0x0250)
            classes[folded] << c;
    }
    QVERIFY(classes.contains(u'k'));   // the Kelvin sign among them
    SqlFile memory(QStringLiteral(":memory:"));
    // An in-memory FTS5 table with the trigram tokenizer, the same tokenizer the index uses.
    QVERIFY(!memory.exec(QStringLiteral("CREATE VIRTUAL TABLE t USING fts5(x, tokenize='trigram')")).isValid());
    // The fts5vocab instance table gives one row per stored term, with the row it came from.
    QVERIFY(!memory.exec(QStringLiteral("CREATE VIRTUAL TABLE v USING fts5vocab(t, instance)")).isValid());
    QList<uint> characters;
    // All inserts go into a single transaction.
    QVERIFY(memory.db().transaction());
    for (auto it = classes.cbegin(); it != classes.cend(); ++it) {
        for (const uint c : QList<uint>{it.key()} + it.value()) {
            // Surrounded by '#', each document is three characters long and holds exactly one
            // trigram.
            const char32_t text[3] = {U'#', char32_t(c), U'#'};
            // The rowid is the character's position in the list, so each vocabulary row can be
            // mapped back to its character.
            QVERIFY(!memory.exec(QStringLiteral("INSERT INTO t (rowid, x) VALUES (?, ?)"),
                                 {qlonglong(characters.size()), QString::fromUcs4(text, 3)})
                         .isValid());
            characters << c;
        }
    }
    QVERIFY(memory.db().commit());
    QMap<uint, QString> indexed;
    for (const QVariantList &row : memory.rows(QStringLiteral("SELECT doc, term FROM v")))
        indexed[characters.at(row.at(0).toInt())] = row.at(1).toString();
    // Every inserted character produced a term, so none is missing from the comparison below.
    QCOMPARE(indexed.size(), characters.size());
    for (auto it = classes.cbegin(); it != classes.cend(); ++it) {
        for (const uint c : it.value())
            QVERIFY2(indexed[c] == indexed[it.key()], qPrintable(QStringLiteral("U+%1 and U+%2 fold apart")
                                                                     .arg(c, 4, 16, QLatin1Char('0'))
                                                                     .arg(it.key(), 4, 16, QLatin1Char('0'))));
    }
}

// A write-protected database that never had the indexes: the search reads
// the table and finds the same rows.
void TestSearchIndex::readOnlyDatabaseWithoutIndexes()
{
    // A separate file that the store never opens writable, so no indexes are ever created in it.
    const QString copy = m_dir->filePath(QStringLiteral("plain.mdb"));
    {
        SqlFile file(copy);
        QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY) VALUES ('Radio Bremen', 936, 'DEU'), ('Bremen Eins', 1000, 'AUT')")).isValid());
    }
    StationStore::Options options;
    options.readOnly = true;
    StationStore store;
    QVERIFY(store.open(copy, options));
    // Read-only, the store cannot build the indexes and reports that they are missing.
    QVERIFY(!store.hasSearchIndexes());
    QSqlError error;
    // The scan of the table finds both rows that contain "bremen" in any case.
    QCOMPARE(result(store.runSearch(SearchCriteria{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("bremen"),
                                                   true, true, {}, {}}, &error)).size(), 2);
    QCOMPARE(store.distinctCountries(&error), (QStringList{"AUT", "DEU"}));
}

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_searchindex.moc"
