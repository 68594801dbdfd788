#pragma once

#include "tuning/signalstop.h"

#include <functional>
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
    // While held, how often signalStill() is asked.
    virtual double askEverySeconds() const { return 0.1; }
};

// The receiver's own level against the chosen S-meter level (SignalHold):
// read is asked for the level (nothing when the reading fails, which counts
// as below).
class ReceiverLevelProbe : public SignalProbe
{
public:
    using Reader = std::function<std::optional<int>()>;

    ReceiverLevelProbe(const SignalStopSettings &settings, Reader read, double askEvery)
        : m_hold(settings), m_read(std::move(read)), m_askEvery(askEvery) {}

    bool signalHere() override { return m_hold.stopsAt(m_read()); }
    bool signalStill() override { return m_hold.stopsAt(m_read()); }
    double askEverySeconds() const override { return m_askEvery; }

private:
    SignalHold m_hold;
    Reader m_read;
    double m_askEvery;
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
// asked every askEverySeconds(). onHold and onMoveOn run when the hold begins and
// ends. False when the scan was stopped meanwhile.
bool holdWhileSignal(SignalProbe &probe, double resumeSeconds, const ScanHoldControls &scan,
                     const std::function<void()> &onHold, const std::function<void()> &onMoveOn);

} // namespace tuning
