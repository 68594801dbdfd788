// The order of a station scan: grid order from the current row, the whole
// list again with Loop, and the stations passed over when their turn comes.

#include "tuning/stationscanlist.h"

#include <QMap>
#include <QTest>

class StationScanListTest : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
};

using Numbers = QList<qint64>;

void StationScanListTest::steps_data()
{
    QTest::addColumn<Numbers>("numbers");
    QTest::addColumn<QStringList>("frequencies");   // display text per number; "gone": no row
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("deleteAfterSteps");       // -1: nothing deleted during the scan
    QTest::addColumn<qint64>("deleted");
    QTest::addColumn<QString>("expected");           // the passes' steps, passes split by "|"

    // The numbers are deliberately unsorted, so the expected steps show grid order rather than
    // number order.
    const Numbers four{5, 3, 9, 1};
    const QStringList tunable{"5955.00", "6075.00", "9410.00", "7100.00"};

    QTest::newRow("grid order") << four << tunable << 0 << 1 << -1 << qint64(0) << "5 3 9 1";
    QTest::newRow("starts at the current row") << four << tunable << 2 << 1 << -1 << qint64(0) << "9 1";
    QTest::newRow("current row is the last") << four << tunable << 3 << 1 << -1 << qint64(0) << "1";
    QTest::newRow("loop wraps to the first row")
        << four << tunable << 2 << 3 << -1 << qint64(0) << "9 1|5 3 9 1|5 3 9 1";
    // A first row past the end is taken as the last row, and a negative one as the first.
    QTest::newRow("row beyond the list is the last") << four << tunable << 7 << 1 << -1 << qint64(0) << "1";
    QTest::newRow("negative row is the first") << four << tunable << -1 << 1 << -1 << qint64(0) << "5 3 9 1";
    // A number appearing twice is visited twice; the list does not merge duplicates.
    QTest::newRow("same station twice")
        << Numbers{4, 4, 2} << QStringList{"6000.00", "6000.00", "7000.00"} << 0 << 1 << -1
        << qint64(0) << "4 4 2";

    // The tuning range holds its ends; the display's rounding decides.
    QTest::newRow("outside the range skipped")
        << Numbers{1, 2, 3, 4, 5, 6}
        << QStringList{"9.99", "10.00", "30000.00", "30000.01", "0.00", "-5955.00"} << 0 << 2
        << -1 << qint64(0) << "2 3|2 3";
    // A number without a row is passed over when its turn comes, on each pass.
    QTest::newRow("gone before the scan")
        << four << QStringList{"5955.00", "gone", "9410.00", "gone"} << 0 << 2 << -1 << qint64(0)
        << "5 9|5 9";
    // Station 9 is removed after the first step, so it is missed in its own pass and in the next
    // one.
    QTest::newRow("deleted during the scan")
        << four << tunable << 0 << 2 << 1 << qint64(9) << "5 3 1|5 3 1";
    // Removed before the first step, the current row's station is missed; the pass goes on with 1,
    // and the restart begins at row 0.
    QTest::newRow("current row deleted before its turn")
        << four << tunable << 2 << 2 << 0 << qint64(9) << "1|5 3 1";
    // Nothing tunable still counts as passes, each one empty: three passes join to "||".
    QTest::newRow("nothing tunable")
        << Numbers{1, 2} << QStringList{"gone", "5.00"} << 0 << 3 << -1 << qint64(0) << "||";
    QTest::newRow("empty list") << Numbers{} << QStringList{} << 0 << 2 << -1 << qint64(0) << "|";
}

void StationScanListTest::steps()
{
    QFETCH(Numbers, numbers);
    QFETCH(QStringList, frequencies);
    QFETCH(int, first);
    QFETCH(int, passes);
    QFETCH(int, deleteAfterSteps);
    QFETCH(qint64, deleted);
    QFETCH(QString, expected);

    // The table stands in for the stations' rows: number to display text, leaving out those marked
    // "gone".
    QMap<qint64, QString> table;
    for (int i = 0; i < numbers.size(); ++i)
        if (frequencies.at(i) != QLatin1String("gone"))
            table.insert(numbers.at(i), frequencies.at(i));
    // The probe gives a number's display text, or nullopt when that number has no row.
    const StationScanList::Probe probe = [&](qint64 number) -> std::optional<QString> {
        const auto row = table.constFind(number);
        if (row == table.cend())
            return std::nullopt;
        return *row;
    };

    StationScanList list(numbers, first);
    QCOMPARE(list.numbers(), numbers);
    QStringList shown;
    int steps = 0;
    // A value of 0 means the station is removed before the first step.
    if (deleteAfterSteps == 0)
        table.remove(deleted);
    for (int pass = 0; pass < passes; ++pass) {
        // Every pass after the first begins with restart(), which the loop row shows goes back to
        // row 0 rather than the first row.
        if (pass > 0)
            list.restart();
        QStringList stepped;
        while (const std::optional<qint64> number = list.next(probe)) {
            stepped << QString::number(*number);
            // Steps are counted across all passes, so the removal happens once.
            if (++steps == deleteAfterSteps)
                table.remove(deleted);
        }
        QVERIFY(!list.next(probe));   // the end of the list stays the end until restart
        shown << stepped.join(u' ');
    }
    QCOMPARE(shown.join(u'|'), expected);
    QCOMPARE(list.numbers(), numbers);   // deletions never change the list
}

QTEST_APPLESS_MAIN(StationScanListTest)
#include "tst_stationscanlist.moc"
