/*
 * Tests the main window's line showing what is on the air at the tuned frequency. It checks the
 * static text that joins matching schedule lines, and what the label LBL_ONAIR and its tool tip
 * show on a real window after typing a frequency, after recalling a stored station, and when the
 * minute turns. Each test hands the window a clock through load, which passes a callback to the
 * fixture that sets it on the form's OnAirLine child, so the tables' times decide what is on. init
 * imports an EiBi schedule into the fixture's station file before every test, and
 * seasonAndOwnCodes imports a season-named file on top of it.
 */
#include "stations/onairline.h"
#include "stations/stationimport.h"
#include "stations/stationstore.h"
#include "tests/support/mainwindowfixture.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

namespace {

// Seconds and milliseconds are needed by the test that starts just before a full minute.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Builds a schedule line for the text table, setting only name, language, target, time and the
// uncertain flag.
ScheduleLine line(const QString &name, const QString &language, const QString &target, const QString &time,
                  bool uncertain = false)
{
    ScheduleLine l;
    l.name = name;
    l.language = language;
    l.target = target;
    l.time = time;
    l.uncertain = uncertain;
    return l;
}

} // namespace

// Registers the list type so QTest can use it as a data column.
Q_DECLARE_METATYPE(QList<ScheduleLine>)

// The main window's line of what is on the air at the tuned frequency, on
// the real window over a real station file holding an EiBi season, with a
// clock handed to it.
class TestOnAirLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void text_data();
    void text();
    void lineFollowsTuning_data();
    void lineFollowsTuning();
    void recalledStationShowsItsLine();
    void changesAtTheFullMinute();
    void seasonAndOwnCodes_data();
    void seasonAndOwnCodes();

private:
    MAREND_FRM *load(const OnAirLine::Clock &clock);
    QLabel *lineLabel() const { return m_fx->control<QLabel>(QStringLiteral("LBL_ONAIR")); }
    std::unique_ptr<MainWindowFixture> m_fx;
};

// Each test gets a fresh fixture. The station store is opened on its VELM.MDB only for the import
// and goes out of scope before any window is loaded.
void TestOnAirLine::init()
{
    m_fx = std::make_unique<MainWindowFixture>();
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
    StationStore store;
    QVERIFY(store.open(m_fx->path(QStringLiteral("VELM.MDB"))));
    const StationImportReport report = StationImporter(store).importFile(
        QStringLiteral(MAREND_TEST_FIXTURES "/stations/eibi-season-b.csv"), {});
    QVERIFY2(report.ok, qPrintable(report.error));
}

void TestOnAirLine::cleanup()
{
    m_fx.reset();
}

MAREND_FRM *TestOnAirLine::load(const OnAirLine::Clock &clock)
{
    return m_fx->load([&](MAREND_FRM &form) { form.findChild<OnAirLine *>()->setClock(clock); });
}

void TestOnAirLine::text_data()
{
    // The text joins name, language, target and time with commas and leaves out an empty language.
    // An uncertain line gets a trailing ?. When several lines match, only the first is written
    // out, followed by +N for the rest (three lines give +2).
    QTest::addColumn<QList<ScheduleLine>>("lines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing") << QList<ScheduleLine>() << QString();
    QTest::newRow("one") << QList<ScheduleLine>{line("R Habana Cuba", "S", "NAm", "0000-0100")}
                         << "R Habana Cuba, S, NAm, 0000-0100";
    QTest::newRow("uncertain") << QList<ScheduleLine>{line("Channel 292", "E", "Eu", "0700-0800", true)}
                               << "Channel 292, E, Eu, 0700-0800 ?";
    QTest::newRow("no_language") << QList<ScheduleLine>{line("Beacon", "", "NAm", "0000-2400")}
                                 << "Beacon, NAm, 0000-2400";
    QTest::newRow("three") << QList<ScheduleLine>{line("R Habana Cuba", "S", "NAm", "2300-2400"),
                                                  line("China R Int.", "E", "SAs", "2300-2400"),
                                                  line("R Rebelde", "S", "CAm", "2200-0200")}
                           << "R Habana Cuba, S, NAm, 2300-2400 +2";
}

void TestOnAirLine::text()
{
    QFETCH(QList<ScheduleLine>, lines);
    QFETCH(QString, expected);
    QCOMPARE(OnAirLine::text(lines), expected);
}

void TestOnAirLine::lineFollowsTuning_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // 2024-12-28 is a Saturday.
    // The line begins with the UTC time it was read for.
    QTest::newRow("exact") << utc(2025, 1, 15, 0, 30) << "6000" << "00:30 UTC: R Habana Cuba, S, NAm, 0000-0100";
    // Half a kHz from the line's frequency still counts as tuned: 5999.5 reaches the 6000 lines,
    // but 5999.49 shows nothing.
    QTest::newRow("within_half_khz") << utc(2025, 1, 15, 1, 30) << "5999.5"
                                     << "01:30 UTC: R Habana Cuba, E, NAm, 0100-0200";
    QTest::newRow("too_far") << utc(2025, 1, 15, 1, 30) << "5999.49" << "";
    QTest::newRow("off_the_air") << utc(2025, 1, 15, 12, 0) << "6000" << "";
    // 2024-12-29 is a Sunday, and the Saturday 2300-0100 line is still shown at 00:45 because its
    // broadcast began on Saturday.
    QTest::newRow("saturday_line_on_sunday") << utc(2024, 12, 29, 0, 45) << "4010"
                                             << "00:45 UTC: Kyrgyz R, K, CAs, 2300-0100";
    QTest::newRow("uncertain") << utc(2024, 11, 6, 7, 30) << "3955" << "07:30 UTC: Channel 292, E, Eu, 0700-0800 ?";
    QTest::newRow("accents") << utc(2025, 1, 15, 12, 0) << "11780"
                             << "12:00 UTC: Rádio Nacional da Amazônia, P, B, 0000-2400";
    // A clock given in another zone still shows UTC.
    QTest::newRow("utc_from_other_zone") << utc(2025, 1, 15, 0, 30).toOffsetFromUtc(-5 * 3600) << "6000"
                                         << "00:30 UTC: R Habana Cuba, S, NAm, 0000-0100";
}

