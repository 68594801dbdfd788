#include "app/numbers.h"

#include "app/vberror.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace num {

namespace {

constexpr QChar ArabicDecimalSeparator = u'\u066B';

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int digitValue(QChar c, int radix)
{
    int d = -1;
    if (isDigit(c))
        d = c.unicode() - u'0';
    else if (c >= u'a' && c <= u'f')
        d = c.unicode() - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        d = c.unicode() - u'A' + 10;
    return d < radix ? d : -1;
}

// Reads "&H..."/"&O..." digits from pos on. The classic reader types the
// result by its size: what fits 16 bits unsigned is a signed 16-bit value
// (&HFFFF is -1), what fits 32 bits a signed 32-bit one (&HFFFFFFFF is -1).
// Larger values stay as the plain unsigned number.
// Returns the number of digits taken; the value goes to *value.
int readRadixInteger(const QString &text, int pos, int radix, double *value)
{
    double magnitude = 0.0;
    int taken = 0;
    for (int i = pos; i < text.size(); ++i) {
        const int d = digitValue(text.at(i), radix);
        if (d < 0)
            break;
        magnitude = magnitude * radix + d;
        ++taken;
    }
    if (magnitude <= 0xFFFF)
        *value = static_cast<qint16>(static_cast<quint16>(magnitude));
    else if (magnitude <= 0xFFFFFFFFu)
        *value = static_cast<qint32>(static_cast<quint32>(magnitude));
    else
        *value = magnitude;
    return taken;
}

// Length of the decimal number at the start of text (sign, digits, one
// point, exponent), 0 when there is none. The exponent counts only with at
// least one digit after its letter and optional sign.
int decimalNumberLength(const QString &text, bool *hasExponent = nullptr)
{
    int i = 0;
    const int n = text.size();
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    int mantissaDigits = 0;
    while (i < n && isDigit(text.at(i))) {
        ++i;
        ++mantissaDigits;
    }
    if (i < n && text.at(i) == u'.') {
        ++i;
        while (i < n && isDigit(text.at(i))) {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return 0;
    if (hasExponent)
        *hasExponent = false;
    if (i < n) {
        const QChar e = text.at(i).toLower();
        if (e == u'e' || e == u'd') {
            int j = i + 1;
            if (j < n && (text.at(j) == u'+' || text.at(j) == u'-'))
                ++j;
            const int digitsStart = j;
            while (j < n && isDigit(text.at(j)))
                ++j;
            if (j > digitsStart) {
                i = j;
                if (hasExponent)
                    *hasExponent = true;
            }
        }
    }
    return i;
}

// Not strtod: that follows the C locale, which QCoreApplication sets from
// the environment, and would want a comma under a German locale.
double parseDecimal(const QString &number)
{
    QString normalized = number;
    normalized.replace(u'd', u'e').replace(u'D', u'e');
    return QLocale::c().toDouble(normalized);
}

[[noreturn]] void raiseOverflow()
{
    throw VbError(VbError::Overflow, QStringLiteral("Overflow"));
}

[[noreturn]] void raiseTypeMismatch()
{
    throw VbError(VbError::TypeMismatch, QStringLiteral("Type mismatch"));
}

template<typename Int>
Int roundToInt(double value, bool *ok)
{
    // Half to even (banker's rounding) because that is how the classic
    // integer conversion rounds: 10.125 kHz tunes to 1012, not 1013.
    double r = std::floor(value);
    const double fraction = value - r;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(r, 2.0) != 0.0))
        r += 1.0;
    const bool fits = std::isfinite(value)
            && r >= static_cast<double>(std::numeric_limits<Int>::min())
            && r <= static_cast<double>(std::numeric_limits<Int>::max());
    if (ok)
        *ok = fits;
    return fits ? static_cast<Int>(r) : Int(0);
}

} // namespace

double val(const QString &text)
{
    QString packed;
    packed.reserve(text.size());
    for (const QChar c : text) {
        if (!isBlank(c))
            packed.append(c);
    }

    if (packed.size() >= 2 && packed.at(0) == u'&') {
        const QChar kind = packed.at(1).toUpper();
        double value = 0.0;
        if (kind == u'H')
            readRadixInteger(packed, 2, 16, &value);
        else if (kind == u'O')
            readRadixInteger(packed, 2, 8, &value);
        return value;
    }

    const int length = decimalNumberLength(packed);
    return length == 0 ? 0.0 : parseDecimal(packed.left(length));
}

