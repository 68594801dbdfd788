/*
 * Asks the noise-floor rule about the current level, both when the scan arrives and while it
 * holds; no level means no signal.
 */
#include "audio/audiosignalprobe.h"

namespace audio {

bool AudioSignalProbe::signalHere()
{
    const std::optional<double> level = m_level();
    return level && m_rule.holdsAt(*level);
}

bool AudioSignalProbe::signalStill()
{
    const std::optional<double> level = m_level();
    return level && m_rule.stillAbove(*level);
}

} // namespace audio
