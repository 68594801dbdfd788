#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// Rules of the frequency display and the tuning value: which texts tune,
// how a tuning value is shown and sent, and the key mapping of the numeric
// fields. The tuning value counts 10 Hz steps (kHz x 100).
namespace tuning {

constexpr qint32 MinTuningValue = 1000;      // 10.00 kHz
constexpr qint32 MaxTuningValue = 3000000;   // 30000.00 kHz
constexpr qint32 InitialTuningValue = 1000000;
constexpr double MinKHz = 10.0;
constexpr double MaxKHz = 30000.0;

// Character codes of the key-press filter.
constexpr int KeyEnter = 13;
constexpr int KeyComma = 44;
constexpr int KeyFullStop = 46;
// Key codes of the key-down handler.
constexpr int KeyCodeEnter = 13;
constexpr int KeyCodeKeypadDecimal = 110;
constexpr int KeyCodeFullStop = 190;

// Enter is swallowed; a comma becomes a full stop; everything else passes.
int keyascii_filter(int keyAscii);

// The tuning value for a display text: its number in kHz when it lies in
// 10..30000 (both inclusive), times 100, rounded half to even. Nothing for a
// text outside the range or without a number.
std::optional<qint32> tuningValueForText(const QString &displayText);

// "15000.50" for 1500050: two decimals, always a full stop.
QString displayTextFor(qint32 tuningValue);
// "1500050": the frequency command text, plain digits.
QString commandTextFor(qint32 tuningValue);

// The tuning value (10 Hz units) of a frequency read from the receiver in
// hertz, rounded to the nearest step (a tie to the even step).
qint64 followedTuningValue(qint64 hz);
// Whether a value lies in the tuning range 1000..3000000.
bool isTuningValue(qint64 value);

// Sends a command and repeats it while the receiver answers wrongly (1),
// until more than retryWindowSeconds have passed since the first attempt
// (exactly at the limit it still retries). Stops at once on 0 or 2. Returns
// the last result. Time is measured on a monotonic clock.
qint16 sendWithRetry(const std::function<qint16()> &send, double retryWindowSeconds = 5.0);

} // namespace tuning
