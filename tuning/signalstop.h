#pragma once

#include <QString>
#include <optional>

// The scan's signal stop: at the end of each step's dwell the receiver's
// level is read; at or above the chosen level the scan holds there as
// "Pause" holds it, and goes on by itself once the level has stayed below
// for the resume time (0: it stays until "Continue"). A reading that
// fails counts as below the level.
namespace tuning {

struct SignalStopSettings
{
    bool enabled = false;
    int levelDbOverS9 = 0;     // S9
    double resumeSeconds = 3;  // 0: never by itself

    // From the VELM.INI texts SCAN_SIGNAL_STOP, SCAN_SIGNAL_LEVEL ("S7",
    // "S9+20"; other text: S9) and SCAN_SIGNAL_RESUME (seconds; no number
    // or below 0: 3).
    static SignalStopSettings fromTexts(const QString &stop, const QString &level, const QString &resume);
};

class SignalHold
{
public:
    explicit SignalHold(const SignalStopSettings &settings) : m_settings(settings) {}

    // Whether a level read at the end of a dwell stops the scan.
    bool stopsAt(std::optional<int> dbOverS9) const;
    // While held: a level read at time now (seconds on a monotonic clock).
    // True once the level has stayed below since at least resumeSeconds.
    bool resumesAfter(std::optional<int> dbOverS9, double now);
    bool resumesByItself() const { return m_settings.resumeSeconds > 0; }

private:
    SignalStopSettings m_settings;
    std::optional<double> m_quietSince;
};

} // namespace tuning
