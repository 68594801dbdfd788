#pragma once

#include "audio/noisefloor.h"
#include "tuning/signalprobe.h"

#include <functional>
#include <optional>

// The scan's signal stop by audio: the level at the end of the dwell
// against the noise floor of this scan (AudioNoiseFloor). Without a level
// (no input, or it is missing) nothing holds and nothing joins the floor.
namespace audio {

class AudioSignalProbe : public tuning::SignalProbe
{
public:
    using LevelSource = std::function<std::optional<double>()>;

    AudioSignalProbe(LevelSource level, double marginDb) : m_level(std::move(level)), m_rule(marginDb) {}

    void scanStarted() override { m_rule.reset(); }
    bool signalHere() override;
    bool signalStill() override;

private:
    LevelSource m_level;
    AudioNoiseFloor m_rule;
};

} // namespace audio
