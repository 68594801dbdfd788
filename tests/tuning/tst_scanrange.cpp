// The float arithmetic of a scan pass: which frequencies one pass visits.

#include "tuning/scanrange.h"

#include <QTest>

class ScanRangeTest : public QObject
{
    Q_OBJECT

private slots:
    void visits_data();
    void visits();
};

// Walks the pass the way a scan does: it starts at range.start, keeps going while contains()
// accepts the value and steps with next(), and collects each value's display text; cap bounds the
// loop so a pass that never leaves the range ends the test instead of hanging it.
static QStringList pass(const ScanRange &range, int cap = 100000)
{
    QStringList shown;
    for (float f = range.start; range.contains(f) && shown.size() < cap; f = range.next(f))
        shown << scanDisplayText(f);
    return shown;
}

void ScanRangeTest::visits_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("stepHz");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // The running float sum after 10.90 lies just above 11.
    QTest::newRow("10 to 11 by 100 Hz") << "10" << "11" << "100" << 10 << "10.00" << "10.90";
    // The upper end is kept: 29999 and 30000 kHz one kHz apart give exactly two values.
    QTest::newRow("both ends of the top") << "29999" << "30000" << "1000" << 2 << "29999.00" << "30000.00";
    // At 20000 kHz a float advances by a little less than 10 Hz.
    QTest::newRow("10 Hz at 20 MHz") << "20000" << "20001" << "10" << 103 << "20000.00" << "20001.00";
    // A negative step walks downward and keeps both ends: 20000 to 10000 in 1 kHz steps is 10001
    // values.
    QTest::newRow("downward by 1 kHz") << "20000" << "10000" << "-1000" << 10001 << "20000.00" << "10000.00";
    // 1000000 Hz is 1000 kHz, so the pass is 20000, 19000, ..., 10000, which is 11 values.
    QTest::newRow("downward by 1 MHz") << "20000" << "10000" << "-1000000" << 11 << "20000.00" << "10000.00";
    // A positive step with the start above the end fails contains() on the first value, so nothing
    // is shown.
    QTest::newRow("start beyond end") << "20000" << "10000" << "1000" << 0 << "" << "";
    // Spaces, a comma and an exponent in the fields still give a pass, here of the single value
    // 10.00.
    QTest::newRow("fields read leniently") << " 1 0 " << "10,9" << "1e2" << 1 << "10.00" << "10.00";
}

void ScanRangeTest::visits()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, stepHz);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    // fromFields takes its fields in the order to, step, from, which is not the order of the
    // columns.
    const QStringList shown = pass(ScanRange::fromFields(to, stepHz, from));
    QCOMPARE(shown.size(), count);
    // first() and last() need a non-empty list, so the ends are compared only when something is
    // expected.
    if (count > 0) {
        QCOMPARE(shown.first(), first);
        QCOMPARE(shown.last(), last);
    }
}

QTEST_APPLESS_MAIN(ScanRangeTest)
#include "tst_scanrange.moc"
