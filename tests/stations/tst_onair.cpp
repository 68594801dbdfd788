/*
 * Checks the on-air rule of a schedule line in two ways that must agree. A line's time, days and
 * valid-from and valid-to texts are compiled into a Rule. The rule answers isOnAir directly, and
 * its derived column values, once stored as a row in an in-memory SQLite table, must also be
 * selected by the SQL condition that sqlCondition builds for the same moment. checkBoth runs both
 * paths on every case of the shared tables, so the program and the database can't drift apart. The
 * days parser, the valid-date parser and the season taken from a file name are tested on their own
 * tables. initTestCase must create the table first, because checkBoth only empties and refills it.
 */
#include "stations/onair.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>

namespace {

// Every moment in the tables is built this way, in UTC, so weekday, date and season checks don't
// depend on the zone of the machine running the test.
QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

} // namespace

// The on-air rules of a schedule line, checked in the program and in the
// SQL condition the database runs (the same table of cases for both).
class TestOnAir : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void onAir_data();
    void onAir();
    void daysForms_data();
    void daysForms();
    void validDates_data();
    void validDates();
    void seasons_data();
    void seasons();
    void seasonNames_data();
    void seasonNames();

private:
    // The rule's answer in the program and in the database, alike.
    void checkBoth(const onair::Rule &rule, const QDateTime &at, bool onAir);
    // The SQLite connection opened in initTestCase, used by every checkBoth call and removed in
    // cleanupTestCase.
    QString m_connection = QStringLiteral("onair");
};

// Opens an in-memory database and creates table S with exactly the columns derivedColumns lists,
// in that order, so the row that checkBoth inserts lines up position by position with
// derivedValues.
void TestOnAir::initTestCase()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    QSqlQuery query(db);
    QVERIFY2(query.exec(QStringLiteral("CREATE TABLE S (") + onair::derivedColumns().join(u',') + u')'),
             qPrintable(query.lastError().text()));
}

void TestOnAir::cleanupTestCase()
{
    // The temporary handle returned by database() is destroyed at the end of this statement, so no
    // copy of the connection is still alive when removeDatabase runs.
    QSqlDatabase::database(m_connection).close();
    QSqlDatabase::removeDatabase(m_connection);
}

