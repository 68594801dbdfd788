#pragma once

#include <optional>

// What the scanner asks at the end of a step's dwell: is there a signal
// here? Two answers exist: the receiver's own level (ReceiverLevelProbe)
// and the audio level against the scan's noise floor (audio/). The scanner
// holds where the answer is yes and, while it holds, asks signalStill()
// until the signal has gone for the resume time.
namespace tuning {

class SignalProbe
{
public:
    virtual ~SignalProbe() = default;

    // A scan begins: whatever an earlier scan learnt is forgotten.
    virtual void scanStarted() {}
    // At the end of a step's dwell: whether the scan holds here.
    virtual bool signalHere() = 0;
    // While held: whether the signal is still there.
    virtual bool signalStill() = 0;
};

} // namespace tuning
