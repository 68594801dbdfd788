/*
 * Table-driven Qt tests for the num helpers: each _data slot lists rows, and the slot of the same
 * name fetches one row at a time and compares. val is treated as a lenient reader that never
 * throws. roundToInt32 and roundToInt16 round half-to-even and report through an ok flag, while
 * toLong and toInteger throw VbError::Overflow. toInteger on text is a strict reader that throws
 * TypeMismatch or Overflow. format and CONVERT_TO_POINT are checked as the display path and its
 * way back to a point, with formatUsesLocaleSeparator switching the process-wide default QLocale
 * per row.
 */
#include "app/numbers.h"
#include "app/vberror.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

// The number rules: lenient reading, half-to-even rounding with overflow,
// strict conversion of stored texts, display formatting.
class TestNumbers : public QObject
{
    Q_OBJECT

private slots:
    void val_data();
    void val();
    void roundToLong_data();
    void roundToLong();
    void roundToInteger_data();
    void roundToInteger();
    void strictInteger_data();
    void strictInteger();
    void format_data();
    void format();
    void formatUsesLocaleSeparator_data();
    void formatUsesLocaleSeparator();
    void convertToPoint_data();
    void convertToPoint();
};

// num::val skips blanks anywhere, including tab, CR and LF. It stops at the first character that
// cannot continue the number and keeps what it has read so far. Text with no number at all gives 0
// instead of an error.
void TestNumbers::val_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("plain") << "15000" << 15000.0;
    QTest::newRow("blanks inside") << "1 5 0 0 0" << 15000.0;
    QTest::newRow("blanks tab and line ends") << " \t12.5\r\n" << 12.5;
    QTest::newRow("blank after sign") << "- 5" << -5.0;
    // A comma ends the number like any other non-digit, so 15000,5 reads as 15000.
    QTest::newRow("comma is not a point") << "15000,5" << 15000.0;
    QTest::newRow("negative") << "-3.5" << -3.5;
    QTest::newRow("plus sign") << "+7" << 7.0;
    QTest::newRow("exponent") << "1e4" << 10000.0;
    // D works as an exponent letter like E: 25 × 10^-1 = 2.5.
    QTest::newRow("exponent D negative") << "25D-1" << 2.5;
    // An exponent letter or sign with no digits after it is dropped, and the mantissa read so far
    // stands.
    QTest::newRow("exponent letter without digits") << "1.5e" << 1.5;
    QTest::newRow("exponent sign without digits") << "3e+" << 3.0;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("trailing point") << "7." << 7.0;
    QTest::newRow("hex") << "&HFF" << 255.0;
    QTest::newRow("hex lower case") << "&hff" << 255.0;
    // Hex that fits 16 bits is taken as signed 16-bit, so FFFF is -1. &H10000 needs more than 16
    // bits and stays 65536, and FFFFFFFF is then signed at 32 bits, giving -1 again.
    QTest::newRow("hex 16-bit is signed") << "&HFFFF" << -1.0;
    QTest::newRow("hex beyond 16 bits") << "&H10000" << 65536.0;
    QTest::newRow("hex 32-bit is signed") << "&HFFFFFFFF" << -1.0;
    QTest::newRow("hex stops at non-digit") << "&H1G" << 1.0;
    QTest::newRow("octal") << "&O17" << 15.0;
    // 8 is not an octal digit, so reading stops after the 7.
    QTest::newRow("octal stops at 8") << "&O78" << 7.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("second point ends") << "1.2.3" << 1.2;
    QTest::newRow("unit after number") << "15000.5 kHz" << 15000.5;
    QTest::newRow("sign only") << "-" << 0.0;
    // Only one sign is taken; the second leaves no digits, so the result is 0.
    QTest::newRow("two signs") << "+-5" << 0.0;
    QTest::newRow("ampersand only") << "&" << 0.0;
}

void TestNumbers::val()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(num::val(text), expected);
}

