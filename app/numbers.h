#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

// Number rules shared by every window: how a number is read from a field or
// a setting, how it is rounded to an integer, and how it is formatted for
// display. Plain functions, no state.
namespace num {

// Lenient reading of a text: blanks (space, tab, CR, LF) are ignored
// anywhere; a leading sign, digits, one full stop as decimal point and an
// exponent part (e/E/d/D with optional sign) are taken up to the first other
// character; "&H"/"&O" read a hexadecimal/octal integer typed by its size
// like the classic reader (up to &HFFFF a signed 16-bit value, so &HFFFF is
// -1; up to &HFFFFFFFF a signed 32-bit value). A comma is not a decimal
// point. No leading number gives 0. Independent of the C and Qt locales.
double val(const QString &text);

// Round to the nearest integer, an exact half to the even neighbour.
// Returns false through ok when the result does not fit the type.
qint32 roundToInt32(double value, bool *ok = nullptr);
qint16 roundToInt16(double value, bool *ok = nullptr);

// Same, but an out-of-range value raises VbError Overflow (6).
qint32 toLong(double value);
qint16 toInteger(double value);

// Strict conversion of a stored text to a 16-bit integer: the text, blanks
// around it removed, must be a number as a whole (decimal with optional sign,
// fraction and exponent, or &H/&O); otherwise VbError TypeMismatch (13).
// Fractions round half to even; out of range raises Overflow (6).
qint16 toInteger(const QString &text);

// Strict conversion of a stored text to a number, by the same rule as
// toInteger(text) but without rounding or a range: no number raises
// TypeMismatch (13).
double toDouble(const QString &text);

// Formats value with one of the display patterns "0", "0.00", "0.0",
// "00000.0" (zeros before the point give the minimum integer digits, zeros
// after it the exact decimals). The value is first taken to 15 significant
// decimal digits and then rounded on those decimal digits, a 5 rounding away
// from zero, so 15000.05 with "00000.0" gives 15000<sep>1 although the binary
// double lies just below. A value that rounds to zero has no minus sign. No
// grouping. The decimal separator is sep.
QString format(double value, const QString &pattern, QChar decimalSeparator);
// The same with the platform's decimal separator (platformDecimalSeparator).
QString format(double value, const QString &pattern);

// The decimal separator of the platform's number formatting (QLocale())
// where it is a comma or a full stop; any other separator (U+066B under
// fa_IR or ar_EG, say) gives a full stop, so that every number text the
// program writes reads back with val() and means the same in every locale.
QChar platformDecimalSeparator();

// Every comma, full stop and Arabic decimal separator (U+066B) becomes a
// full stop, and every decimal digit of another script its ASCII digit;
// other characters stay. What comes out of format() followed by this is
// ASCII digits and at most one full stop, whatever the locale.
QString CONVERT_TO_POINT(QString invar);

} // namespace num
