#pragma once

#include <QString>

// The arithmetic of one scan pass, in 32-bit floats as the scanner keeps it:
// the running frequency starts at start and grows by step, rounded to float
// after every addition, while it has not passed the end (inclusive; a
// negative step scans downward). Because of the float rounding a pass can
// visit a frequency twice or miss the end: 20000 to 20001 kHz by 10 Hz makes
// 103 steps, 10 to 11 kHz by 100 Hz stops at 10.90.
struct ScanRange
{
    float end = 0.0f;     // kHz
    float step = 0.0f;    // kHz
    float start = 0.0f;   // kHz

    // Reads the three fields in the scanner's order (end, step, start); the
    // step field is in Hz.
    static ScanRange fromFields(const QString &toText, const QString &stepHzText,
                                const QString &fromText);

    bool contains(float frequency) const
    {
        return step >= 0.0f ? frequency <= end : frequency >= end;
    }
    float next(float frequency) const { return float(frequency + step); }
};

// The dwell field (milliseconds) in seconds.
float dwellSeconds(const QString &dwellMsText);

// "10.90" for the running frequency: two decimals, always a full stop.
QString scanDisplayText(float frequency);
