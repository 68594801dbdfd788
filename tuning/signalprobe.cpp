#include "tuning/signalprobe.h"

#include <QElapsedTimer>

namespace tuning {

namespace {

constexpr double AskEvery = 0.1;

} // namespace

bool holdWhileSignal(SignalProbe &probe, double resumeSeconds, const ScanHoldControls &scan,
                     const std::function<void()> &onHold, const std::function<void()> &onMoveOn)
{
    if (!probe.signalHere())
        return true;
    scan.setHeld(true);
    onHold();
    QElapsedTimer quiet;
    while (scan.held()) {
        scan.wait(AskEvery);
        if (!scan.scanning()) {
            scan.setHeld(false);
            onMoveOn();
            return false;
        }
        if (!scan.held() || resumeSeconds <= 0)
            continue;
        if (probe.signalStill())
            quiet.invalidate();
        else if (!quiet.isValid())
            quiet.start();
        else if (double(quiet.nsecsElapsed()) / 1e9 >= resumeSeconds)
            scan.setHeld(false);
    }
    onMoveOn();
    return true;
}

} // namespace tuning
