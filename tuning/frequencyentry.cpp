/*
 * Converts kHz display text and receiver hertz into the integer tuning value in 10 Hz steps and
 * back into text. It also repeats a send until the send returns 0 or 2 or its time window is
 * spent.
 */
#include "tuning/frequencyentry.h"

#include "app/numbers.h"

#include <QElapsedTimer>

namespace tuning {

int keyascii_filter(int keyAscii)
{
    if (keyAscii == KeyEnter)
        return 0;
    if (keyAscii == KeyComma)
        return KeyFullStop;
    return keyAscii;
}

std::optional<qint32> tuningValueForText(const QString &displayText)
{
    const double f = num::val(displayText);
    // Written as a negated range test so that a NaN, for which every comparison is false, is
    // refused too.
    if (!(f <= MaxKHz && f >= MinKHz))
        return std::nullopt;
    bool ok = false;
    const qint32 value = num::roundToInt32(f * 100.0, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString displayTextFor(qint32 tuningValue)
{
    return num::CONVERT_TO_POINT(num::format(tuningValue / 100.0, QStringLiteral("0.00")));
}

QString commandTextFor(qint32 tuningValue)
{
    return num::CONVERT_TO_POINT(num::format(double(tuningValue), QStringLiteral("0")));
}

qint64 followedTuningValue(qint64 hz)
{
    const qint64 quotient = hz / 10;
    const qint64 remainder = hz % 10;
    // Ties go to the even step: 25 Hz gives quotient 2 and remainder 5, so 2; 35 Hz gives quotient
    // 3 and rounds up to 4.
    if (remainder > 5 || (remainder == 5 && quotient % 2 != 0))
        return quotient + 1;
    // Division truncates toward zero, so -35 Hz arrives as quotient -3 and remainder -5 and
    // becomes -4.
    if (remainder < -5 || (remainder == -5 && quotient % 2 != 0))
        return quotient - 1;
    return quotient;
}

bool isTuningValue(qint64 value)
{
    return value >= MinTuningValue && value <= MaxTuningValue;
}

qint16 sendWithRetry(const std::function<qint16()> &send, double retryWindowSeconds)
{
    QElapsedTimer clock;
    clock.start();
    qint16 status = 3;   // not yet sent
    qint16 last = status;
    // The seed 3 guarantees at least one send; any result other than 0 or 2, such as 1, sends
    // again.
    while (status != 0) {
        status = send();
        last = status;
        if (status == 2)
            status = 0;
        // The elapsed time is compared in single precision, like the timer it
        // stands for; strictly more than the window ends the retries.
        const float elapsed = float(clock.nsecsElapsed() / 1e9);
        if (elapsed > float(retryWindowSeconds))
            status = 0;
    }
    return last;
}

} // namespace tuning
