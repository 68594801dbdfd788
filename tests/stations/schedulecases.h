/*
 * Checks the broadcast schedule stored beside the stations. Each case imports one or two season
 * files through StationImporter, then reads the result back in one of two ways: plain SQL on the
 * store's database, or onAirLines and scheduleSeasonNote. dump turns any query into sorted,
 * pipe-joined rows, so whole tables compare as string lists whatever order the engine returns.
 * stations, scheduleOf, numberOf and countOf are small readers built the same way. addOnAirRows
 * feeds data-driven tests that call onAirNow. agreesWithTheRule writes a generated set of lines
 * straight into RECEIVE and SCHEDULE and compares onAirLines with onair's own rule at many
 * moments.
 */
#pragma once

#include "stations/onair.h"
#include "stations/schedule.h"
#include "stations/stationimport.h"
#include "stations/stationstore.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>

#include <optional>

// The broadcast schedule kept with the stations, as cases shared by the
// tests of both engines: each takes an open, empty store. The fixtures are
// two EiBi seasons (see tests/fixtures/stations/README.md).
namespace schedulecases {

inline QString fixture(const QString &name)
{
    // QStringLiteral needs a literal, so MAREND_TEST_FIXTURES must expand to a string literal that
    // joins the folder text at compile time.
    return QStringLiteral(MAREND_TEST_FIXTURES "/stations/") + name;
}

inline QString seasonB() { return fixture(QStringLiteral("eibi-season-b.csv")); }
inline QString seasonA() { return fixture(QStringLiteral("eibi-season-a.csv")); }

inline StationImportReport importSchedule(StationStore &store, const QString &path)
{
    // A temporary importer with an empty second argument; the store changes in place and only the
    // report comes back.
    return StationImporter(store).importFile(path, {});
}

// Every value of the query's rows, one text per row, sorted.
inline QStringList dump(const StationStore &store, const QString &sql)
{
    QSqlQuery query(store.database());
    // A failing statement only warns and gives an empty list, so a broken query shows up as a
    // failed comparison rather than a crash.
    if (!query.exec(sql))
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
        rows << values.join(u'|');
    }
    // The sort is by text, not by number: "11780|…" sorts before "153|…". Expected lists compared
    // with dump must be written in that order.
    rows.sort();
    return rows;
}

inline QStringList stations(const StationStore &store)
{
    // Number, MODE and BFO are included, so a re-import that renumbers a station or touches the
    // operator's fields changes this list.
    return dump(store, QStringLiteral("SELECT Number, NAME, FREQUENCY, COUNTRY, MODE, BFO FROM RECEIVE"));
}

inline QStringList scheduleOf(const StationStore &store)
{
    // The inner join names each line by its station's frequency and name, so the comparison does
    // not depend on Number values. Lines whose station row is gone drop out of this view.
    return dump(store, QStringLiteral(
        "SELECT R.FREQUENCY, R.NAME, S.START_TIME, S.STOP_TIME, S.DAYS, S.LANGUAGE, S.TARGET, "
        "S.REMARKS, S.PERSISTENCE, S.VALID_FROM, S.VALID_TO, S.SOURCE, S.DAY_MASK, S.DAY_NTH, "
        "S.DAY_DATE, S.FROM_MD, S.TO_MD, S.UNCERTAIN FROM SCHEDULE S JOIN RECEIVE R ON R.Number = S.Number"));
}

inline qint64 numberOf(const StationStore &store, const QString &name, double frequency)
{
    QSqlQuery query(store.database());
    query.prepare(QStringLiteral("SELECT Number FROM RECEIVE WHERE NAME = ? AND FREQUENCY = ?"));
    query.addBindValue(name);
    query.addBindValue(frequency);
    // FREQUENCY is compared for exact equality with the double. If several rows match, the first
    // row returned wins. -1 means no row or a failed query.
    return query.exec() && query.next() ? query.value(0).toLongLong() : -1;
}