// Columns are the value, the expected qint32 and whether it fits. The kHz rows multiply by 100 in
// double arithmetic: 10.125 * 100 is exactly 1012.5 and goes to the even 1012, and 10.375 * 100 is
// 1037.5 and goes to 1038.
void TestNumbers::roundToLong_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint32>("expected");
    QTest::addColumn<bool>("fits");

    QTest::newRow("10.125 kHz") << 10.125 * 100 << 1012 << true;
    QTest::newRow("10.375 kHz") << 10.375 * 100 << 1038 << true;
    QTest::newRow("12345.678 kHz") << 12345.678 * 100 << 1234568 << true;
    QTest::newRow("half to even, down") << 2.5 << 2 << true;
    QTest::newRow("half to even, up") << 3.5 << 4 << true;
    QTest::newRow("negative half to even") << -2.5 << -2 << true;
    QTest::newRow("negative half to even, away") << -3.5 << -4 << true;
    QTest::newRow("below half") << 2.4999999 << 2 << true;
    QTest::newRow("above half") << -2.5000001 << -3 << true;
    QTest::newRow("largest") << 2147483647.0 << std::numeric_limits<qint32>::max() << true;
    // 2147483647.5 lies between 2147483647 and 2147483648, and the even neighbour is above the
    // qint32 maximum, so it does not fit. -2147483648.5 goes to the even -2147483648, which is
    // exactly the minimum.
    QTest::newRow("half above largest rounds out") << 2147483647.5 << 0 << false;
    QTest::newRow("half below smallest rounds in")
            << -2147483648.5 << std::numeric_limits<qint32>::min() << true;
    QTest::newRow("far out") << 1e10 << 0 << false;
    // NaN and infinity are reported as not fitting rather than converted.
    QTest::newRow("not a number") << std::nan("") << 0 << false;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0 << false;
}

void TestNumbers::roundToLong()
{
    QFETCH(double, value);
    QFETCH(qint32, expected);
    QFETCH(bool, fits);

    // ok starts as the opposite of the expected answer, so the compare proves roundToInt32 set it
    // and did not just leave it.
    bool ok = !fits;
    const qint32 rounded = num::roundToInt32(value, &ok);
    QCOMPARE(ok, fits);
    if (fits) {
        QCOMPARE(rounded, expected);
        // On every fitting row, toLong must give the same result as roundToInt32.
        QCOMPARE(num::toLong(value), expected);
    } else {
        // When the value does not fit, toLong must throw VbError with the Overflow number;
        // reaching QFAIL means it returned normally.
        try {
            num::toLong(value);
            QFAIL("no overflow raised");
        } catch (const VbError &e) {
            QCOMPARE(e.number(), int(VbError::Overflow));
        }
    }
}

void TestNumbers::roundToInteger_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint16>("expected");
    QTest::addColumn<bool>("fits");

    // Same half-to-even rule at 16 bits. 32766.5 goes to the even 32766, 32767.5 would go to 32768
    // and overflows, and -32768.5 goes to the even -32768 and fits.
    QTest::newRow("half to even") << 32766.5 << qint16(32766) << true;
    QTest::newRow("half above largest") << 32767.5 << qint16(0) << false;
    QTest::newRow("half below smallest") << -32768.5 << qint16(-32768) << true;
    QTest::newRow("below smallest") << -32769.0 << qint16(0) << false;
}

void TestNumbers::roundToInteger()
{
    QFETCH(double, value);
    QFETCH(qint16, expected);
    QFETCH(bool, fits);

    bool ok = !fits;
    const qint16 rounded = num::roundToInt16(value, &ok);
    QCOMPARE(ok, fits);
    if (fits) {
        QCOMPARE(rounded, expected);
        QCOMPARE(num::toInteger(value), expected);
    } else {
        try {
            num::toInteger(value);
            QFAIL("no overflow raised");
        } catch (const VbError &e) {
            QCOMPARE(e.number(), int(VbError::Overflow));
        }
    }
}