void TestOnAir::onAir_data()
{
    // Columns from and to hold the valid-from and valid-to texts; an empty text sets no limit on
    // that side.
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("days");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<bool>("onAir");

    // 2024-12-28 is a Saturday, 2025-01-01 a Wednesday, 2025-03-01 a Saturday.
    QTest::newRow("inside") << "0100-0200" << "" << "" << "" << utc(2025, 1, 15, 1, 30) << true;
    QTest::newRow("at_start") << "0100-0200" << "" << "" << "" << utc(2025, 1, 15, 1, 0) << true;
    // The stop minute is exclusive: 0100-0200 is on at 01:00 but already off at 02:00.
    QTest::newRow("at_stop") << "0100-0200" << "" << "" << "" << utc(2025, 1, 15, 2, 0) << false;
    QTest::newRow("before") << "0100-0200" << "" << "" << "" << utc(2025, 1, 15, 0, 59) << false;
    // A stop of 2400 stands for the end of the day, so 0000-2400 covers every minute from 00:00
    // through 23:59.
    QTest::newRow("all_day_midnight") << "0000-2400" << "" << "" << "" << utc(2025, 1, 15, 0, 0) << true;
    QTest::newRow("all_day_last_minute") << "0000-2400" << "" << "" << "" << utc(2025, 1, 15, 23, 59) << true;
    QTest::newRow("until_midnight") << "2300-2400" << "" << "" << "" << utc(2025, 1, 15, 23, 59) << true;
    // 2300-2400 ends with its day, so 00:00 of the next day is outside it.
    QTest::newRow("until_midnight_after") << "2300-2400" << "" << "" << "" << utc(2025, 1, 16, 0, 0) << false;
    // A stop earlier than the start means the broadcast runs across midnight. With no days given,
    // 2300-0100 is on at 23:30 and also at 00:30 of the same date, which belongs to the previous
    // day's broadcast.
    QTest::newRow("across_midnight_late") << "2300-0100" << "" << "" << "" << utc(2025, 1, 15, 23, 30) << true;
    QTest::newRow("across_midnight_early") << "2300-0100" << "" << "" << "" << utc(2025, 1, 15, 0, 30) << true;
    QTest::newRow("across_midnight_at_stop") << "2300-0100" << "" << "" << "" << utc(2025, 1, 15, 1, 0) << false;
    QTest::newRow("across_midnight_noon") << "2300-0100" << "" << "" << "" << utc(2025, 1, 15, 12, 0) << false;
    // Equal start and stop is treated as a full day, so 05:59 lies inside 0600-0600.
    QTest::newRow("stop_equals_start") << "0600-0600" << "" << "" << "" << utc(2025, 1, 15, 5, 59) << true;
    // A time not in the four-digit HHMM-HHMM form, and an empty time, never put a line on the air.
    QTest::newRow("unreadable_time") << "06:00-07:00" << "" << "" << "" << utc(2025, 1, 15, 6, 30) << false;
    QTest::newRow("empty_time") << "" << "" << "" << "" << utc(2025, 1, 15, 6, 30) << false;

    // The day that counts is the day the broadcast started.
    QTest::newRow("sa_across_sunday") << "2300-0100" << "Sa" << "" << "" << utc(2024, 12, 29, 0, 30) << true;
    // The 00:30 on Saturday 28 Dec belongs to the broadcast that began on Friday at 23:00, so it
    // is off. The 00:30 on Sunday 29 Dec belongs to Saturday's broadcast, so it is on.
    QTest::newRow("sa_across_saturday_early") << "2300-0100" << "Sa" << "" << "" << utc(2024, 12, 28, 0, 30) << false;
    QTest::newRow("sa_across_saturday_late") << "2300-0100" << "Sa" << "" << "" << utc(2024, 12, 28, 23, 30) << true;
    QTest::newRow("sa_across_sunday_late") << "2300-0100" << "Sa" << "" << "" << utc(2024, 12, 29, 23, 30) << false;

    // A comma list names single days: Mo,We is on on Wednesday 1 Jan and off on Tuesday 31 Dec.
    QTest::newRow("list_we") << "1200-1300" << "Mo,We" << "" << "" << utc(2025, 1, 1, 12, 0) << true;
    QTest::newRow("list_tu") << "1200-1300" << "Mo,We" << "" << "" << utc(2024, 12, 31, 12, 0) << false;
    QTest::newRow("run_su") << "1200-1300" << "SaSu" << "" << "" << utc(2024, 12, 29, 12, 0) << true;
    QTest::newRow("run_mo") << "1200-1300" << "SaSu" << "" << "" << utc(2024, 12, 30, 12, 0) << false;
    QTest::newRow("range_fr") << "1200-1300" << "Mo-Fr" << "" << "" << utc(2025, 1, 3, 12, 0) << true;
    QTest::newRow("range_sa") << "1200-1300" << "Mo-Fr" << "" << "" << utc(2025, 1, 4, 12, 0) << false;
    // A range whose end comes before its start in the week wraps around the weekend: We-Mo
    // includes Sunday and Monday but not Tuesday.
    QTest::newRow("wrapping_range_su") << "1200-1300" << "We-Mo" << "" << "" << utc(2024, 12, 29, 12, 0) << true;
    QTest::newRow("wrapping_range_mo") << "1200-1300" << "We-Mo" << "" << "" << utc(2024, 12, 30, 12, 0) << true;
    QTest::newRow("wrapping_range_tu") << "1200-1300" << "We-Mo" << "" << "" << utc(2024, 12, 31, 12, 0) << false;
    // Digits name weekdays, 1 for Monday through 7 for Sunday. So 135 means Mo, We, Fr: on on
    // Wednesday 2025-01-01 and off on Thursday.
    QTest::newRow("digits_we") << "1200-1300" << "135" << "" << "" << utc(2025, 1, 1, 12, 0) << true;
    QTest::newRow("digits_th") << "1200-1300" << "135" << "" << "" << utc(2025, 1, 2, 12, 0) << false;
    QTest::newRow("digit_7_su") << "1200-1300" << "7" << "" << "" << utc(2024, 12, 29, 12, 0) << true;
    // 1.Sa is the first Saturday of the month. 2025-03-01 is that day, 03-08 is the second
    // Saturday, and 03-02 is a Sunday.
    QTest::newRow("first_sa") << "1200-1300" << "1.Sa" << "" << "" << utc(2025, 3, 1, 12, 0) << true;
    QTest::newRow("first_sa_second") << "1200-1300" << "1.Sa" << "" << "" << utc(2025, 3, 8, 12, 0) << false;
    QTest::newRow("first_sa_sunday") << "1200-1300" << "1.Sa" << "" << "" << utc(2025, 3, 2, 12, 0) << false;
    // March 2025 has Sundays on the 2nd, 9th, 16th, 23rd and 30th, so 5.Su matches 30 March.
    QTest::newRow("last_week_su") << "1200-1300" << "5.Su" << "" << "" << utc(2025, 3, 30, 12, 0) << true;
    // A day and month name limits the line to that date, again counting the day the broadcast
    // started: 00:30 on 26 Dec still belongs to the 2300-0100 broadcast of 25 Dec.
    QTest::newRow("date") << "1200-1300" << "25Dec" << "" << "" << utc(2024, 12, 25, 12, 0) << true;
    QTest::newRow("date_next_day") << "1200-1300" << "25Dec" << "" << "" << utc(2024, 12, 26, 12, 0) << false;
    QTest::newRow("date_across_midnight") << "2300-0100" << "25Dec" << "" << "" << utc(2024, 12, 26, 0, 30) << true;
    // A day of the month, 2022-04-13 a Wednesday, 2022-04-11 a Monday.
    QTest::newRow("ordinal_day") << "1430-1500" << "13th" << "" << "" << utc(2022, 4, 13, 14, 30) << true;
    // 13th is a day of the month, not the weekday digits 1 and 3 (Monday and Wednesday): Wednesday
    // 2022-04-20 is off. Its "th" is not Thursday either, so Thursday the 21st is off.
    QTest::newRow("ordinal_weekday_of_digits") << "1430-1500" << "13th" << "" << "" << utc(2022, 4, 20, 14, 30) << false;
    QTest::newRow("ordinal_thursday") << "1430-1500" << "13th" << "" << "" << utc(2022, 4, 21, 14, 30) << false;
    QTest::newRow("ordinal_other_month") << "1430-1500" << "13th" << "" << "" << utc(2022, 5, 13, 14, 30) << true;
    // 11th on 2022-05-11, a Wednesday, is on; the ones are not read as Monday.
    QTest::newRow("ordinal_not_monday") << "1430-1500" << "11th" << "" << "" << utc(2022, 5, 11, 14, 30) << true;
    QTest::newRow("ordinal_leading_zero") << "1430-1500" << "01st" << "" << "" << utc(2022, 5, 1, 14, 30) << true;
    // The 00:30 on 22 May belongs to the 2300-0100 broadcast that began on the 21st, so it is on;
    // on 23 May it is off.
    QTest::newRow("ordinal_across_midnight") << "2300-0100" << "21st" << "" << "" << utc(2022, 5, 22, 0, 30) << true;
    QTest::newRow("ordinal_across_midnight_next") << "2300-0100" << "21st" << "" << "" << utc(2022, 5, 23, 0, 30) << false;
    // Day texts such as irr and Ram don't narrow the days, so only the time decides, as the 13:00
    // row shows.
    QTest::newRow("irr") << "1200-1300" << "irr" << "" << "" << utc(2025, 1, 1, 12, 0) << true;
    QTest::newRow("ramadan") << "1200-1300" << "Ram" << "" << "" << utc(2025, 1, 1, 12, 30) << true;
    QTest::newRow("irr_outside_time") << "1200-1300" << "irr" << "" << "" << utc(2025, 1, 1, 13, 0) << false;

    // The B season: 27 Oct to 29 Mar, across the year end.
    QTest::newRow("season_january") << "0100-0200" << "" << "2710" << "2903" << utc(2025, 1, 15, 1, 30) << true;
    QTest::newRow("season_summer") << "0100-0200" << "" << "2710" << "2903" << utc(2025, 6, 15, 1, 30) << false;
    // Both bounds are inclusive whole days: 27 Oct and 29 Mar are in, and the days either side are
    // out.
    QTest::newRow("season_first_day") << "0100-0200" << "" << "2710" << "2903" << utc(2024, 10, 27, 1, 30) << true;
    QTest::newRow("season_day_before") << "0100-0200" << "" << "2710" << "2903" << utc(2024, 10, 26, 1, 30) << false;
    QTest::newRow("season_last_day") << "0100-0200" << "" << "2710" << "2903" << utc(2025, 3, 29, 1, 30) << true;
    QTest::newRow("season_day_after") << "0100-0200" << "" << "2710" << "2903" << utc(2025, 3, 30, 1, 30) << false;
    // A broadcast that starts on the last valid day stays on past midnight: it starts 31 Mar at
    // 23:00 and is on at 00:30 on 1 Apr. For the same reason, 00:30 on 15 Mar belongs to the 14th
    // and falls before a from of 1503.
    QTest::newRow("across_midnight_after_last_day") << "2300-0100" << "" << "" << "3103" << utc(2025, 4, 1, 0, 30) << true;
    QTest::newRow("across_midnight_before_first_day") << "2300-0100" << "" << "1503" << "" << utc(2025, 3, 15, 0, 30) << false;
    QTest::newRow("within_year") << "0100-0200" << "" << "0103" << "3103" << utc(2025, 3, 15, 1, 30) << true;
    QTest::newRow("within_year_after") << "0100-0200" << "" << "0103" << "3103" << utc(2025, 4, 1, 1, 30) << false;
    // With only a from there is no end, and with only a to there is no start.
    QTest::newRow("from_only") << "0100-0200" << "" << "1503" << "" << utc(2025, 3, 14, 1, 30) << false;
    QTest::newRow("from_only_after") << "0100-0200" << "" << "1503" << "" << utc(2025, 12, 31, 1, 30) << true;
    QTest::newRow("to_only") << "0100-0200" << "" << "" << "1503" << utc(2025, 3, 16, 1, 30) << false;
    // A bracketed part is not a date: [1024] and [0325] alone set no limit, so June is on. In
    // 2510[1024] only the date before the bracket counts, so the line starts on 25 Oct.
    QTest::newRow("note_alone") << "0100-0200" << "" << "[1024]" << "[0325]" << utc(2025, 6, 1, 1, 30) << true;
    QTest::newRow("note_after_date") << "0100-0200" << "" << "2510[1024]" << "" << utc(2025, 10, 24, 1, 30) << false;
    QTest::newRow("note_after_date_in") << "0100-0200" << "" << "2510[1024]" << "" << utc(2025, 10, 25, 1, 30) << true;
    // A bound of 2902 holds in a year without 29 Feb too: 1 Mar 2025 lies after it.
    QTest::newRow("leap_day_bound") << "0100-0200" << "" << "2902" << "" << utc(2025, 3, 1, 1, 30) << true;
    // Days and dates combine. The 00:30 on Sunday 30 Mar is Saturday 29 Mar's broadcast, on the
    // last valid day, so it is on; a week later that Saturday's broadcast is past the end.
    QTest::newRow("days_and_dates") << "2300-0100" << "Sa" << "2710" << "2903" << utc(2025, 3, 30, 0, 30) << true;
    QTest::newRow("days_and_dates_out") << "2300-0100" << "Sa" << "2710" << "2903" << utc(2025, 4, 6, 0, 30) << false;
}