inline qint64 countOf(const StationStore &store, const QString &sql)
{
    QSqlQuery query(store.database());
    // -1 keeps a failed query apart from a count of 0.
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

// The same file twice: the second import adds nothing and leaves the list
// as it was.
inline void importTwice(StationStore &store)
{
    const StationImportReport first = importSchedule(store, seasonB());
    QVERIFY2(first.ok, qPrintable(first.error));
    // 17 records give only 15 stations: the 2 folded records add no station of their own but still
    // give schedule lines, hence 17 lines.
    QCOMPARE(first.records, 17);
    QCOMPARE(first.added, 15);
    QCOMPARE(first.matched, 0);
    QCOMPARE(first.scheduleLines, 17);
    QCOMPARE(first.folded, 2);
    QVERIFY(first.summary().contains(QStringLiteral("15 stations added")));
    QVERIFY(first.summary().contains(QStringLiteral("17 schedule lines stored")));
    const QStringList stationsBefore = stations(store);
    const QStringList scheduleBefore = scheduleOf(store);
    QCOMPARE(scheduleBefore.size(), 17);

    const StationImportReport second = importSchedule(store, seasonB());
    QVERIFY2(second.ok, qPrintable(second.error));
    QCOMPARE(second.added, 0);
    QCOMPARE(second.matched, 15);
    // The file's 17 lines are stored again, yet scheduleOf must stay at the same 17 rows. A second
    // import must therefore replace a matched station's lines rather than add to them.
    QCOMPARE(second.scheduleLines, 17);
    QCOMPARE(second.unlisted, 0);
    QVERIFY(second.summary().contains(QStringLiteral("0 stations added")));
    QVERIFY(second.summary().contains(QStringLiteral("15 stations already stored matched")));
    QCOMPARE(stations(store), stationsBefore);
    QCOMPARE(scheduleOf(store), scheduleBefore);
}

// The next season: matched stations keep their number and the operator's
// own fields and get the new lines only; new ones are added; the ones no
// longer listed stay, without schedule lines.
inline void nextSeason(StationStore &store)
{
    QVERIFY(importSchedule(store, seasonB()).ok);
    // The numbers are taken before the second import so the test can prove that matching keeps
    // them.
    const qint64 habana = numberOf(store, QStringLiteral("R Habana Cuba"), 6000);
    const qint64 cfrx = numberOf(store, QStringLiteral("CFRX Toronto"), 6070);
    QVERIFY(habana > 0 && cfrx > 0);
    {
        QSqlQuery query(store.database());
        // Stands for the operator's own edit; the next import must leave MODE and BFO exactly as
        // set here.
        QVERIFY(query.exec(QStringLiteral("UPDATE RECEIVE SET MODE = 'USB', BFO = '1.5' WHERE Number = %1")
                               .arg(habana)));
    }

    const StationImportReport report = importSchedule(store, seasonA());
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.added, 1);
    // The 15 stored stations split into 4 matched and 11 unlisted; with 1 added, RECEIVE then
    // holds 16 rows, as checked below.
    QCOMPARE(report.matched, 4);
    QCOMPARE(report.scheduleLines, 6);
    QCOMPARE(report.unlisted, 11);
    QVERIFY(report.summary().contains(QStringLiteral("11 stored stations no longer in the schedule")));

    QCOMPARE(countOf(store, QStringLiteral("SELECT count(*) FROM RECEIVE")), 16);
    QCOMPARE(numberOf(store, QStringLiteral("R Habana Cuba"), 6000), habana);
    QCOMPARE(dump(store, QStringLiteral("SELECT MODE, BFO FROM RECEIVE WHERE Number = %1").arg(habana)),
             QStringList{QStringLiteral("USB|1.5")});
    QCOMPARE(numberOf(store, QStringLiteral("CFRX Toronto"), 6070), cfrx);
    // CFRX Toronto keeps its row and number but has no lines left, as one of the unlisted
    // stations.
    QCOMPARE(countOf(store, QStringLiteral("SELECT count(*) FROM SCHEDULE WHERE Number = %1").arg(cfrx)), 0);
    QCOMPARE(dump(store, QStringLiteral("SELECT START_TIME, STOP_TIME, VALID_FROM, VALID_TO, SOURCE FROM "
                                        "SCHEDULE WHERE Number = %1").arg(habana)),
             QStringList{QStringLiteral("0|200|3003|2610|eibi-season-a.csv")});
    // No season-B line survives anywhere, including those of unlisted stations.
    QCOMPARE(countOf(store, QStringLiteral("SELECT count(*) FROM SCHEDULE WHERE SOURCE <> 'eibi-season-a.csv'")), 0);
    // The one station that is new in season A.
    QCOMPARE(numberOf(store, QStringLiteral("WRMI R Miami Int."), 15770) > 0, true);
}

