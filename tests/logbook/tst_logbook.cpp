/*
 * Tests the reception log. The pure helpers (SINPO checking, matching two receptions, folding and
 * formatting texts) are fed data rows directly. The store tests open a StationStore on a fresh
 * SQLite file, or on a fresh database on the test's own PostgreSQL server, and drive a LogStore
 * over it. The shared logcases run once per engine through engines() and run(), which pick the
 * database from the row's "server" flag. initTestCase must start the server before any row that
 * needs it, and cleanupTestCase stops it. Other tests kill a child probe right after a save, build
 * older schemas by hand, or count in slices while a second connection saves.
 */
#include "logbook/logcounter.h"
#include "logbook/logentry.h"
#include "logbook/logschema.h"
#include "logbook/logstore.h"
#include "stations/stationstore.h"

#include "logcases.h"
#include "pgserver.h"
#include "sqlfile.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

// The reception log's rules, and its table on an SQLite file and on a
// PostgreSQL server of the test's own.
class TestLogbook : public QObject
{
    Q_OBJECT

private slots:
    // A failed start ends the run here, because every row with server set and positionsShareOneLog
    // ask this server for a database.
    void initTestCase();
    void cleanupTestCase();

    void sinpo_data();
    void sinpo();
    void sameReception_data();
    void sameReception();
    void texts();

    void olderFileGetsLogOnFirstWritableOpen();
    void readOnlyOlderFileStaysAsItWas();
    void savedEntrySurvivesKill_data();
    void savedEntrySurvivesKill();

    // Each shared case gets one row per engine from engines() and runs against a database of its
    // own through run().
    void roundTrip_data() { engines(); }
    void roundTrip() { run(logcases::roundTrip); }
    void pagesAndFilters_data() { engines(); }
    void pagesAndFilters() { run(logcases::pagesAndFilters); }
    void batchAllOrNothing_data() { engines(); }
    void batchAllOrNothing() { run(logcases::batchAllOrNothing); }
    // This test has no engine rows: it needs two connections to one server database, so it always
    // runs on PostgreSQL.
    void positionsShareOneLog();
    void olderLogGetsRecordingColumn_data() { engines(); }
    void olderLogGetsRecordingColumn();
    void countsInSlices_data();
    void countsInSlices();

private:
    void engines();
    void run(void (*testCase)(StationStore &));
    QString freshFile();

    // Holds every SQLite file the run makes; freshFile names the files inside it.
    QTemporaryDir m_dir;
    PgServer m_server;
    // Counter behind freshFile. It only grows, so no two tests in one run share a file.
    int m_files = 0;
};

void TestLogbook::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_server.start(), qPrintable(m_server.error()));
}

void TestLogbook::cleanupTestCase()
{
    QVERIFY2(m_server.stop(), qPrintable(m_server.error()));
}

QString TestLogbook::freshFile()
{
    // The counter is incremented before use, so the first file is velm1.mdb, the next velm2.mdb,
    // and no name repeats.
    return m_dir.filePath(QStringLiteral("velm%1.mdb").arg(++m_files));
}

void TestLogbook::engines()
{
    // The column must be called "server", because run() and olderLogGetsRecordingColumn fetch it
    // by that name.
    QTest::addColumn<bool>("server");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void TestLogbook::run(void (*testCase)(StationStore &))
{
    QFETCH(bool, server);
    StationStore store;
    // Every call gets an empty database of its own: a newly created one on the server, addressed
    // by its URI, or else a new file. Cases never see each other's entries.
    const QString database = server ? m_server.uri(m_server.createDatabase()) : freshFile();
    // The open error's text becomes the failure message. testCase runs only after a successful
    // open.
    QVERIFY2(store.open(database), qPrintable(store.openError().text()));
    testCase(store);
}

void TestLogbook::sinpo_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");   // a part of the reason; empty: accepted
    // Four digits are refused yet still true here, since typing may reach SINPO's five. Six
    // digits, or any digit outside 1 to 5, can never become valid.
    QTest::addColumn<bool>("typing");      // may still become one while typing
    QTest::newRow("empty") << "" << "" << true;
    QTest::newRow("SINPO") << "45434" << "" << true;
    QTest::newRow("SIO") << "353" << "" << true;
    QTest::newRow("blanks around") << " 55555 " << "" << true;
    QTest::newRow("all ones") << "11111" << "" << true;
    QTest::newRow("four digits") << "4543" << "4 digits: SINPO has five, SIO three" << true;
    QTest::newRow("six digits") << "454343" << "6 digits" << false;
    QTest::newRow("two digits") << "45" << "2 digits" << true;
    QTest::newRow("a zero") << "45034" << "0 is no grade" << false;
    QTest::newRow("a six") << "363" << "6 is no grade" << false;
    QTest::newRow("RST") << "599" << "9 is no grade" << false;
    QTest::newRow("letter") << "4a434" << "\"a\" is not a digit" << false;
    QTest::newRow("blank inside") << "45 34" << "\" \" is not a digit" << false;
}