void TestOnAir::onAir()
{
    QFETCH(QString, time);
    QFETCH(QString, days);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QDateTime, at);
    QFETCH(bool, onAir);

    // Compiles the row's four texts into a rule, then checks that rule in the program and in SQL.
    checkBoth(onair::compile(time, days, from, to), at, onAir);
}

// Asks the rule directly, then for the same moment given in another zone, then through the
// database. The row must be counted exactly when onAir is true.
void TestOnAir::checkBoth(const onair::Rule &rule, const QDateTime &at, bool onAir)
{
    QCOMPARE(rule.isOnAir(at), onAir);
    // The same time given in another zone is the same moment.
    QCOMPARE(rule.isOnAir(at.toTimeZone(QTimeZone(QByteArrayLiteral("Asia/Kolkata")))), onAir);

    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery query(db);
    // S lives as long as the test case, so it is emptied before each insert; that keeps count(*)
    // at 0 or 1.
    QVERIFY(query.exec(QStringLiteral("DELETE FROM S")));
    // One ? per derived column, so the number of placeholders always follows derivedColumns.
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO S VALUES (%1)")
                              .arg(QStringList(onair::derivedColumns().size(), QStringLiteral("?")).join(u','))));
    for (const QVariant &value : onair::derivedValues(rule))
        query.addBindValue(value);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    // The condition depends only on the moment, not on the rule. The S. prefix qualifies its
    // column names, and its values are bound in the order given after the prepared text.
    const onair::Condition condition = onair::sqlCondition(at, QStringLiteral("S."));
    QVERIFY(query.prepare(QStringLiteral("SELECT count(*) FROM S WHERE ") + condition.sql));
    for (const QVariant &value : condition.values)
        query.addBindValue(value);
    QVERIFY2(query.exec() && query.next(), qPrintable(query.lastError().text()));
    QCOMPARE(query.value(0).toInt() == 1, onAir);
}