// MODE of new stations, and the accents of a Windows-1252 file.
inline void modesAndAccents(StationStore &store)
{
    QVERIFY(importSchedule(store, seasonB()).ok);
    // MODE is not in the file's columns queried here; the import fills it for new stations, and
    // the test pins the result per name.
    const QStringList modes = dump(store, QStringLiteral(
        "SELECT NAME, MODE FROM RECEIVE WHERE NAME IN ('Weather Beacon', 'DDK9 Hamburg Meteo', "
        "'R Habana Cuba', 'Rádio Nacional da Amazônia', 'R Exterior de España')"));
    // Written in dump's sort order: "R Exterior" and "R Habana" come before "Rádio", because a
    // space sorts before "á".
    QCOMPARE(modes, (QStringList{QStringLiteral("DDK9 Hamburg Meteo|USB"), QStringLiteral("R Exterior de España|AM"),
                                 QStringLiteral("R Habana Cuba|AM"), QStringLiteral("Rádio Nacional da Amazônia|AM"),
                                 QStringLiteral("Weather Beacon|CW")}));
    // The text must equal this UTF-16 literal, which holds only if the file's bytes were decoded
    // as Windows-1252.
    QCOMPARE(dump(store, QStringLiteral("SELECT REMARKS FROM SCHEDULE WHERE DAYS = 'We-Mo'")),
             QStringList{QStringLiteral("Göhren")});
}

// A station's lines go with it, whoever deletes it.
inline void linesGoWithTheStation(StationStore &store)
{
    QVERIFY(importSchedule(store, seasonB()).ok);
    const qint64 habana = numberOf(store, QStringLiteral("R Habana Cuba"), 6000);
    QSqlError error;
    QVERIFY(store.deleteStation(habana, &error));
    // 17 lines before and 14 after show that this station carried 3 lines.
    QCOMPARE(countOf(store, QStringLiteral("SELECT count(*) FROM SCHEDULE WHERE Number = %1").arg(habana)), 0);
    QCOMPARE(countOf(store, QStringLiteral("SELECT count(*) FROM SCHEDULE")), 14);
    QSqlQuery query(store.database());
    // Raw SQL bypasses deleteStation, so the database itself must remove the station's single line
    // (14 to 13).
    QVERIFY(query.exec(QStringLiteral("DELETE FROM RECEIVE WHERE NAME = 'Voice of Greece'")));
    QCOMPARE(countOf(store, QStringLiteral("SELECT count(*) FROM SCHEDULE")), 13);
}