void TestLogbook::sinpo()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QFETCH(bool, typing);
    // An accepted text gives an empty string. A refused one need only contain the row's reason, so
    // the message may say more around it.
    const QString problem = logbook::sinpoProblem(text);
    if (reason.isEmpty())
        QCOMPARE(problem, QString());
    else
        QVERIFY2(problem.contains(reason), qPrintable(problem));
    // Checked for every row, accepted or not; the empty text counts as a beginning too.
    QCOMPARE(logbook::sinpoIntermediate(text), typing);
}

void TestLogbook::sameReception_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<double>("khz");
    QTest::addColumn<QString>("station");
    QTest::addColumn<bool>("same");
    // Every row is compared with an entry at 20:15:30 on 9420 kHz named "ERT". 20:15:59 is still
    // the same minute, 20:16:00 is not. 9420.5 is half a kHz away and still matches, while 9419.49
    // is 0.51 away and does not. "ért" matches through case and accent folding.
    const QDateTime base = logcases::utc(2026, 5, 1, 20, 15, 30);
    QTest::newRow("same") << base << 9420.0 << "ERT" << true;
    QTest::newRow("same minute") << logcases::utc(2026, 5, 1, 20, 15, 59) << 9420.0 << "ERT" << true;
    QTest::newRow("next minute") << logcases::utc(2026, 5, 1, 20, 16, 0) << 9420.0 << "ERT" << false;
    QTest::newRow("half a kHz") << base << 9420.5 << "ERT" << true;
    QTest::newRow("more than half") << base << 9419.49 << "ERT" << false;
    QTest::newRow("case and accents") << base << 9420.0 << "ért" << true;
    QTest::newRow("other station") << base << 9420.0 << "ERT 2" << false;
}

void TestLogbook::sameReception()
{
    QFETCH(QDateTime, start);
    QFETCH(double, khz);
    QFETCH(QString, station);
    QFETCH(bool, same);
    // The logged side is fixed; only the second entry varies by row.
    const LogEntry logged = logcases::entry(logcases::utc(2026, 5, 1, 20, 15, 30), 9420, QStringLiteral("ERT"));
    QCOMPARE(logbook::sameReception(logged, logcases::entry(start, khz, station)), same);
}

void TestLogbook::texts()
{
    // folded trims the ends, squeezes inner runs of blanks to one, lowers case and drops accents,
    // and it folds ß and SS alike.
    QCOMPARE(logbook::folded(QStringLiteral("  Rádio  ÉIRE ")), QStringLiteral("radio eire"));
    QCOMPARE(logbook::folded(QStringLiteral("Straße")), logbook::folded(QStringLiteral("STRASSE")));
    // asciiText maps accented and stroked letters to plain ones and the dash to '-'. A character
    // with no ASCII form, here the emoji, becomes '?'.
    QCOMPARE(logbook::asciiText(QStringLiteral("Rádio Nacional da Amazônia – Øst, Łódź 😀")),
             QStringLiteral("Radio Nacional da Amazonia - Ost, Lodz ?"));
    // The dB count is measured from S9: -12 dB gives S7, 0 dB gives S9, and above S9 the dB follow
    // a plus, as in S9+20.
    QCOMPARE(logbook::signalText(-12), QStringLiteral("S7 (-12 dB)"));
    QCOMPARE(logbook::signalText(0), QStringLiteral("S9 (0 dB)"));
    QCOMPARE(logbook::signalText(20), QStringLiteral("S9+20 (+20 dB)"));
    const QDateTime t = logcases::utc(2026, 12, 13, 15, 24, 13);
    // Times are written in UTC with a trailing Z, and timeFromText reads that form back to the
    // same instant.
    QCOMPARE(logbook::timeText(t), QStringLiteral("2026-12-13T15:24:13Z"));
    QCOMPARE(logbook::timeFromText(logbook::timeText(t)), t);
    // Frequencies are written rounded to two decimals: 9420.006 becomes 9420.01.
    QCOMPARE(logbook::frequencyText(9420.006), QStringLiteral("9420.01"));
}

