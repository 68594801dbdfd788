/*
 * Decides the audio hold: a level is compared with the median of the stored levels that did not
 * hold, and holdsAt stores a level only after it fails to hold, so a held signal never lifts its
 * own floor.
 */
#include "audio/noisefloor.h"

#include <algorithm>
#include <vector>

namespace audio {

double marginFromText(const QString &text)
{
    bool ok = false;
    const double margin = text.trimmed().toDouble(&ok);
    return ok && margin >= 0 ? margin : DefaultMarginDb;
}

std::optional<double> noiseFloor(const std::deque<double> &quietLevels)
{
    if (int(quietLevels.size()) < StepsBeforeHolding)
        return std::nullopt;
    // However long the deque, only its newest NoiseFloorSteps levels go into the median.
    const auto first = quietLevels.size() > std::size_t(NoiseFloorSteps)
                           ? quietLevels.end() - NoiseFloorSteps
                           : quietLevels.begin();
    std::vector<double> sorted(first, quietLevels.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    // Example: sorted levels -60, -58, -55, -50 give n = 4 and a floor of (-58 + -55) / 2 = -56.5.
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

bool audioSignalHolds(const std::deque<double> &quietLevels, double level, double marginDb)
{
    const std::optional<double> floor = noiseFloor(quietLevels);
    // With that floor and a 10 dB margin, -46.5 holds and -46.6 does not.
    return floor && level - *floor >= marginDb;
}

bool AudioNoiseFloor::holdsAt(double level)
{
    if (audioSignalHolds(m_quiet, level, m_margin))
        return true;
    m_quiet.push_back(level);
    while (m_quiet.size() > std::size_t(NoiseFloorSteps))
        m_quiet.pop_front();
    return false;
}

} // namespace audio