void TestOnAirLine::lineFollowsTuning()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // The clock always returns the fixed moment, so the label's text can't change during the
    // check.
    QVERIFY(load([now] { return now; }));
    m_fx->typeFrequency(typed, true);
    QCOMPARE(lineLabel()->text(), expected);
    // What a screen reader reads.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(lineLabel());
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), expected);
    // The line sits between the last controls and the status bar.
    QVERIFY(lineLabel()->geometry().bottom() < m_fx->control<QWidget>(QStringLiteral("StatusBar1"))->y());
    QVERIFY(lineLabel()->y() > m_fx->control<QWidget>(QStringLiteral("LBL_PRESELECTOR_STATUS"))->geometry().bottom());
}

// Recalling a station tunes through the same tuning value.
void TestOnAirLine::recalledStationShowsItsLine()
{
    // The form opens on the same station file, so the station is looked up there by name and
    // recalled by its Number as text.
    MAREND_FRM *form = load([] { return utc(2025, 3, 1, 11, 15); });
    QVERIFY(form);
    QSqlQuery query(form->Data1().database());
    QVERIFY(query.exec(QStringLiteral("SELECT Number FROM RECEIVE WHERE NAME = 'CFRX Toronto'")) && query.next());
    form->set_station(query.value(0).toString());
    QCOMPARE(lineLabel()->text(), QStringLiteral("11:15 UTC: CFRX Toronto, E, NAm, 1000-1600"));
}

// At 01:00 the Spanish hour ends and the English one begins.
void TestOnAirLine::changesAtTheFullMinute()
{
    // The clock starts at 00:59:59.400 and advances with real elapsed time, so it reaches 01:00:00
    // after about 600 ms and the label must change without any further input. The 00:59 text is
    // checked only if less than 500 ms have passed since the clock started, because loading may
    // use up the rest of the minute.
    QElapsedTimer elapsed;
    elapsed.start();
    const QDateTime start = utc(2025, 1, 15, 0, 59, 59, 400);
    QVERIFY(load([start, elapsed] { return start.addMSecs(elapsed.elapsed()); }));
    m_fx->typeFrequency(QStringLiteral("6000"), true);
    if (elapsed.elapsed() < 500)
        QCOMPARE(lineLabel()->text(), QStringLiteral("00:59 UTC: R Habana Cuba, S, NAm, 0000-0100"));
    // The retry allows up to 20 s for the label to be refreshed at the turn of the minute.
    QTRY_COMPARE_WITH_TIMEOUT(lineLabel()->text(), QStringLiteral("01:00 UTC: R Habana Cuba, E, NAm, 0100-0200"), 20000);
}

void TestOnAirLine::seasonAndOwnCodes_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("toolTip");
    // Two lines of sked-a22 share 1467, and the time picks one: at 15:10 the Hindi line, at 18:10
    // the English one. The tool tip adds each line's own country code and site. Before or after
    // the A22 season, the label names the season and its start or end date, with no tool tip.
    QTest::newRow("india") << utc(2022, 6, 1, 15, 10) << "15:10 UTC: Trans World Radio, Hin, SAs, 1500-1530"
                           << "Trans World Radio, Hin, SAs, 1500-1530, IND, /IND-Kerala";
    QTest::newRow("usa") << utc(2022, 6, 1, 18, 10) << "18:10 UTC: Trans World Radio, E, Eu, 1800-1830"
                         << "Trans World Radio, E, Eu, 1800-1830, USA, Roumoules";
    QTest::newRow("season_ended") << utc(2026, 12, 13, 15, 10) << "15:10 UTC: schedule A22 ended 2022-10-30" << "";
    QTest::newRow("season_not_begun") << utc(2022, 3, 26, 15, 10) << "15:10 UTC: schedule A22 begins 2022-03-27" << "";
}

// A season's file: the tool tip gives each line's own code and site, and out
// of season the line says that the schedule ended instead of listing it.
void TestOnAirLine::seasonAndOwnCodes()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QFETCH(QString, toolTip);
    {
        StationStore store;
        QVERIFY(store.open(m_fx->path(QStringLiteral("VELM.MDB"))));
        const StationImportReport report = StationImporter(store).importFile(
            QStringLiteral(MAREND_TEST_FIXTURES "/stations/sked-a22.csv"), {});
        QVERIFY2(report.ok, qPrintable(report.error));
    }
    QVERIFY(load([now] { return now; }));
    m_fx->typeFrequency(QStringLiteral("1467"), true);
    QCOMPARE(lineLabel()->text(), expected);
    QCOMPARE(lineLabel()->toolTip(), toolTip);
}

QTEST_MAIN(TestOnAirLine)
#include "tst_onairline.moc"
