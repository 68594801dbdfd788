/*
 * Runs the shared schedule cases against a StationStore opened on a new SQLite file in a temporary
 * directory for each test, and adds checks that need direct access to that file. init opens the
 * store and requires the schedule table, and cleanup releases the store before the directory.
 * Several tests change the file from outside the store through SqlFile or a second StationStore:
 * they drop indexes, write while the store keeps its prepared reads, or build files in an older
 * layout. They then check what the store reports when it opens that file writable or read-only.
 */
#include "schedulecases.h"
#include "sqlfile.h"

#include <QTemporaryDir>

#include <algorithm>

// The broadcast schedule kept with the stations in real SQLite files: the
// EiBi merge, the lines going with their station, what is on the air, and
// old files without the table.
class TestSchedule : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void importTwice() { schedulecases::importTwice(*m_store); }
    void nextSeason() { schedulecases::nextSeason(*m_store); }
    void modesAndAccents() { schedulecases::modesAndAccents(*m_store); }
    void linesGoWithTheStation() { schedulecases::linesGoWithTheStation(*m_store); }
    void linesKeepTheirOwn() { schedulecases::linesKeepTheirOwn(*m_store); }
    void onAirNow_data() { schedulecases::addOnAirRows(); }
    void onAirNow();
    void agreesWithTheRule();
    void withoutTimeIndexesAlike();
    void readsLeaveNoLock();
    void dryRunWritesNothing();
    void oldFileGetsSchedule();
    void readOnlyOldFileHasNoSchedule();
    void olderScheduleIsCompiledAnew();

private:
    // Owns the directory, so each test starts with an empty one. cleanup removes it after the
    // store.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StationStore> m_store;
    // Path of the store's file, kept so tests can reopen it through SqlFile or a second store.
    QString m_db;
};

void TestSchedule::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = m_dir->filePath(QStringLiteral("VELM.MDB"));
    m_store = std::make_unique<StationStore>();
    // On failure, the store's own unavailableText is printed with the failed check.
    QVERIFY2(m_store->open(m_db), qPrintable(m_store->unavailableText()));
    // A new file opened writable must come with the schedule table. Every test below relies on
    // that.
    QVERIFY(m_store->hasSchedule());
}

void TestSchedule::cleanup()
{
    // The store goes first, so its file is no longer held when the directory that contains it is
    // deleted.
    m_store.reset();
    m_dir.reset();
}

void TestSchedule::onAirNow()
{
    QFETCH(QDateTime, at);
    QFETCH(double, frequency);
    QFETCH(QStringList, expected);
    // Each data row runs against season B imported into the new file.
    QVERIFY(schedulecases::importSchedule(*m_store, schedulecases::seasonB()).ok);
    QCOMPARE(schedulecases::onAirNow(*m_store, at, frequency), expected);
}

void TestSchedule::agreesWithTheRule()
{
    // A newly created file must carry the line-time indexes, so this case runs through them.
    QVERIFY(m_store->hasScheduleTimeIndexes());
    schedulecases::agreesWithTheRule(*m_store);
}

// A file made before the line times had their indexes, opened read-only:
// the same lines, each tested in turn.
void TestSchedule::withoutTimeIndexesAlike()
{
    QList<schedulecases::RuleLine> lines;
    // The expected lines are read while the indexes still exist, and are then compared against the
    // file without them.
    schedulecases::fillRuleLines(*m_store, &lines);
    // A QVERIFY inside the helper only returns from the helper, so the test must check for failure
    // itself before going on.
    if (QTest::currentTestFailed())
        return;
    // The store is released before the indexes are dropped behind it.
    m_store.reset();
    {
        SqlFile file(m_db);
        // SqlFile::exec returns a QSqlError, which is invalid when the statement succeeded.
        for (const char *index : {"SCHEDULE_STARTS", "SCHEDULE_STOPS", "SCHEDULE_OVERNIGHT"})
            QVERIFY(!file.exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(index))).isValid());
    }
    StationStore::Options readOnly;
    // Opened read-only, the store cannot recreate the dropped indexes. The reads must therefore
    // work without them.
    readOnly.readOnly = true;
    StationStore store;
    QVERIFY2(store.open(m_db, readOnly), qPrintable(store.unavailableText()));
    QVERIFY(store.hasSchedule());
    // The schedule is still reported, but without its time indexes. checkAgainstRule must then
    // give the same answers on the slower path.
    QVERIFY(!store.hasScheduleTimeIndexes());
    schedulecases::checkAgainstRule(store, lines);
}