void TestOnAir::daysForms_data()
{
    // The expected parse of a days text. mask is the set of weekdays, with Monday in bit 0 through
    // Sunday in bit 6, so Mo,We,Fr gives 1+4+16 = 0x15. nth is the week of the month. date is
    // month*100+day for a calendar date (31Dec gives 1231) or the bare day for an ordinal (13th
    // gives 13). uncertain marks a text that wasn't read fully.
    QTest::addColumn<QString>("days");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("date");
    QTest::addColumn<bool>("uncertain");

    // No days means every day: all seven bits, 0x7f, and not uncertain.
    QTest::newRow("empty") << "" << 0x7f << 0 << 0 << false;
    QTest::newRow("one") << "Sa" << 0x20 << 0 << 0 << false;
    QTest::newRow("list") << "Mo,We,Fr" << 0x15 << 0 << 0 << false;
    QTest::newRow("run") << "SaSu" << 0x60 << 0 << 0 << false;
    QTest::newRow("range") << "Mo-Fr" << 0x1f << 0 << 0 << false;
    // Fr-Mo wraps to Fr, Sa, Su, Mo, giving 16+32+64+1 = 0x71.
    QTest::newRow("wrapping_range") << "Fr-Mo" << 0x71 << 0 << 0 << false;
    QTest::newRow("range_and_day") << "Mo-We,Sa" << 0x27 << 0 << 0 << false;
    // 1245 gives Mo, Tu, Th, Fr, that is 1+2+8+16 = 0x1b. The digit range 6-1 wraps to Sa, Su, Mo,
    // giving 0x61.
    QTest::newRow("digits") << "1245" << 0x1b << 0 << 0 << false;
    QTest::newRow("digit_range") << "6-1" << 0x61 << 0 << 0 << false;
    QTest::newRow("nth") << "2.Th" << 0x08 << 2 << 0 << false;
    QTest::newRow("date") << "31Dec" << 0x7f << 0 << 1231 << false;
    // 29Feb is a valid date and gives 229. 31Feb has no such day, so it falls back to every day
    // and is uncertain.
    QTest::newRow("leap_date") << "29Feb" << 0x7f << 0 << 229 << false;
    QTest::newRow("no_such_date") << "31Feb" << 0x7f << 0 << 0 << true;
    // Unreadable words, a mode name, the digit 8 and malformed ranges all fall back to the
    // all-days mask with uncertain set.
    QTest::newRow("irr") << "irr" << 0x7f << 0 << 0 << true;
    QTest::newRow("alt") << "alt" << 0x7f << 0 << 0 << true;
    QTest::newRow("tent") << "tent" << 0x7f << 0 << 0 << true;
    QTest::newRow("mode") << "USB" << 0x7f << 0 << 0 << true;
    QTest::newRow("digit_8") << "18" << 0x7f << 0 << 0 << true;
    QTest::newRow("open_range") << "Mo-" << 0x7f << 0 << 0 << true;
    QTest::newRow("double_range") << "Mo-We-Fr" << 0x7f << 0 << 0 << true;
    QTest::newRow("ordinal_first") << "01st" << 0x7f << 0 << 1 << false;
    QTest::newRow("ordinal_second") << "2nd" << 0x7f << 0 << 2 << false;
    QTest::newRow("ordinal_third") << "03rd" << 0x7f << 0 << 3 << false;
    QTest::newRow("ordinal_13th") << "13th" << 0x7f << 0 << 13 << false;
    QTest::newRow("ordinal_31st") << "31st" << 0x7f << 0 << 31 << false;
    // An ordinal outside 1 to 31 is not a day, and mixing digits with day names is uncertain.
    QTest::newRow("ordinal_32nd") << "32nd" << 0x7f << 0 << 0 << true;
    QTest::newRow("ordinal_0th") << "00th" << 0x7f << 0 << 0 << true;
    QTest::newRow("ordinal_any_case") << "13TH" << 0x7f << 0 << 13 << false;
    QTest::newRow("digits_and_name") << "13Tu" << 0x7f << 0 << 0 << true;
    QTest::newRow("digit_and_name_list") << "1,Sa" << 0x7f << 0 << 0 << true;
    QTest::newRow("name_then_digits") << "Sa67" << 0x7f << 0 << 0 << true;
}