// On text, toInteger requires the whole text, apart from blanks around it, to be a number, or it
// throws TypeMismatch. A number that rounds outside qint16 throws Overflow. An error value of 0
// means the row must not throw.
void TestNumbers::strictInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("error");

    QTest::newRow("decimal") << "42" << 42 << 0;
    QTest::newRow("blanks around") << "  17 \t" << 17 << 0;
    QTest::newRow("negative") << "-5" << -5 << 0;
    QTest::newRow("hex") << "&H10" << 16 << 0;
    QTest::newRow("hex 16-bit is signed") << "&HFFFF" << -1 << 0;
    QTest::newRow("octal") << "&o17" << 15 << 0;
    QTest::newRow("fraction half to even, up") << "3.5" << 4 << 0;
    QTest::newRow("fraction half to even, down") << "2.5" << 2 << 0;
    QTest::newRow("exponent") << "1e3" << 1000 << 0;
    QTest::newRow("smallest") << "-32768" << -32768 << 0;
    QTest::newRow("empty") << "" << 0 << int(VbError::TypeMismatch);
    QTest::newRow("blanks only") << "   " << 0 << int(VbError::TypeMismatch);
    QTest::newRow("letters") << "abc" << 0 << int(VbError::TypeMismatch);
    // val would read 1 from 1,5 and 12 from 12abc, but the strict reader rejects any leftover
    // characters.
    QTest::newRow("comma") << "1,5" << 0 << int(VbError::TypeMismatch);
    QTest::newRow("trailing letters") << "12abc" << 0 << int(VbError::TypeMismatch);
    // Blanks inside the number are rejected here, though val skips them.
    QTest::newRow("blank inside") << "1 2" << 0 << int(VbError::TypeMismatch);
    QTest::newRow("exponent without digits") << "1e" << 0 << int(VbError::TypeMismatch);
    QTest::newRow("hex without digits") << "&H" << 0 << int(VbError::TypeMismatch);
    QTest::newRow("hex bad digit") << "&H1G" << 0 << int(VbError::TypeMismatch);
    QTest::newRow("too large") << "99999" << 0 << int(VbError::Overflow);
    QTest::newRow("hex too large") << "&H10000" << 0 << int(VbError::Overflow);
    // 32767.5 rounds half-to-even up to 32768, one past the qint16 maximum.
    QTest::newRow("rounds out of range") << "32767.5" << 0 << int(VbError::Overflow);
}

void TestNumbers::strictInteger()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(int, error);

    // A row expecting an error that does not throw fails on QCOMPARE(error, 0). A row expecting
    // success that throws fails in the catch, because its error number is compared with 0.
    try {
        const qint16 value = num::toInteger(text);
        QCOMPARE(error, 0);
        QCOMPARE(int(value), expected);
    } catch (const VbError &e) {
        QCOMPARE(e.number(), error);
    }
}

// Columns are the value, the pattern, the decimal separator and the expected text. The 0s after
// the point set the number of decimals, and the 0s before it set the minimum integer digits,
// padded with zeros: 1000.06 with 00000.0 gives 01000.1.
void TestNumbers::format_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");

    const QChar point(u'.');
    // 15000.05 must round up to 15000.1 even though its binary value is just below the half, so
    // rounding cannot work on the raw binary value.
    QTest::newRow("decimal half rounds up though binary is below")
            << 15000.05 << "00000.0" << point << "15000.1";
    QTest::newRow("pads integer digits") << 1000.06 << "00000.0" << point << "01000.1";
    QTest::newRow("rounds down") << 15000.04 << "00000.0" << point << "15000.0";
    QTest::newRow("stays below carry") << 29999.94 << "00000.0" << point << "29999.9";
    // 29999.95 rounds up and carries through all four nines to 30000.0.
    QTest::newRow("carry through every digit") << 29999.95 << "00000.0" << point << "30000.0";
    QTest::newRow("display value") << 605.0 << "0.00" << point << "605.00";
    QTest::newRow("display half") << 941.5 << "0.00" << point << "941.50";
    QTest::newRow("display of a tuning value") << 1234568 / 100.0 << "0.00" << point << "12345.68";
    QTest::newRow("zero") << 0.0 << "0.00" << point << "0.00";
    // -0.0, and a negative value that rounds to zero, print without a minus sign.
    QTest::newRow("negative zero") << -0.0 << "0.00" << point << "0.00";
    QTest::newRow("negative rounding to zero") << -0.001 << "0.00" << point << "0.00";
    QTest::newRow("negative") << -3.456 << "0.00" << point << "-3.46";
    // The expected 1.01 requires rounding from 1.005 as written to 15 significant digits, not from
    // the binary value just below it.
    QTest::newRow("binary below, 15 digits at half") << 1.005 << "0.00" << point << "1.01";
    QTest::newRow("tiny") << 1e-20 << "0.00" << point << "0.00";
    QTest::newRow("one decimal") << 0.05 << "0.0" << point << "0.1";
    QTest::newRow("command text") << 1500050.0 << "0" << point << "1500050";
    // format rounds a half away from zero (2.5 to 3, -2.5 to -3), unlike the half-to-even rule of
    // roundToInt32 and roundToInt16.
    QTest::newRow("integer half away from zero") << 2.5 << "0" << point << "3";
    QTest::newRow("negative integer half away from zero") << -2.5 << "0" << point << "-3";
    QTest::newRow("comma separator") << 15000.5 << "0.00" << QChar(u',') << "15000,50";
}

