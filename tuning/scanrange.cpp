/*
 * Reads the scanner's text fields into a ScanRange and a dwell in seconds, and formats the running
 * frequency, all through the num helpers.
 */
#include "tuning/scanrange.h"

#include "app/numbers.h"

ScanRange ScanRange::fromFields(const QString &toText, const QString &stepHzText,
                                const QString &fromText)
{
    ScanRange range;
    range.end = float(num::val(toText));
    // The step field is in Hz, so "100" becomes 0.1 kHz.
    range.step = float(num::val(stepHzText) / 1000.0);
    range.start = float(num::val(fromText));
    return range;
}

float dwellSeconds(const QString &dwellMsText)
{
    return float(num::val(dwellMsText) / 1000.0);
}

QString scanDisplayText(float frequency)
{
    return num::CONVERT_TO_POINT(num::format(double(frequency), QStringLiteral("0.00")));
}