qint32 roundToInt32(double value, bool *ok)
{
    return roundToInt<qint32>(value, ok);
}

qint16 roundToInt16(double value, bool *ok)
{
    return roundToInt<qint16>(value, ok);
}

qint32 toLong(double value)
{
    bool ok = false;
    const qint32 result = roundToInt32(value, &ok);
    if (!ok)
        raiseOverflow();
    return result;
}

qint16 toInteger(double value)
{
    bool ok = false;
    const qint16 result = roundToInt16(value, &ok);
    if (!ok)
        raiseOverflow();
    return result;
}

double toDouble(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() >= 2 && t.at(0) == u'&') {
        const QChar kind = t.at(1).toUpper();
        const int radix = kind == u'H' ? 16 : kind == u'O' ? 8 : 0;
        if (radix == 0)
            raiseTypeMismatch();
        double value = 0.0;
        const int taken = readRadixInteger(t, 2, radix, &value);
        if (taken == 0 || 2 + taken != t.size())
            raiseTypeMismatch();
        return value;
    }
    if (t.isEmpty() || decimalNumberLength(t) != t.size())
        raiseTypeMismatch();
    return parseDecimal(t);
}

qint16 toInteger(const QString &text)
{
    return toInteger(toDouble(text));
}

QString format(double value, const QString &pattern, QChar decimalSeparator)
{
    const int point = pattern.indexOf(u'.');
    const int integerDigits = point < 0 ? pattern.count(u'0') : pattern.left(point).count(u'0');
    const int decimals = point < 0 ? 0 : pattern.mid(point + 1).count(u'0');

    if (!std::isfinite(value))
        return QLocale::c().toString(value);

    // Fifteen significant digits first, as the classic formatter does: it
    // sees 15000.05 (binary 15000.0499999...) as 15000.0500000000 and so
    // rounds it up to 15000.1.
    constexpr int significant = 15;
    const QByteArray scientific = QByteArray::number(std::fabs(value), 'e', significant - 1);
    const qsizetype e = scientific.indexOf('e');
    QByteArray digits = scientific.left(e);
    digits.remove(1, 1); // the point
    const int exponent = scientific.mid(e + 1).toInt();

    // digits * 10^shift is the value scaled by 10^decimals.
    const int shift = exponent - (significant - 1) + decimals;
    if (shift >= 0) {
        digits.append(QByteArray(shift, '0'));
    } else if (-shift > significant) {
        digits.clear();
    } else {
        const int keep = significant + shift;
        const bool roundUp = digits.at(keep) >= '5';
        digits.truncate(keep);
        if (roundUp) {
            int i = digits.size() - 1;
            while (i >= 0 && digits.at(i) == '9') {
                digits[i] = '0';
                --i;
            }
            if (i >= 0)
                digits[i] = digits.at(i) + 1;
            else
                digits.prepend('1');
        }
    }

    int firstNonZero = 0;
    while (firstNonZero < digits.size() && digits.at(firstNonZero) == '0')
        ++firstNonZero;
    digits.remove(0, firstNonZero);
    const bool isZero = digits.isEmpty();
    const int minimumDigits = integerDigits + decimals;
    if (digits.size() < minimumDigits)
        digits.prepend(QByteArray(minimumDigits - digits.size(), '0'));

    QString result = QString::fromLatin1(digits);
    if (point >= 0)
        result.insert(result.size() - decimals, decimalSeparator);
    // A value that rounds to zero prints without sign: never "-0.00".
    if (value < 0 && !isZero)
        result.prepend(u'-');
    return result;
}

QString format(double value, const QString &pattern)
{
    return format(value, pattern, platformDecimalSeparator());
}

QChar platformDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    if (point == QLatin1String(","))
        return u',';
    return u'.';
}

QString CONVERT_TO_POINT(QString invar)
{
    for (QChar &c : invar) {
        if (c == u',' || c == ArabicDecimalSeparator) {
            c = u'.';
        } else if (c.unicode() > 0x7F && c.isDigit()) {
            const int d = c.digitValue();
            if (d >= 0 && d <= 9)
                c = QChar(u'0' + d);
        }
    }
    return invar;
}

} // namespace num
