/*
 * Runs one signal hold. If the probe hears a signal, it marks the scan held and waits in steps
 * until "Continue", the resume timer or a stop ends the hold.
 */
#include "tuning/signalprobe.h"

#include <QElapsedTimer>

namespace tuning {

bool holdWhileSignal(SignalProbe &probe, double resumeSeconds, const ScanHoldControls &scan,
                     const std::function<void()> &onHold, const std::function<void()> &onMoveOn)
{
    if (!probe.signalHere())
        return true;
    scan.setHeld(true);
    if (onHold)
        onHold();
    QElapsedTimer quiet;
    while (scan.held()) {
        scan.wait(probe.askEverySeconds());
        if (!scan.scanning()) {
            scan.setHeld(false);
            if (onMoveOn)
                onMoveOn();
            return false;
        }
        // With resumeSeconds at 0 or below, the probe is not asked again, so only "Continue" or a
        // stop ends the hold.
        if (!scan.held() || resumeSeconds <= 0)
            continue;
        // Any answer with a signal clears the quiet timer, so resumeSeconds counts from the latest
        // quiet start.
        if (probe.signalStill())
            quiet.invalidate();
        else if (!quiet.isValid())
            quiet.start();
        else if (double(quiet.nsecsElapsed()) / 1e9 >= resumeSeconds)
            scan.setHeld(false);
    }
    if (onMoveOn)
        onMoveOn();
    return true;
}

} // namespace tuning
