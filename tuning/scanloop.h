#pragma once

#include "tuning/scanrange.h"
#include "tuning/signalprobe.h"
#include "tuning/signalstop.h"
#include "tuning/stationscanlist.h"

#include <QObject>
#include <functional>
#include <optional>

// The scanner: a pass over a frequency range or a list of stations, one
// step per dwell, paused, held by a signal or stopped by whoever asks (the
// window's buttons, the browser page). The loop runs on the program's
// thread and sleeps in the event loop between steps, so the window and the
// network stay served; only one scan runs at a time.
//
// What the loop does to the program it asks through its hooks: the owner
// tunes a step, locks and frees its controls, reads the receiver's level.
class ScanLoop : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // Tunes the running frequency (kHz) the way the scanner always has.
        std::function<void(float kHz)> tuneTo;
        // The dwell in seconds and whether another pass follows, read anew
        // for each step and each pass.
        std::function<float()> dwellSeconds;
        std::function<bool()> loops;
        // The signal stop, read at the end of each dwell: nothing when the
        // stop is off or the receiver reports no level.
        std::function<std::optional<tuning::SignalStopSettings>()> signalStop;
        // Reads the receiver's level now (and shows it).
        std::function<std::optional<int>()> readLevel;
        // How often a held scan reads the level, in seconds.
        std::function<double()> pollSeconds;
        // The signal stop by audio: when it gives a probe (the receiver
        // reports no level, or the audio was chosen), the probe decides
        // instead of the level; signalHeld and signalLeft run when a hold on
        // a signal begins and ends. Each may be left empty.
        std::function<tuning::SignalProbe *()> audioProbe;
        std::function<void()> signalHeld;
        std::function<void()> signalLeft;
        // A scan begins (the loop runs already), is about to end (it still
        // runs) and has ended.
        std::function<void()> begun;
        std::function<void()> ending;
        std::function<void()> ended;
    };
    // Reads the range anew for each pass (the fields may change meanwhile).
    using RangeSource = std::function<ScanRange()>;
    // For a station scan: the display text of a station's frequency (nothing:
    // passed over), and the recall of the station the probe found last.
    using Recall = std::function<void()>;

    explicit ScanLoop(Hooks hooks, QObject *parent = nullptr);

    // Runs a range scan until it is stopped or its last pass has ended.
    // Returns at once when a scan runs already.
    void runRange(const RangeSource &range);
    // Runs a station scan; returns the number of the station in hand when
    // it ended (nothing when no station was recalled).
    std::optional<qint64> runStations(StationScanList list, const StationScanList::Probe &probe,
                                      const Recall &recall);

    // The loop is on the stack (a re-entry guard for the owner).
    bool isRunning() const { return m_running; }
    bool isPaused() const { return m_paused; }
    // Paused by the signal stop rather than by "Pause".
    bool isHeldBySignal() const { return m_heldBySignal; }
    // The frequency of the running range step (kHz; 0 in a station scan).
    float where() const { return m_where; }

    // Ends the running scan after its current step.
    void stop() { m_stopping = true; }
    // "Pause" / "Continue"; a pause outside a scan is kept for the next.
    void togglePause() { setPaused(!m_paused); }
    void setPaused(bool paused);

signals:
    // The pause changed (by a button, the signal stop or the end of a scan).
    void pausedChanged(bool paused);
    // Anything of the scan's state changed: running, paused, held, a step.
    void changed();

private:
    void begin();
    void end();
    bool holdStep();
    bool signalStopHolds();
    bool waitBetweenPasses(bool visited);

    Hooks m_hooks;
    bool m_running = false;
    bool m_stopping = false;
    bool m_paused = false;
    bool m_heldBySignal = false;
    float m_where = 0.0f;
};