inline QDateTime utc(int y, int mo, int d, int h, int mi)
{
    // Seconds are always 0 and the time is UTC, so every case names a whole minute in UTC.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

// Columns "at" (QDateTime), "frequency" (double, 0: any) and "expected"
// (QStringList of "kHz|name|time|?"), one row per question.
inline void addOnAirRows()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<double>("frequency");
    // The expected texts are listed by ascending frequency, because onAirNow keeps onAirLines'
    // order and the rows compare in order.
    QTest::addColumn<QStringList>("expected");
    // These four run around the clock and appear in every untuned row below.
    const QStringList allDay = {QStringLiteral("153|R Romania Antena Satelor|0000-2400|"),
                                QStringLiteral("7700|Weather Beacon|0000-2400|"),
                                QStringLiteral("11780|Rádio Nacional da Amazônia|0000-2400|"),
                                QStringLiteral("12577|DDK9 Hamburg Meteo|0000-2400|")};
    // 2024-12-28 is a Saturday.
    QTest::newRow("sunday_after_midnight")
        << utc(2024, 12, 29, 0, 30) << 0.0
        << QStringList{allDay.at(0), QStringLiteral("4010|Kyrgyz R|2300-0100|"),
                       QStringLiteral("5025|R Rebelde|2200-0200|"), QStringLiteral("6000|R Habana Cuba|0000-0100|"),
                       allDay.at(1), allDay.at(2), allDay.at(3)};
    // Compared with the Sunday row, the Kyrgyz R line that runs 2300-0100 is missing here. Which
    // day precedes midnight decides whether a line past midnight is on the air.
    QTest::newRow("saturday_after_midnight")
        << utc(2024, 12, 28, 0, 30) << 0.0
        << QStringList{allDay.at(0), QStringLiteral("5025|R Rebelde|2200-0200|"),
                       QStringLiteral("6000|R Habana Cuba|0000-0100|"), allDay.at(1), allDay.at(2), allDay.at(3)};
    QTest::newRow("christmas")
        << utc(2024, 12, 25, 17, 30) << 0.0
        << QStringList{allDay.at(0), QStringLiteral("5975|Christmas Greetings|1700-1800|"), allDay.at(1),
                       allDay.at(2), allDay.at(3)};
    QTest::newRow("first_saturday")
        << utc(2025, 3, 1, 11, 15) << 0.0
        << QStringList{allDay.at(0), QStringLiteral("6070|CFRX Toronto|1000-1600|"), allDay.at(1),
                       QStringLiteral("9420|Voice of Greece|1100-1200|"), allDay.at(2), allDay.at(3)};
    QTest::newRow("irregular_in_season")
        << utc(2024, 11, 6, 7, 30) << 0.0
        << QStringList{allDay.at(0), QStringLiteral("3955|Channel 292|0700-0800|?"), allDay.at(1), allDay.at(2),
                       allDay.at(3)};
    // Out of the irregular line's season, only the around-the-clock lines remain.
    QTest::newRow("irregular_out_of_season")
        << utc(2025, 4, 2, 7, 30) << 0.0 << allDay;
    // 0.4 kHz off still finds the 6070 line and 0.6 kHz off finds nothing, so OnAirToleranceKhz
    // has to lie between the two.
    QTest::newRow("tuned_within_half_khz")
        << utc(2025, 3, 1, 11, 15) << 6070.4 << QStringList{QStringLiteral("6070|CFRX Toronto|1000-1600|")};
    QTest::newRow("tuned_too_far")
        << utc(2025, 3, 1, 11, 15) << 6069.4 << QStringList();
    // At 23:59, of R Habana Cuba's lines on 6000, only the 2300-2400 one is on the air: a stop of
    // 2400 reaches to the end of the day.
    QTest::newRow("tuned_shared_frequency_end_of_day")
        << utc(2025, 1, 15, 23, 59) << 6000.0 << QStringList{QStringLiteral("6000|R Habana Cuba|2300-2400|")};
}

inline QStringList onAirNow(const StationStore &store, const QDateTime &at, double frequency)
{
    QSqlError error;
    const QList<ScheduleLine> lines =
        onAirLines(store, at, frequency > 0 ? std::optional<double>(frequency) : std::nullopt,
                   OnAirToleranceKhz, &error);
    // Errors only warn; the comparison of the returned list then reports the failure.
    if (error.isValid())
        qWarning("%s", qPrintable(error.text()));
    QStringList texts;
    for (const ScheduleLine &line : lines) {
        // Builds "kHz|name|time|?", with "?" only for uncertain lines, e.g. "3955|Channel
        // 292|0700-0800|?".
        texts << QStringLiteral("%1|%2|%3|%4").arg(scheduleFrequencyText(line.frequency), line.name, line.time,
                                                  line.uncertain ? QStringLiteral("?") : QString());
    }
    return texts;
}


