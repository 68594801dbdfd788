/*
 * Table-driven checks of quickKeyNumber, which turns the text stored as a quick key's tag into a
 * 32-bit record number; each row pairs a tag with the number the conversion must give.
 */
#include "quickkeys/quickkeynumber.h"

#include <QTest>

// The record number read from a quick key's or the STATION label's tag.
class TestQuickKeyNumber : public QObject
{
    Q_OBJECT

private slots:
    void reading_data();
    void reading();
};

void TestQuickKeyNumber::reading_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<qint32>("number");

    QTest::newRow("record") << "1234" << 1234;
    QTest::newRow("never set") << "0" << 0;
    QTest::newRow("cleared") << "=0" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("blanks around") << " 12 " << 12;
    QTest::newRow("blanks inside") << "1 2\t3" << 123;
    // Reading stops at the first character that cannot continue a number, and a tag with no
    // leading number reads as 0, so "12abc" gives 12 and "abc" gives 0.
    QTest::newRow("trailing garbage") << "12abc" << 12;
    QTest::newRow("negative") << "-7" << -7;
    QTest::newRow("exponent") << "1e3" << 1000;
    QTest::newRow("comma is no decimal point") << "1,5" << 1;
    QTest::newRow("half to even, down") << "2.5" << 2;
    QTest::newRow("half to even, up") << "3.5" << 4;
    QTest::newRow("below half") << "0.49" << 0;
    QTest::newRow("hex prefix is not decimal") << "&H10" << 0;
    QTest::newRow("octal prefix is not decimal") << " &O17" << 0;
    QTest::newRow("largest") << "2147483647" << 2147483647;
    // The literal 2147483648 does not fit in an int, so the smallest qint32 is built by
    // subtraction.
    QTest::newRow("smallest") << "-2147483648" << qint32(-2147483647 - 1);
    // Out of the 32-bit range the result is 0, not a clamped value; this holds for a value that
    // leaves the range only through rounding (2147483647.5) and for an exponent too large for a
    // double (1e400).
    QTest::newRow("one past largest") << "2147483648" << 0;
    QTest::newRow("rounds past largest") << "2147483647.5" << 0;
    QTest::newRow("eleven digits") << "99999999999" << 0;
    QTest::newRow("huge exponent") << "1e400" << 0;
}

void TestQuickKeyNumber::reading()
{
    QFETCH(QString, tag);
    QFETCH(qint32, number);
    QCOMPARE(quickKeyNumber(tag), number);
}

QTEST_APPLESS_MAIN(TestQuickKeyNumber)
#include "tst_quickkeynumber.moc"
