/*
 * Exercises UpDown, a pair of arrow buttons holding an integer value within a range, through
 * setValue, setValue64, clicks on the arrows, stepUp and stepDown, and a buddy QLineEdit. An
 * assignment returns whether the value was accepted. A refused value keeps the old one and emits
 * no changed, and so does assigning the value already held. The arrows are found as QToolButton
 * children named up and down, so the tests that click them first show the widget and wait for it
 * to be exposed. With a buddy, a step starts from the number typed in the field when it parses and
 * lies in range, and the result is written back to the field after changed fires.
 */
#include "ui/updown.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <limits>

class TestUpDown : public QObject
{
    Q_OBJECT

private:
    // Looks an arrow up by object name; the result is null when no such child exists, which arrows
    // checks before clicking.
    static QToolButton *arrow(UpDown &spinner, const char *name)
    {
        return spinner.findChild<QToolButton *>(QLatin1String(name));
    }

private slots:
    void assignment_data();
    void assignment();
    void changedRunsInsideAssignment();
    void assignment64_data();
    void assignment64();
    void arrows_data();
    void arrows();
    void buddy_data();
    void buddy();
    void disabledArrows();
};

// The tuning spinner's range, starting from its initial value.
void TestUpDown::assignment_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("changes");

    QTest::newRow("inside") << 1500050 << true << 1;
    // Both ends of the range are inclusive.
    QTest::newRow("minimum") << 1000 << true << 1;
    QTest::newRow("maximum") << 3000000 << true << 1;
    // Assigning the value already held is accepted but emits no changed, so listeners hear only
    // real changes.
    QTest::newRow("same value") << 1000000 << true << 0;
    QTest::newRow("below minimum") << 999 << false << 0;
    QTest::newRow("above maximum") << 3000001 << false << 0;
    // The magnitude lies in range but the sign does not, so the value is checked against the
    // signed bounds.
    QTest::newRow("negative") << -1500050 << false << 0;
}

void TestUpDown::assignment()
{
    QFETCH(int, value);
    QFETCH(bool, accepted);
    QFETCH(int, changes);

    UpDown spinner(Qt::Vertical);
    spinner.setRange(1000, 3000000);
    // The start value is set before the spy is attached, so its own changed emission is not
    // counted.
    QVERIFY(spinner.setValue(1000000));
    QSignalSpy spy(&spinner, &UpDown::changed);

    QCOMPARE(spinner.setValue(value), accepted);
    QCOMPARE(spinner.value(), accepted ? value : 1000000);
    QCOMPARE(spy.count(), changes);
}

void TestUpDown::changedRunsInsideAssignment()
{
    UpDown spinner(Qt::Vertical);
    spinner.setRange(1000, 3000000);
    spinner.setValue(1000000);

    bool returned = false;
    int seen = 0;
    bool seenBeforeReturn = false;
    // The handler reads value() and notes whether setValue has returned yet: changed must be
    // emitted synchronously from inside setValue, with the new value already stored.
    connect(&spinner, &UpDown::changed, &spinner, [&] {
        seen = spinner.value();
        seenBeforeReturn = !returned;
    });
    spinner.setValue(1500050);
    returned = true;

    QVERIFY(seenBeforeReturn);
    QCOMPARE(seen, 1500050);
}

void TestUpDown::assignment64_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("accepted");

    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    QTest::newRow("inside") << 1000 << 3000000 << qint64(2999999) << true;
    QTest::newRow("outside range") << 1000 << 3000000 << qint64(3000100) << false;
    // Truncated to 32 bits these would land inside the range.
    QTest::newRow("above 32 bits") << lo << hi << (qint64(1) << 32) + 5 << false;
    // Values one beyond either int limit are refused rather than wrapped; hi + 1 narrowed to 32
    // bits would become the minimum, which the full int range would accept.
    QTest::newRow("one past max") << lo << hi << qint64(hi) + 1 << false;
    QTest::newRow("one past min") << lo << hi << qint64(lo) - 1 << false;
    // The int maximum itself fits and is accepted.
    QTest::newRow("32-bit max") << lo << hi << qint64(hi) << true;
}

void TestUpDown::assignment64()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(qint64, value);
    QFETCH(bool, accepted);

    UpDown spinner(Qt::Vertical);
    spinner.setRange(minimum, maximum);
    spinner.setValue(1000);
    QSignalSpy spy(&spinner, &UpDown::changed);

    // Out-of-range 64-bit values are refused; on refusal the value stays 1000 and no signal fires.
    QCOMPARE(spinner.setValue64(value), accepted);
    QCOMPARE(qint64(spinner.value()), accepted ? value : qint64(1000));
    QCOMPARE(spy.count(), accepted ? 1 : 0);
}

void TestUpDown::arrows_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("increment");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("expected");

    constexpr int hi = std::numeric_limits<int>::max();
    // Each click adds or subtracts the increment: 1000000 + 100 = 1000100 up, and 999900 down.
    QTest::newRow("up") << Qt::Vertical << 1000 << 3000000 << 100 << 1000000 << "up" << 1000100;
    QTest::newRow("down") << Qt::Vertical << 1000 << 3000000 << 100 << 1000000 << "down"
                          << 999900;
    // A horizontal spinner still has buttons named up and down, each stepping by its increment.
    QTest::newRow("horizontal up") << Qt::Horizontal << 1 << 99999 << 1 << 100 << "up" << 101;
    QTest::newRow("horizontal down") << Qt::Horizontal << 1 << 99999 << 1 << 100 << "down"
                                     << 99;
    // A step that would overshoot is clamped to the bound: 2999950 + 100 = 3000050 becomes
    // 3000000, and 1050 − 100 = 950 becomes 1000.
    QTest::newRow("clamped at max") << Qt::Vertical << 1000 << 3000000 << 100 << 2999950 << "up"
                                    << 3000000;
    QTest::newRow("clamped at min") << Qt::Vertical << 1000 << 3000000 << 100 << 1050 << "down"
                                    << 1000;
    // At a bound the click leaves the value as it is and emits nothing, rather than wrapping to
    // the other end.
    QTest::newRow("stays at max") << Qt::Vertical << 1000 << 3000000 << 100 << 3000000 << "up"
                                  << 3000000;
    QTest::newRow("no wrap at min") << Qt::Vertical << 1000 << 3000000 << 100 << 1000 << "down"
                                    << 1000;
    // hi − 1 + 1000 does not fit in an int, yet the result must clamp to hi, so the step has to be
    // computed without 32-bit overflow.
    QTest::newRow("no 32-bit overflow") << Qt::Vertical << 0 << hi << 1000 << hi - 1 << "up"
                                        << hi;
}