// A season's file as EiBi names it: each line keeps its own ITU code and
// remarks (the transmitter site), ordinals are days of the month, and out
// of its season nothing is on the air and the schedule says it ended.
inline void linesKeepTheirOwn(StationStore &store)
{
    const StationImportReport report = importSchedule(store, fixture(QStringLiteral("sked-a22.csv")));
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.season.name, QStringLiteral("A22"));
    QVERIFY2(report.summary().contains(QStringLiteral("season A22: 2022-03-27 to 2022-10-30")),
             qPrintable(report.summary()));

    // Everything on 1467 kHz at that moment, as ITU code, remarks and season name of each line.
    auto ituAndSite = [&](const QDateTime &at) {
        QSqlError error;
        QStringList texts;
        for (const ScheduleLine &line : onAirLines(store, at, 1467.0, OnAirToleranceKhz, &error))
            texts << line.country + u'|' + line.remarks + u'|' + line.season;
        return texts;
    };
    // One frequency at two times yields two lines, each with its own ITU code and transmitter
    // site.
    QCOMPARE(ituAndSite(utc(2022, 6, 1, 15, 10)), QStringList{QStringLiteral("IND|/IND-Kerala|A22")});
    QCOMPARE(ituAndSite(utc(2022, 6, 1, 18, 10)), QStringList{QStringLiteral("USA|Roumoules|A22")});

    // 2022-04-13 and 2022-04-20 are Wednesdays, 2022-05-11 too.
    const QStringList thirteenth{QStringLiteral("6000|R Habana Cuba|1430-1500|")};
    const QStringList eleventh{QStringLiteral("6000|R Habana Cuba|1500-1530|")};
    // On 13 April and on 13 May (a Friday) the 1430 line is on the air, but not on Wednesday 20
    // April: it follows the day of the month, not the weekday.
    QCOMPARE(onAirNow(store, utc(2022, 4, 13, 14, 30), 6000), thirteenth);
    QCOMPARE(onAirNow(store, utc(2022, 4, 20, 14, 30), 6000), QStringList());
    QCOMPARE(onAirNow(store, utc(2022, 5, 13, 14, 45), 6000), thirteenth);
    // Likewise, the 1500 line is on the air on the 11th and not on the 12th.
    QCOMPARE(onAirNow(store, utc(2022, 5, 11, 15, 0), 6000), eleventh);
    QCOMPARE(onAirNow(store, utc(2022, 5, 12, 15, 0), 6000), QStringList());
    QCOMPARE(onAirNow(store, utc(2022, 5, 1, 7, 30), 9420), QStringList{QStringLiteral("9420|Voice of Greece|0700-0800|")});

    // Out of season: the daily lines are not on the air, and the schedule says why.
    QCOMPARE(onAirNow(store, utc(2022, 6, 1, 15, 10), 0).size(), 1);
    // Long after the season, and even on its last date at 15:10, nothing is on the air.
    QCOMPARE(onAirNow(store, utc(2026, 12, 13, 15, 10), 0), QStringList());
    QCOMPARE(onAirNow(store, utc(2022, 10, 30, 15, 10), 0), QStringList());
    QSqlError error;
    // The note reports the season's end after it, its start before it, and nothing within it.
    QCOMPARE(scheduleSeasonNote(store, utc(2026, 12, 13, 15, 10), &error), QStringLiteral("schedule A22 ended 2022-10-30"));
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    QCOMPARE(scheduleSeasonNote(store, utc(2022, 3, 1, 15, 10)), QStringLiteral("schedule A22 begins 2022-03-27"));
    QCOMPARE(scheduleSeasonNote(store, utc(2022, 6, 1, 15, 10)), QString());

    // The next import without a season leaves none behind.
    QVERIFY(importSchedule(store, seasonB()).ok);
    // A file without a season clears the stored season, so no note remains.
    QCOMPARE(scheduleSeasonNote(store, utc(2026, 12, 13, 15, 10)), QString());
}