// The statements kept prepared between reads hold no read of the file:
// another program writes at once, and the next read sees what it wrote.
void TestSchedule::readsLeaveNoLock()
{
    QList<schedulecases::RuleLine> lines;
    schedulecases::fillRuleLines(*m_store, &lines);
    if (QTest::currentTestFailed())
        return;
    const QDateTime at = schedulecases::utc(2024, 12, 23, 12, 0);
    QSqlError error;
    // With std::nullopt as frequency, the count covers all lines on the air at noon and serves as
    // the baseline.
    const qsizetype before = onAirLines(*m_store, at, std::nullopt, OnAirToleranceKhz, &error).size();
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    // These reads leave prepared statements behind in the store, which is the situation under
    // test.
    QVERIFY(!onAirLines(*m_store, at, 6000.0, OnAirToleranceKhz, &error).isEmpty());
    QVERIFY(!stationSchedule(*m_store, 1, &error).isEmpty());

    StationStore::Options noWait;
    // With no busy timeout, any lock still held by those reads would make the other connection's
    // writes fail at once instead of waiting.
    noWait.busyTimeoutMs = 0;
    StationStore other;
    QVERIFY(other.open(m_db, noWait));
    // The first line (0000-0015) is not on the air at noon.
    QVERIFY2(other.deleteStation(lines.first().number, &error), qPrintable(error.text()));
    QVERIFY(other.addStation(QStringLiteral("Another"), 7000, QString(), &error));
    QSqlQuery add(other.database());
    // The new station gets a line from 0 to 2400, so it is on the air at noon.
    QVERIFY(add.exec(QStringLiteral("INSERT INTO SCHEDULE (Number, START_TIME, STOP_TIME) "
                                    "SELECT max(Number), 0, 2400 FROM RECEIVE")));
    const QList<ScheduleLine> after = onAirLines(*m_store, at, std::nullopt, OnAirToleranceKhz, &error);
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    QVERIFY(std::any_of(after.cbegin(), after.cend(), [](const ScheduleLine &line) { return line.name == QStringLiteral("Another"); }));
    // Exactly one more line shows that the store's next read sees both writes of the other
    // connection.
    QCOMPARE(after.size(), before + 1);
}

void TestSchedule::dryRunWritesNothing()
{
    // Season B is stored first, so the dry run of season A has existing rows to compare against.
    QVERIFY(schedulecases::importSchedule(*m_store, schedulecases::seasonB()).ok);
    const QStringList schedule = schedulecases::scheduleOf(*m_store);
    StationImportOptions options;
    options.dryRun = true;
    const StationImportReport report = StationImporter(*m_store).importFile(schedulecases::seasonA(), options);
    QVERIFY2(report.ok, qPrintable(report.error));
    // The dry run still reports what it would do: one station added and six lines stored.
    QCOMPARE(report.added, 1);
    QVERIFY(report.summary().contains(QStringLiteral("6 schedule lines would be stored")));
    // Both the schedule and the RECEIVE row count must be the same as before the dry run.
    QCOMPARE(schedulecases::scheduleOf(*m_store), schedule);
    QCOMPARE(schedulecases::countOf(*m_store, QStringLiteral("SELECT count(*) FROM RECEIVE")), 15);
}

void TestSchedule::oldFileGetsSchedule()
{
    m_store.reset();
    const QString old = m_dir->filePath(QStringLiteral("old.mdb"));
    {
        SqlFile file(old);
        // The old file has only RECEIVE, with one station row and no schedule table.
        QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY) VALUES ('R Habana Cuba', 6000)")).isValid());
    }
    StationStore store;
    QVERIFY(store.open(old));
    // Opened writable, the store adds the schedule table to the old file.
    QVERIFY(store.hasSchedule());
    // The old row is matched, not doubled.
    const StationImportReport report = schedulecases::importSchedule(store, schedulecases::seasonB());
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.matched, 1);
    QCOMPARE(schedulecases::countOf(store, QStringLiteral("SELECT count(*) FROM RECEIVE")), 15);
    // The matched station holds the three lines of season B.
    QCOMPARE(schedulecases::countOf(store, QStringLiteral("SELECT count(*) FROM SCHEDULE WHERE Number = 1")), 3);
}

void TestSchedule::readOnlyOldFileHasNoSchedule()
{
    m_store.reset();
    const QString old = m_dir->filePath(QStringLiteral("old.mdb"));
    {
        SqlFile file(old);
        // RECEIVE only, with no schedule table and no rows.
        QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
    }
    // The file's bytes are kept so the test can show that nothing wrote to it.
    const QByteArray before = fileBytes(old);
    StationStore store;
    StationStore::Options options;
    options.readOnly = true;
    QVERIFY(store.open(old, options));
    QVERIFY(!store.hasSchedule());
    QSqlError error;
    // Without the table, an on-air read gives no lines and no error.
    QVERIFY(onAirLines(store, QDateTime::currentDateTimeUtc(), std::nullopt, 0.5, &error).isEmpty());
    QVERIFY(!error.isValid());
    const StationImportReport report = schedulecases::importSchedule(store, schedulecases::seasonB());
    QVERIFY(!report.ok);
    // An import fails with SQLite's own missing-table message rather than creating the table.
    QVERIFY2(report.error.contains(QStringLiteral("no table SCHEDULE")), qPrintable(report.error));
    QCOMPARE(fileBytes(old), before);
}