void TestUpDown::arrows()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, increment);
    QFETCH(int, start);
    QFETCH(QString, button);
    QFETCH(int, expected);

    UpDown spinner(orientation);
    spinner.setRange(minimum, maximum);
    spinner.setIncrement(increment);
    spinner.setValue(start);
    spinner.resize(40, 20);
    spinner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spinner));
    QSignalSpy spy(&spinner, &UpDown::changed);

    QToolButton *target = arrow(spinner, qPrintable(button));
    QVERIFY(target);
    // A real mouse click on the button, so the button's own click handling and enabled state are
    // exercised.
    QTest::mouseClick(target, Qt::LeftButton);

    QCOMPARE(spinner.value(), expected);
    // changed fires exactly once for a real change and not at all when clamping leaves the value
    // where it was.
    QCOMPARE(spy.count(), expected == start ? 0 : 1);
}

// The step spinner beside its field: range 1..99999, increment 1, value 100.
void TestUpDown::buddy_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("expected");

    QTest::newRow("typed number") << "250" << true << 251;
    QTest::newRow("typed number down") << "250" << false << 249;
    // Blanks inside the text are dropped before parsing: " 2 50" reads as 250, which steps to 251.
    QTest::newRow("blanks ignored") << " 2 50" << true << 251;
    // Fractions round half to even: 12.5 becomes 12 and steps to 13, while 13.5 becomes 14 and
    // steps to 15.
    QTest::newRow("half to even, down") << "12.5" << true << 13;
    QTest::newRow("half to even, up") << "13.5" << true << 15;
    // A comma is not a decimal point: "12,9" yields 12, which steps to 13.
    QTest::newRow("comma is no point") << "12,9" << true << 13;
    // Exponent notation is read: 1e3 is 1000, which steps to 1001.
    QTest::newRow("exponent") << "1e3" << true << 1001;
    // &H marks a hexadecimal number: &H10 is 16, which steps to 17.
    QTest::newRow("hexadecimal") << "&H10" << true << 17;
    // Text that yields no number falls back to the spinner's own value of 100.
    QTest::newRow("letters: own value") << "abc" << true << 101;
    QTest::newRow("empty: own value") << "" << false << 99;
    // A typed number outside 1..99999 is ignored in the same way: 100000 and 0 both fall back to
    // 100.
    QTest::newRow("above range: own value") << "100000" << true << 101;
    QTest::newRow("below range: own value") << "0" << false << 99;
    // 99999 is taken and the step up is clamped at the maximum; the field already reads 99999, so
    // no textChanged is counted.
    QTest::newRow("typed max clamps") << "99999" << true << 99999;
}

void TestUpDown::buddy()
{
    QFETCH(QString, typed);
    QFETCH(bool, up);
    QFETCH(int, expected);

    QLineEdit field;
    UpDown spinner(Qt::Vertical);
    spinner.setRange(1, 99999);
    spinner.setValue(100);
    spinner.setBuddy(&field);
    field.setText(typed);

    QString fieldWhenChanged;
    // Captures the field's text at the moment changed fires, for the order check at the end.
    connect(&spinner, &UpDown::changed, &spinner, [&] { fieldWhenChanged = field.text(); });
    QSignalSpy edits(&field, &QLineEdit::textChanged);

    up ? spinner.stepUp() : spinner.stepDown();

    QCOMPARE(spinner.value(), expected);
    QCOMPARE(field.text(), QString::number(expected));
    // textChanged counts one write when the text changes and none when the field already reads the
    // resulting number.
    QCOMPARE(edits.count(), typed == QString::number(expected) ? 0 : 1);
    // The value is assigned before the field is written.
    if (expected != 100)
        QCOMPARE(fieldWhenChanged, typed);
}

void TestUpDown::disabledArrows()
{
    UpDown spinner(Qt::Vertical);
    spinner.setRange(0, 10);
    spinner.setValue(5);
    spinner.resize(20, 40);
    spinner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spinner));

    // Disabling the spinner disables both arrow buttons, so a click on up is ignored and the value
    // stays 5.
    spinner.setEnabled(false);
    QVERIFY(!arrow(spinner, "up")->isEnabled());
    QVERIFY(!arrow(spinner, "down")->isEnabled());
    QTest::mouseClick(arrow(spinner, "up"), Qt::LeftButton);
    QCOMPARE(spinner.value(), 5);

    // Re-enabling restores the buttons, and one click steps 5 to 6 with the default increment of
    // 1.
    spinner.setEnabled(true);
    QVERIFY(arrow(spinner, "up")->isEnabled());
    QTest::mouseClick(arrow(spinner, "up"), Qt::LeftButton);
    QCOMPARE(spinner.value(), 6);
}

QTEST_MAIN(TestUpDown)
#include "tst_updown.moc"