// A station file of an older version (RECEIVE and SCHEDULE, no LOG) gets the
// log on its first open that may write; its stations stay.
void TestLogbook::olderFileGetsLogOnFirstWritableOpen()
{
    const QString path = freshFile();
    {
        // The inner scope ends this raw connection before the StationStore opens the same path.
        SqlFile file(path);
        // exec returns the statement's error; an invalid one means it ran.
        QVERIFY(!file.exec(QStringLiteral("CREATE TABLE RECEIVE (Number INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, "
                                          "FREQUENCY REAL, COUNTRY TEXT, MODE TEXT, BANDWITH TEXT, BFO TEXT, AGC TEXT, "
                                          "RF_GAIN TEXT, SQUELCH TEXT, NOISE_BLANKER TEXT, DATE TEXT)")).isValid());
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES ('Radio Berlin', 6005)")).isValid());
    }
    StationStore store;
    // The default options allow writing, and that is what lets this open add the LOG table.
    QVERIFY(store.open(path));
    LogStore log(store);
    QSqlError error;
    QVERIFY(log.hasLog(&error));
    QVERIFY(log.add(logcases::entry(logcases::utc(2026, 1, 1, 0, 0), 6005, QStringLiteral("Radio Berlin")), &error));
    // Station 1 is the row inserted above. Creating the log left RECEIVE's data in place.
    QCOMPARE(store.findStation(1, &error)->name, QStringLiteral("Radio Berlin"));
    store.close();
    // Read through a raw connection after close, so the counts come from the file itself rather
    // than from the store.
    SqlFile file(path);
    QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM LOG")).toInt(), 1);
    // The writable open must have created exactly three indexes on LOG.
    QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='LOG'")).toInt(), 3);
}

void TestLogbook::readOnlyOlderFileStaysAsItWas()
{
    const QString path = freshFile();
    {
        SqlFile file(path);
        QVERIFY(!file.exec(QStringLiteral("CREATE TABLE RECEIVE (Number INTEGER PRIMARY KEY, NAME TEXT, FREQUENCY REAL)")).isValid());
    }
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    // Keeps the whole file's bytes from before the open, so any write by the read-only open,
    // however small, fails the final comparison.
    const QByteArray before = original.readAll();
    original.close();
    StationStore store;
    StationStore::Options options;
    options.readOnly = true;
    QVERIFY(store.open(path, options));
    LogStore log(store);
    QSqlError error;
    // On a read-only open a missing LOG table is not an error: hasLog is false and error stays
    // unset.
    QVERIFY(!log.hasLog(&error));
    QVERIFY(!error.isValid());
    // Adding must fail and set an error, rather than create the table in a file it may not change.
    QVERIFY(!log.add(logcases::entry(logcases::utc(2026, 1, 1, 0, 0), 6005, QStringLiteral("X")), &error));
    QVERIFY(error.isValid());
    store.close();
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), before);
}

void TestLogbook::savedEntrySurvivesKill_data()
{
    QTest::addColumn<bool>("program");
    QTest::newRow("rollback journal") << false;
    // program true passes "program" to the probe, which then opens the store with
    // StationStore::programOptions().
    QTest::newRow("write-ahead log") << true;
}