void TestOnAir::daysForms()
{
    QFETCH(QString, days);
    QFETCH(int, mask);
    QFETCH(int, nth);
    QFETCH(int, date);
    QFETCH(bool, uncertain);
    const onair::Days parsed = onair::parseDays(days);
    QCOMPARE(parsed.mask, mask);
    QCOMPARE(parsed.nth, nth);
    QCOMPARE(parsed.date, date);
    QCOMPARE(parsed.uncertain, uncertain);
}

void TestOnAir::validDates_data()
{
    // parseValidDate gives month*100+day, so 2710 gives 1027. It gives 0 when there is no readable
    // date: empty text, a bracket alone, an impossible day, month 13, or words. Blanks around the
    // text and a bracketed tail after the date are ignored.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("monthDay");

    QTest::newRow("empty") << "" << 0;
    QTest::newRow("date") << "2710" << 1027;
    QTest::newRow("note_alone") << "[1024]" << 0;
    QTest::newRow("note_after") << "0103[0325]" << 301;
    QTest::newRow("leap_day") << "2902" << 229;
    QTest::newRow("no_such_day") << "3102" << 0;
    QTest::newRow("month_13") << "0113" << 0;
    QTest::newRow("blanks") << " 1503 " << 315;
    QTest::newRow("text") << "tba" << 0;
}

