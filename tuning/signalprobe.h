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

#include <functional>

namespace tuning {

// What a hold on a signal needs of the scanner: its wait (which processes
// window events), whether the scan still runs, and the hold itself, which
// is the pause button's state ("Continue" while held).
struct ScanHoldControls
{
    std::function<void(double seconds)> wait;
    std::function<bool()> scanning;
    std::function<bool()> held;
    std::function<void(bool held)> setHeld;
};

// At the end of a step's dwell: asks the probe; where there is a signal the
// scan holds as "Pause" holds it, and goes on by itself once the signal has
// been gone for resumeSeconds (0: only "Continue" ends the hold), the probe
// asked ten times a second. onHold and onMoveOn run when the hold begins and
// ends. False when the scan was stopped meanwhile.
bool holdWhileSignal(SignalProbe &probe, double resumeSeconds, const ScanHoldControls &scan,
                     const std::function<void()> &onHold, const std::function<void()> &onMoveOn);

} // namespace tuning