// The program killed right after a save keeps the entry, in the file's
// rollback journal mode and in the write-ahead log the program puts a local
// file into; a read-only open (as marend-stations log export makes) finds
// it too, before any writer has opened the file again.
void TestLogbook::savedEntrySurvivesKill()
{
    QFETCH(bool, program);
    const QString path = freshFile();
    QProcess probe;
    // MAREND_LOGSAVE_PROBE names the probe program. It saves one entry, prints the entry's Number
    // and raises SIGKILL.
    probe.start(QStringLiteral(MAREND_LOGSAVE_PROBE),
                program ? QStringList{path, QStringLiteral("program")} : QStringList{path});
    QVERIFY(probe.waitForFinished(60000));
    // CrashExit shows the probe was killed. Its early failures return 1 or 2 and would end as a
    // normal exit.
    QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
    // The probe's only output is the Number and a newline. A missing or unparsable number reads as
    // 0, which the next check refuses.
    const qint64 number = probe.readAllStandardOutput().trimmed().toLongLong();
    QVERIFY(number > 0);
    // The killed program had no chance to fold its log into the file.
    QCOMPARE(QFileInfo(path + QStringLiteral("-wal")).size() > 0, program);
    // The read-only open comes first, so it has to find the entry while the -wal file is still
    // unmerged, before a writable open can fold it in.
    for (const bool readOnly : {true, false}) {
        StationStore store;
        StationStore::Options options;
        options.readOnly = readOnly;
        QVERIFY2(store.open(path, options), qPrintable(store.openError().text()));
        LogStore log(store);
        QSqlError error;
        // Looked up by the Number the probe printed; an empty optional carries the reason in
        // error.
        const std::optional<LogEntry> saved = log.find(number, &error);
        QVERIFY2(saved, qPrintable(error.text()));
        QCOMPARE(saved->station, QStringLiteral("ERT Voice of Greece"));
        QCOMPARE(saved->sinpo, QStringLiteral("55555"));
    }
}

// Two positions on one server log into one table, each entry naming its profile.
void TestLogbook::positionsShareOneLog()
{
    const QString uri = m_server.uri(m_server.createDatabase());
    StationStore first;
    StationStore second;
    // Both stores open the same URI, giving two separate connections to one database.
    QVERIFY(first.open(uri));
    QVERIFY(second.open(uri));
    LogStore a(first);
    LogStore b(second);
    QSqlError error;
    // The last argument of logcases::entry is the profile the entry is saved under.
    QVERIFY(a.add(logcases::entry(logcases::utc(2026, 2, 1, 8, 0), 6000, QStringLiteral("A"), QStringLiteral("north")), &error));
    QVERIFY(b.add(logcases::entry(logcases::utc(2026, 2, 1, 8, 1), 6000, QStringLiteral("B"), QStringLiteral("south")), &error));
    // An unfiltered page through the first store also sees the second store's entry, newest first:
    // B at 08:01 before A at 08:00.
    QCOMPARE(logcases::stations(a.page({}, std::nullopt, 10, &error)), (QStringList{"B", "A"}));
    LogFilter north;
    north.profile = QStringLiteral("north");
    // The profile filter keeps only "north" entries, whichever connection saved them.
    QCOMPARE(logcases::stations(b.page(north, std::nullopt, 10, &error)), QStringList{"A"});
}