// Lines of every time and days form, some on one frequency, stored in an
// empty store.
struct RuleLine
{
    // The station's Number; the name "Station n" is derived from it too.
    int number;
    double frequency;
    QString time, days, from, to;
    // An empty Season means the line is not tied to any season.
    onair::Season season;
};

inline void fillRuleLines(StationStore &store, QList<RuleLine> *stored)
{
    using Line = RuleLine;
    // Fixed edge times for the second block: a whole day, past midnight, equal start and stop, end
    // at 2400, one minute across 0600, and an empty time.
    const QStringList times{QStringLiteral("0000-2400"), QStringLiteral("2300-0100"), QStringLiteral("1200-1200"),
                            QStringLiteral("0000-0015"), QStringLiteral("2345-2400"), QStringLiteral("1130-1230"),
                            QStringLiteral("0559-0601"), QStringLiteral("1800-0600"), QString()};
    const QStringList days{QString(), QStringLiteral("Mo-Fr"), QStringLiteral("Sa"), QStringLiteral("135"),
                           QStringLiteral("4.Sa"), QStringLiteral("25th"), QStringLiteral("irr"),
                           QStringLiteral("25Dec"), QStringLiteral("We-Mo")};
    QList<Line> lines;
    // 29 starts (0 to 1400 minutes, every 50) times 4 lengths give 116 lines. The stop wraps at
    // midnight, e.g. start 1400 with length 190 gives 1590 % 1440 = 150, that is "2320-0230".
    for (int start = 0; start < 24 * 60; start += 50) {
        for (const int length : {15, 60, 190, 600}) {
            const int stop = (start + length) % (24 * 60);
            const int n = int(lines.size());
            lines.append({n + 1, n % 5 == 0 ? 6000.0 : 3000.0 + n,
                          QStringLiteral("%1%2-%3%4")
                              .arg(start / 60, 2, 10, QLatin1Char('0')).arg(start % 60, 2, 10, QLatin1Char('0'))
                              .arg(stop / 60, 2, 10, QLatin1Char('0')).arg(stop % 60, 2, 10, QLatin1Char('0')),
                          days.at(n % days.size()), n % 7 == 0 ? QStringLiteral("2712") : QString(),
                          n % 7 == 0 ? QStringLiteral("0301") : QString(),
                          n % 3 == 0 ? onair::seasonNamed(QStringLiteral("B24")) : onair::Season()});
        }
    }
    // 9 times by 9 day forms add 81 lines on 6000 without dates or season, 197 lines in all.
    for (const QString &time : times) {
        for (const QString &day : days) {
            const int n = int(lines.size());
            lines.append({n + 1, 6000.0, time, day, QString(), QString(), onair::Season()});
        }
    }

    QSqlDatabase db = store.database();
    // One transaction for all 394 inserts; a failed QVERIFY returns before the commit.
    QVERIFY(db.transaction());
    QSqlQuery insert(db);
    for (const Line &line : std::as_const(lines)) {
        // The two statements take turns on one query object, so each pass has to prepare again.
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO RECEIVE (Number, NAME, FREQUENCY) VALUES (?, ?, ?)")));
        insert.addBindValue(line.number);
        insert.addBindValue(QStringLiteral("Station %1").arg(line.number));
        insert.addBindValue(line.frequency);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        // The derived columns are filled from onair's compiled rule, so the on-air statements read
        // exactly what the rule computed.
        const onair::Rule rule = onair::compile(line.time, line.days, line.from, line.to, line.season);
        // 5 fixed placeholders plus one per derived column, in the same order as the values bound
        // below.
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO SCHEDULE (Number, DAYS, VALID_FROM, VALID_TO, UNCERTAIN, ")
                               + onair::derivedColumns().join(u',') + QStringLiteral(") VALUES (?, ?, ?, ?, ?")
                               + QStringLiteral(", ?").repeated(onair::derivedColumns().size()) + u')'));
        for (const QVariant &value : QVariantList{line.number, line.days, line.from, line.to, rule.days.uncertain ? 1 : 0}
                 + onair::derivedValues(rule))
            insert.addBindValue(value);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }
    QVERIFY(db.commit());
    *stored = lines;
}

