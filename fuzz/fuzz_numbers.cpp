// Fuzz target for the number rules: num::val, num::toInteger and
// num::format on any text, and on any double.
//
// Input: the bytes as UTF-8 text to read; its first eight bytes also as the
// bits of a double to format. Checked: nothing crashes or trips the
// sanitizers, the strict reading raises only its documented errors, and a
// formatted value reads back within the rounding of its pattern.

#include "app/numbers.h"
#include "app/vberror.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what, double value, const QString &text)
{
    std::fprintf(stderr, "fuzz_numbers: %s: %.17g [%s]\n", what, value, text.toUtf8().constData());
    std::abort();
}

struct Pattern
{
    const char *text;
    int decimals;
};
// The display patterns the windows use.
constexpr Pattern Patterns[] = {{"0", 0}, {"0.00", 2}, {"0.0", 1}, {"00000.0", 1}};

void checkFormat(double value)
{
    bool ok = false;
    num::roundToInt32(value, &ok);
    num::roundToInt16(value, &ok);
    for (const Pattern &pattern : Patterns) {
        const QString point = num::format(value, QString::fromLatin1(pattern.text), u'.');
        const QString comma = num::format(value, QString::fromLatin1(pattern.text), u',');
        if (num::CONVERT_TO_POINT(comma) != point)
            fail("the separator changed more than itself", value, comma);
        // Beyond 1e300 the fifteen-digit rounding can carry past the
        // largest double, which no reading can give back.
        if (!std::isfinite(value) || std::fabs(value) > 1e300)
            continue;
        const double back = num::val(point);
        // Fifteen significant digits, then half a unit of the last decimal.
        const double allowed = 0.5 * std::pow(10.0, -pattern.decimals) * (1 + 1e-9)
                               + std::fabs(value) * 1e-14;
        if (!(std::fabs(back - value) <= allowed))
            fail("formatted value reads back outside its rounding", value, point);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const double read = num::val(text);
    try {
        num::toInteger(text);
    } catch (const VbError &error) {
        if (error.number() != VbError::Overflow && error.number() != VbError::TypeMismatch)
            fail("strict reading raised an undocumented error", read, text);
    }
    try {
        num::toLong(read);
    } catch (const VbError &error) {
        if (error.number() != VbError::Overflow)
            fail("rounding raised another error than overflow", read, text);
    }
    checkFormat(read);

    if (size >= sizeof(double)) {
        double bits = 0;
        std::memcpy(&bits, data, sizeof bits);
        checkFormat(bits);
    }
    return 0;
}
