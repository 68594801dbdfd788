#include "tuning/signalprobe.h"

#include "app/velmcode.h"

#include <QAbstractButton>
#include <QElapsedTimer>

namespace tuning {

ScanHoldControls ScanHoldControls::forPauseButton(const bool &scanning, QAbstractButton *suspend)
{
    return {[](double seconds) { WAIT_TIME(float(seconds)); },
            [&scanning] { return scanning; },
            [suspend] { return suspend->text() == QLatin1String("Continue"); },
            [suspend](bool held) { suspend->setText(held ? QStringLiteral("Continue") : QStringLiteral("Pause")); }};
}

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
        if (!scan.held() || resumeSeconds <= 0)
            continue;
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
