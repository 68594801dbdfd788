#include "tuning/scanloop.h"

#include "app/velmcode.h"

#include <QCoreApplication>

ScanLoop::ScanLoop(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks)) {}

void ScanLoop::setPaused(bool paused)
{
    if (!paused)
        m_heldBySignal = false;
    if (paused == m_paused)
        return;
    m_paused = paused;
    emit pausedChanged(paused);
    emit changed();
}

void ScanLoop::runRange(const RangeSource &rangeSource)
{
    if (m_running)
        return;
    begin();
    for (;;) {
        m_stopping = false;
        const ScanRange range = rangeSource();
        bool visited = false;
        for (float f = range.start; range.contains(f); f = range.next(f)) {
            visited = true;
            m_where = f;
            m_hooks.tuneTo(f);
            emit changed();
            if (!holdStep())
                break;
        }
        if (!waitBetweenPasses(visited))
            break;
    }
    end();
}

std::optional<qint64> ScanLoop::runStations(StationScanList list, const StationScanList::Probe &probe,
                                            const Recall &recall)
{
    if (m_running || list.isEmpty())
        return std::nullopt;
    std::optional<qint64> inHand;
    begin();
    for (;;) {
        m_stopping = false;
        bool visited = false;
        while (const std::optional<qint64> number = list.next(probe)) {
            visited = true;
            inHand = number;
            recall();
            emit changed();
            if (!holdStep())
                break;
        }
        if (!waitBetweenPasses(visited))
            break;
        list.restart();
    }
    end();
    return inHand;
}

void ScanLoop::begin()
{
    m_running = true;
    m_where = 0.0f;
    m_hooks.begun();
    emit changed();
}

void ScanLoop::end()
{
    m_hooks.ending();
    m_running = false;
    m_where = 0.0f;
    m_hooks.ended();
    emit changed();
}

// After a step has been sent: the dwell, then the pause. False when the
// scan was stopped.
bool ScanLoop::holdStep()
{
    if (m_stopping)
        return false;
    WAIT_TIME(m_hooks.dwellSeconds());
    if (m_stopping)
        return false;
    if (!signalStopHolds())
        return false;
    while (m_paused) {
        // Paused: sleep in the event loop until a button or the window asks
        // for something.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_stopping) {
            setPaused(false);
            return false;
        }
    }
    QCoreApplication::processEvents();
    return true;
}

// At the end of a step's dwell, with the signal stop on: the probe (the
// receiver's level, or the audio's) is asked whether there is a signal; a
// signal holds the scan as "Pause" does. It goes on by itself once the
// signal has been gone for the resume time, or with "Continue"; with a
// resume time of 0 only "Continue" ends the hold. False when the scan was
// stopped meanwhile.
bool ScanLoop::signalStopHolds()
{
    const std::optional<tuning::SignalStopSettings> settings = m_hooks.signalStop();
    if (!settings)
        return true;
    tuning::SignalProbe *audio = m_hooks.audioProbe ? m_hooks.audioProbe() : nullptr;
    tuning::ReceiverLevelProbe receiverLevel(*settings, m_hooks.readLevel, qMax(0.1, m_hooks.pollSeconds()));
    const tuning::ScanHoldControls scan{
        [](double seconds) { WAIT_TIME(float(seconds)); },
        [this] { return !m_stopping; },
        [this] { return m_paused; },
        [this](bool held) {
            // Held by the signal before the pause is told, so that whoever
            // hears of the pause also hears why.
            m_heldBySignal = held;
            setPaused(held);
        }};
    return tuning::holdWhileSignal(audio ? *audio : static_cast<tuning::SignalProbe &>(receiverLevel),
                                   settings->resumeSeconds, scan, m_hooks.signalHeld, m_hooks.signalLeft);
}

// At the end of a pass: whether another one follows (not stopped, Loop
// ticked).
bool ScanLoop::waitBetweenPasses(bool visited)
{
    if (m_stopping || !m_hooks.loops())
        return false;
    // A looping pass that visits nothing would otherwise follow itself
    // without pause; wait a dwell (at least a tenth of a second) in the
    // event loop so the window stays responsive and Stop can end it.
    if (!visited)
        WAIT_TIME(qMax(0.1f, m_hooks.dwellSeconds()));
    return !m_stopping;
}