void TestOnAir::validDates()
{
    QFETCH(QString, text);
    QFETCH(int, monthDay);
    QCOMPARE(onair::parseValidDate(text), monthDay);
}

void TestOnAir::seasons_data()
{
    QTest::addColumn<QString>("season");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<bool>("onAir");

    // A22: 2022-03-27 to 2022-10-30; B22 from there to 2023-03-26.
    QTest::newRow("a_inside") << "A22" << "0000-2400" << utc(2022, 6, 1, 12, 0) << true;
    QTest::newRow("a_first_day") << "A22" << "0000-2400" << utc(2022, 3, 27, 0, 0) << true;
    QTest::newRow("a_day_before") << "A22" << "0000-2400" << utc(2022, 3, 26, 23, 59) << false;
    QTest::newRow("a_last_day") << "A22" << "0000-2400" << utc(2022, 10, 29, 23, 59) << true;
    QTest::newRow("a_ended") << "A22" << "0000-2400" << utc(2022, 10, 30, 12, 0) << false;
    // A season belongs to one year, so the same summer date four years on is outside it.
    QTest::newRow("a_four_years_on") << "A22" << "0000-2400" << utc(2026, 6, 1, 12, 0) << false;
    // The 2300-0100 broadcast that started on 29 Oct still counts at 00:30 on 30 Oct.
    QTest::newRow("a_across_last_midnight") << "A22" << "2300-0100" << utc(2022, 10, 30, 0, 30) << true;
    QTest::newRow("b_new_year") << "B22" << "0000-2400" << utc(2023, 1, 1, 12, 0) << true;
    QTest::newRow("b_last_day") << "B22" << "0000-2400" << utc(2023, 3, 25, 12, 0) << true;
    QTest::newRow("b_ended") << "B22" << "0000-2400" << utc(2023, 3, 26, 12, 0) << false;
    // An empty season name sets no season limit, so any year is on.
    QTest::newRow("no_season") << "" << "0000-2400" << utc(2030, 1, 1, 12, 0) << true;
}