// What is on the air, everywhere and tuned, is at every moment of nine
// days exactly what the rule says of each line (the statements read lines
// by their times; the rule tests each one).
inline void checkAgainstRule(const StationStore &store, const QList<RuleLine> &lines)
{
    using Line = RuleLine;
    auto keys = [](const QList<ScheduleLine> &found) {
        QStringList texts;
        for (const ScheduleLine &line : found)
            texts << QStringLiteral("%1 %2").arg(line.number).arg(line.time);
        texts.sort();
        return texts;
    };
    // 2024-12-21 is a Saturday; the valid dates and season B24 begin and
    // end within the days. Besides every 23rd minute, each line's first
    // and last minute and the one after it on three days.
    QList<QDateTime> moments;
    // 23 does not divide 1440, so each day's samples fall on other minutes: about 564 moments over
    // the nine days.
    for (QDateTime at(QDate(2024, 12, 21), QTime(0, 0), Qt::UTC); at < QDateTime(QDate(2024, 12, 30), QTime(0, 0), Qt::UTC);
         at = at.addSecs(23 * 60))
        moments << at;
    for (const Line &line : std::as_const(lines)) {
        const std::optional<onair::TimeRange> range = onair::parseTimeRange(line.time);
        // Only a line without a parsable time (the empty one) gets no extra moments. It is still
        // checked at every moment.
        if (!range)
            continue;
        for (const int day : {23, 25, 28}) {
            const QDateTime midnight(QDate(2024, 12, day), QTime(0, 0), Qt::UTC);
            // HHMM to minutes, e.g. 2345 gives 23*60+45 = 1425; a stop of 2400 gives 1440, the
            // next midnight.
            const int start = range->start / 100 * 60 + range->start % 100;
            const int stop = range->stop / 100 * 60 + range->stop % 100;
            for (const int minute : {start, stop - 1, stop})
                moments << midnight.addSecs(qint64(minute) * 60);
        }
    }
    for (const QDateTime &at : std::as_const(moments)) {
        // Each moment is asked twice: untuned, and tuned to 6000.
        for (const std::optional<double> frequency : {std::optional<double>(), std::optional<double>(6000.0)}) {
            QStringList expected;
            for (const Line &line : std::as_const(lines)) {
                // Exact equality is enough here because no other frequency lies within any
                // tolerance of 6000.
                if ((!frequency || line.frequency == *frequency)
                    && onair::compile(line.time, line.days, line.from, line.to, line.season).isOnAir(at))
                    expected << QStringLiteral("%1 %2").arg(line.number).arg(line.time);
            }
            expected.sort();
            QSqlError error;
            const QStringList found = keys(onAirLines(store, at, frequency, OnAirToleranceKhz, &error));
            QVERIFY2(!error.isValid(), qPrintable(error.text()));
            // On a mismatch, the message shows the moment, whether it was tuned, and both lists.
            QVERIFY2(found == expected, qPrintable(at.toString(Qt::ISODate) + (frequency ? QStringLiteral(" tuned") : QString())
                                                   + QStringLiteral(": ") + found.join(u',') + QStringLiteral(" <> ")
                                                   + expected.join(u',')));
        }
    }
}

inline void agreesWithTheRule(StationStore &store)
{
    QList<RuleLine> lines;
    fillRuleLines(store, &lines);
    // A QVERIFY inside fillRuleLines only leaves that function, so the caller has to check before
    // using a half-filled store.
    if (!QTest::currentTestFailed())
        checkAgainstRule(store, lines);
}

} // namespace schedulecases