// A file whose schedule was stored before lines kept their own ITU code
// and before ordinals were days of the month: "13th" was compiled as the
// days 1, 3 and Th. The first open brings it up to date, once.
void TestSchedule::olderScheduleIsCompiledAnew()
{
    m_store.reset();
    const QString old = m_dir->filePath(QStringLiteral("old.mdb"));
    {
        SqlFile file(old);
        QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
        // An older SCHEDULE layout that has no column for the line's own country code.
        QVERIFY(!file.exec(QStringLiteral(
            "CREATE TABLE SCHEDULE (Number INTEGER NOT NULL, START_TIME INTEGER, STOP_TIME INTEGER, DAYS TEXT, "
            "LANGUAGE TEXT, TARGET TEXT, REMARKS TEXT, PERSISTENCE TEXT, VALID_FROM TEXT, VALID_TO TEXT, "
            "SOURCE TEXT, DAY_MASK INTEGER NOT NULL DEFAULT 127, DAY_NTH INTEGER NOT NULL DEFAULT 0, "
            "DAY_DATE INTEGER NOT NULL DEFAULT 0, FROM_MD INTEGER NOT NULL DEFAULT 0, "
            "TO_MD INTEGER NOT NULL DEFAULT 0, UNCERTAIN INTEGER NOT NULL DEFAULT 0)")).isValid());
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO RECEIVE (Number, NAME, FREQUENCY, COUNTRY) "
                                          "VALUES (1, 'R Habana Cuba', 6000, 'CUB')")).isValid());
        // The line as the older compile left it, with DAY_MASK already set for "13th".
        QVERIFY(!file.exec(QStringLiteral("INSERT INTO SCHEDULE (Number, START_TIME, STOP_TIME, DAYS, REMARKS, "
                                          "SOURCE, DAY_MASK) VALUES (1, 1430, 1500, '13th', 'Bauta', "
                                          "'sked-a22.csv', 13)")).isValid());
    }
    // Read-only, it cannot be brought up to date: no schedule rather than
    // wrong answers.
    {
        StationStore readOnly;
        StationStore::Options options;
        options.readOnly = true;
        QVERIFY(readOnly.open(old, options));
        // A read-only store reports no schedule for this file, because it cannot recompile it.
        QVERIFY(!readOnly.hasSchedule());
    }
    StationStore store;
    QVERIFY(store.open(old));
    // The writable open recompiles the stored lines.
    QVERIFY(store.hasSchedule());
    const QStringList thirteenth{QStringLiteral("6000|R Habana Cuba|1430-1500|")};
    // The 20th matches nothing and the 13th matches the line, so "13th" now means the day of the
    // month.
    QCOMPARE(schedulecases::onAirNow(store, schedulecases::utc(2022, 4, 20, 14, 30), 0), QStringList());
    QCOMPARE(schedulecases::onAirNow(store, schedulecases::utc(2022, 4, 13, 14, 30), 0), thirteenth);
    QSqlError error;
    const QList<ScheduleLine> lines = stationSchedule(store, 1, &error);
    QCOMPARE(lines.size(), 1);
    // The line's country now comes from its station's COUNTRY, since the old table had none.
    QCOMPARE(lines.first().country, QStringLiteral("CUB"));
    QCOMPARE(lines.first().remarks, QStringLiteral("Bauta"));
    // SCHEDULE_RULES now records version 2, which marks the file as compiled in the current form.
    QCOMPARE(schedulecases::countOf(store, QStringLiteral("SELECT VERSION FROM SCHEDULE_RULES")), 2);
    store.close();

    // Opened again, nothing is compiled again: a line changed behind the
    // program's back keeps its numbers.
    {
        SqlFile file(old);
        // DAY_DATE is changed directly, bypassing the store.
        QVERIFY(!file.exec(QStringLiteral("UPDATE SCHEDULE SET DAY_DATE = 14")).isValid());
    }
    StationStore again;
    QVERIFY(again.open(old));
    // The value written directly survives the next open, so the file is not compiled a second
    // time.
    QCOMPARE(schedulecases::countOf(again, QStringLiteral("SELECT DAY_DATE FROM SCHEDULE")), 14);
}

QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