void TestNumbers::format()
{
    QFETCH(double, value);
    QFETCH(QString, pattern);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(num::format(value, pattern, separator), expected);
}

void TestNumbers::formatUsesLocaleSeparator_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("formatted");   // with the platform's separator

    // The platform's separator is kept only where it is a comma or a full
    // stop; digits are ASCII in every locale.
    QTest::newRow("C") << "C" << "15000.50";
    // de_DE is the only row where the comma is expected.
    QTest::newRow("de_DE") << "de_DE" << "15000,50";
    QTest::newRow("en_US") << "en_US" << "15000.50";
    QTest::newRow("fa_IR") << "fa_IR" << "15000.50";
    QTest::newRow("ar_EG") << "ar_EG" << "15000.50";
    QTest::newRow("ps_AF") << "ps_AF" << "15000.50";
}

// Without a separator argument, format takes the separator from the default QLocale, so each row
// switches the default and reads both results before switching back.
void TestNumbers::formatUsesLocaleSeparator()
{
    QFETCH(QString, locale);
    QFETCH(QString, formatted);

    // A default-constructed QLocale is a copy of the current default. It is restored before any
    // QCOMPARE, so a failing row cannot leave the changed locale in place for later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(locale));
    const QString text = num::format(15000.5, QStringLiteral("0.00"));
    const QChar separator = num::platformDecimalSeparator();
    QLocale::setDefault(saved);

    QCOMPARE(text, formatted);
    // Index 5 of the expected text is its separator, because 15000 fills indexes 0 to 4.
    QCOMPARE(QString(separator), formatted.mid(5, 1));
    // Whichever separator format produced, CONVERT_TO_POINT must turn it back into a point.
    QCOMPARE(num::CONVERT_TO_POINT(text), QStringLiteral("15000.50"));
}

// Every comma becomes a point wherever it stands, and other characters stay as they are.
void TestNumbers::convertToPoint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("comma") << "15000,5" << "15000.5";
    QTest::newRow("point stays") << "1.5" << "1.5";
    QTest::newRow("every comma") << "1,2,3" << "1.2.3";
    QTest::newRow("other characters stay") << "a;b c-" << "a;b c-";
    QTest::newRow("empty") << "" << "";
    // The Arabic decimal separator also becomes a point. The next two rows expect Persian and
    // Arabic-Indic digits to come out as ASCII digits.
    QTest::newRow("arabic decimal separator") << QString::fromUtf8("15000\u066B5") << "15000.5";
    QTest::newRow("persian digits") << QString::fromUtf8("\u06F1\u06F5\u06F0\u06F0\u06F0\u066B\u06F5\u06F0")
                                    << "15000.50";
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0660\u066B\u0660\u0665") << "10.05";
}

void TestNumbers::convertToPoint()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(num::CONVERT_TO_POINT(text), expected);
}

// Only a QCoreApplication is created; none of these rows needs widgets.
QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
