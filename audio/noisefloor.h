#pragma once

#include <QString>

#include <deque>
#include <optional>

// The scan's signal stop by audio: a step holds when its audio level at the
// end of the dwell stands at least the margin above the noise floor of this
// scan, the median level of the last 20 steps that did not hold. Before 5
// steps have been measured there is no floor and nothing holds, so the stop
// follows the band's own noise instead of a fixed level.
namespace audio {

constexpr int NoiseFloorSteps = 20;
constexpr int StepsBeforeHolding = 5;
constexpr double DefaultMarginDb = 10;

// SCAN_AUDIO_MARGIN: a number of dB; no number or below 0: the default.
double marginFromText(const QString &text);

// The median of the levels (the mean of the two middle ones for an even
// count); nothing while fewer than StepsBeforeHolding are given.
std::optional<double> noiseFloor(const std::deque<double> &quietLevels);

// Whether a step's level holds the scan, given the levels of the steps
// that did not hold (the newest last).
bool audioSignalHolds(const std::deque<double> &quietLevels, double level, double marginDb);

// The rule over one scan: the levels of the steps that did not hold.
class AudioNoiseFloor
{
public:
    explicit AudioNoiseFloor(double marginDb = DefaultMarginDb) : m_margin(marginDb) {}

    // A step's level at the end of its dwell: whether the scan holds there.
    // A step that does not hold joins the floor.
    bool holdsAt(double level);
    // While held: whether the level still stands the margin above the floor.
    bool stillAbove(double level) const { return audioSignalHolds(m_quiet, level, m_margin); }
    std::optional<double> floor() const { return noiseFloor(m_quiet); }
    void reset() { m_quiet.clear(); }

private:
    double m_margin;
    std::deque<double> m_quiet;
};

} // namespace audio