void TestOnAir::seasons()
{
    QFETCH(QString, season);
    QFETCH(QString, time);
    QFETCH(QDateTime, at);
    QFETCH(bool, onAir);
    // The season stands in for the from and to texts, which stay empty here.
    checkBoth(onair::compile(time, QString(), QString(), QString(), onair::seasonNamed(season)), at, onAir);
}

void TestOnAir::seasonNames_data()
{
    // The season comes from an A or B followed by two year digits that stand alone in the file
    // name, ignoring case and directory. The dates in the table are the last Sundays of March and
    // October. Two digits with no letter before them, or three digits, give no season, with null
    // dates.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDate>("begins");
    QTest::addColumn<QDate>("ends");

    QTest::newRow("a") << "sked-a22.csv" << "A22" << QDate(2022, 3, 27) << QDate(2022, 10, 30);
    QTest::newRow("b") << "/srv/eibi/sked-b22.csv" << "B22" << QDate(2022, 10, 30) << QDate(2023, 3, 26);
    QTest::newRow("upper") << "SKED-B24.CSV" << "B24" << QDate(2024, 10, 27) << QDate(2025, 3, 30);
    QTest::newRow("alone") << "a25.csv" << "A25" << QDate(2025, 3, 30) << QDate(2025, 10, 26);
    QTest::newRow("none") << "schedule.csv" << "" << QDate() << QDate();
    QTest::newRow("inside_a_word") << "data22.csv" << "" << QDate() << QDate();
    QTest::newRow("three_digits") << "sked-a222.csv" << "" << QDate() << QDate();
}

void TestOnAir::seasonNames()
{
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    QFETCH(QDate, begins);
    QFETCH(QDate, ends);
    const onair::Season season = onair::seasonOfFileName(fileName);
    QCOMPARE(season.name, name);
    QCOMPARE(season.begins, begins);
    QCOMPARE(season.ends, ends);
}

// Runs without a GUI application; this test needs no widgets.
QTEST_GUILESS_MAIN(TestOnAir)
#include "tst_onair.moc"