// A log made before entries named their recording gets the column on the
// first open that may write; its entries stay and name none.
void TestLogbook::olderLogGetsRecordingColumn()
{
    QFETCH(bool, server);
    // Only the key column is written in each engine's own syntax; the rest of the older table is
    // the same text for both.
    const QString number = server ? QStringLiteral("Number bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                                  : QStringLiteral("Number INTEGER PRIMARY KEY AUTOINCREMENT");
    // The older LOG has no column for the recording. Its single row is the first in an empty
    // table, so it gets Number 1.
    const QStringList older{
        QStringLiteral("CREATE TABLE LOG (%1, START_UTC text NOT NULL, END_UTC text, FREQUENCY double precision, "
                       "MODE text, STATION text, COUNTRY text, LANGUAGE text, TARGET text, SITE text, SINPO text, "
                       "SIGNAL text, REMARKS text, PROFILE text, RECEIVER text, STATION_NUMBER bigint, SOURCE text, "
                       "NO_SCHEDULE integer NOT NULL DEFAULT 0, QSL_SENT text, QSL_RCVD text, FOLDED text)").arg(number),
        QStringLiteral("INSERT INTO LOG (START_UTC, FREQUENCY, STATION, FOLDED) "
                       "VALUES ('2026-01-01T00:00:00Z', 6005, 'Radio Berlin', 'radio berlin')")};
    QString database;
    if (server) {
        const QString name = m_server.createDatabase();
        // On the server the older schema is created before any store opens the database.
        QVERIFY2(m_server.exec(older, name), qPrintable(m_server.error()));
        database = m_server.uri(name);
    } else {
        database = freshFile();
        SqlFile file(database);
        for (const QString &sql : older)
            QVERIFY(!file.exec(sql).isValid());
    }
    for (int open = 0; open < 2; ++open) {   // the second open finds the column there
        StationStore store;
        QVERIFY2(store.open(database), qPrintable(store.openError().text()));
        LogStore log(store);
        QSqlError error;
        // Entry 1 is the older row. On both opens it must read back with an empty recording.
        const std::optional<LogEntry> old = log.find(1, &error);
        QVERIFY2(old, qPrintable(error.text()));
        QCOMPARE(old->station, QStringLiteral("Radio Berlin"));
        QCOMPARE(old->recording, QString());
        // Only the first open adds entry 2, with a recording. The second open must still read that
        // recording, so the added column kept its data across a reopen.
        if (open == 0) {
            LogEntry e = logcases::entry(logcases::utc(2026, 1, 2, 0, 0), 6005, QStringLiteral("Radio Berlin"));
            e.recording = QStringLiteral("2026-01-02T000000Z_6005.00_Radio_Berlin.flac");
            const std::optional<qint64> added = log.add(e, &error);
            QVERIFY2(added, qPrintable(error.text()));
        }
        QCOMPARE(log.find(2, &error)->recording, QStringLiteral("2026-01-02T000000Z_6005.00_Radio_Berlin.flac"));
    }
}

void TestLogbook::countsInSlices_data()
{
    // Rows are built here, not with engines(), because they also carry the filter and need one row
    // per engine for each.
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("text");
    // "-" leaves filter.profile unset. An empty string sets it, and so selects only entries saved
    // under the default profile.
    QTest::addColumn<QString>("profile");   // "-": any
    QTest::addColumn<double>("minKhz");     // 0: none
    QTest::addColumn<QDate>("from");
    for (const bool server : {false, true}) {
        const char *engine = server ? "postgresql" : "sqlite";
        QTest::addRow("%s, the whole log", engine) << server << "" << "-" << 0.0 << QDate();
        QTest::addRow("%s, text", engine) << server << "radio a" << "-" << 0.0 << QDate();
        QTest::addRow("%s, profile and frequency", engine) << server << "" << "north" << 6100.0 << QDate();
        QTest::addRow("%s, default profile from a day", engine) << server << "" << "" << 0.0 << QDate(2026, 3, 2);
    }
}

// The window's counts come in slices, between which the event loop turns
// and a save from another connection goes through at once; summed up they
// are what one statement counts. Entries share start times across slice
// ends, stations differ in accents and case, some lack station or country.
void TestLogbook::countsInSlices()
{
    QFETCH(bool, server);
    QFETCH(QString, text);
    QFETCH(QString, profile);
    QFETCH(double, minKhz);
    QFETCH(QDate, from);
    const QString database = server ? m_server.uri(m_server.createDatabase()) : freshFile();
    StationStore store;
    QVERIFY2(store.open(database), qPrintable(store.openError().text()));
    LogStore log(store);
    QList<LogEntry> entries;
    // Accented and differently cased names ("Radio Á", "radio a", "Rádio C") and an empty one make
    // the sliced station count agree with one statement's folding.
    const QStringList names{"Radio Á", "radio a", "RADIO B", "Rádio C", "", "Voice"};
    // 1500 entries. i / 3 * 600 seconds puts three entries on each start, ten minutes apart, and a
    // 97-row slice is 32 groups plus one, so slice ends fall inside groups. Frequencies cycle over
    // 40 steps of 5 kHz from 6000, every fourth entry has no profile, and every seventh has no
    // country.
    for (int i = 0; i < 1500; ++i) {
        LogEntry e = logcases::entry(logcases::utc(2026, 3, 1, 0, 0).addSecs(i / 3 * 600), 6000 + i % 40 * 5,
                                     names.at(i % names.size()),
                                     i % 4 == 0 ? QString() : QStringLiteral("north"));
        e.country = i % 7 == 0 ? QString() : QStringLiteral("Country %1").arg(i % 11);
        entries << e;
    }
    QSqlError error;
    qsizetype failed = -1;
    // addAll returns how many it added; value_or(-1) turns a failure into a count that cannot
    // match.
    QCOMPARE(log.addAll(entries, true, &failed, &error).value_or(-1), entries.size());

    LogFilter filter;
    filter.text = text;
    if (profile != QLatin1String("-"))
        filter.profile = profile;
    if (minKhz > 0)
        filter.minKhz = minKhz;
    filter.from = from;
    // One statement's counts are the reference the sliced counts must equal.
    const LogCounts expected = log.counts(filter, &error);
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    // Guards against a filter that matches little, where equal counts would prove nothing.
    QVERIFY(expected.entries > 0 && expected.countries > 1);

    StationStore other;
    StationStore::Options quick;
    quick.busyTimeoutMs = 0;
    // With busyTimeoutMs at 0 the second connection does not wait on a busy database. Its save
    // succeeds only if the counter holds no lock between slices.
    QVERIFY(other.open(database, quick));
    LogStore otherLog(other);
    bool saved = false;
    LogCounter counter(log);
    // 97 rows per slice: 1500 entries take 15 full slices of 1455 rows and a 16th holding the last
    // 45.
    counter.setSliceRows(97);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Counts the timer's turns, each one a pass of the event loop while counting is under way.
        ++ticks;
        // Newer than every entry: in the part of the log already counted.
        if (counter.slices() == 3 && !saved) {
            QSqlError saveError;
            saved = otherLog.add(logcases::entry(logcases::utc(2027, 1, 1, 0, 0), 6200, QStringLiteral("New")),
                                 &saveError).has_value();
            QVERIFY2(saved, qPrintable(saveError.text()));
        }
    });
    // An interval of 0 fires whenever the event loop has nothing else to do, so ticks grow only
    // when the counter hands control back.
    tick.start(0);
    // The spy is set up before start so an early signal is not missed.
    QSignalSpy known(&counter, &LogCounter::known);
    counter.start(filter);
    // start returns before counting ends; the result arrives later through known.
    QVERIFY(!counter.isKnown());
    QVERIFY(known.wait(60000));
    tick.stop();
    QVERIFY(saved);
    // Rows divided by 97 and rounded up, plus one more slice when they divide evenly. 1500 gives
    // 16 with no extra; 1455 would give 15 + 1 = 16. The entry saved meanwhile does not enter the
    // slice count.
    QCOMPARE(counter.slices(), int((entries.size() + 96) / 97) + (entries.size() % 97 == 0 ? 1 : 0));
    // At least one tick for every two slices shows the counter returns to the loop between slices
    // instead of counting in one go.
    QVERIFY2(ticks >= counter.slices() / 2, qPrintable(QStringLiteral("%1 ticks, %2 slices").arg(ticks).arg(counter.slices())));
    // The first argument of the first known signal carries the LogCounts.
    const LogCounts counts = known.at(0).at(0).value<LogCounts>();
    // The entry saved during counting is missing from the sums: it sorts into the part already
    // counted, so the totals equal the reference taken before it.
    QCOMPARE(counts.entries, expected.entries);
    QCOMPARE(counts.stations, expected.stations);
    QCOMPARE(counts.countries, expected.countries);
}

QTEST_GUILESS_MAIN(TestLogbook)
#include "tst_logbook.moc"
