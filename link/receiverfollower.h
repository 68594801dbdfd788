#pragma once

#include <QObject>
#include <functional>
#include <optional>

class ReceiverChoice;

// Following a receiver that reports: its own knob, or another program,
// moves its frequency; the reading becomes the program's tuning value as a
// typed one would, except that nothing is sent back. Readings and poll
// results are dropped while a scan or a frequency command owns the
// frequency. The follower also keeps the link state the program shows
// (ReceiverLink::State of the last command or poll).
class ReceiverFollower : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // A scan or a frequency command owns the frequency.
        std::function<bool()> busy;
        // The tuning value (10 Hz) held now.
        std::function<qint64()> tuningValue;
        // The tuning value for a reading in Hz, and whether it is one the
        // program tunes.
        std::function<qint64(qint64 hz)> valueFor;
        std::function<bool(qint64 value)> inRange;
        // Takes value as the tuning value (display, knob, preselector).
        std::function<void(qint64 value)> assign;
        // Shows a value outside the tuning range without taking it.
        std::function<void(qint64 value)> showOnly;
        // The level read with a frequency (nothing: none or lost).
        std::function<void(std::optional<int> dbOverS9)> showLevel;
        // A poll's link state (status panel and port panel).
        std::function<void(qint16 state)> showLinkState;
        // Anything a client of the program may see has changed.
        std::function<void()> changed;
    };

    ReceiverFollower(ReceiverChoice &receivers, Hooks hooks, QObject *parent = nullptr);

    // Lets the receiver report again once nothing owns the frequency.
    void allow();
    // Takes a reading in Hz (a reading outside 10.00 to 30000.00 kHz is
    // shown and not taken).
    void take(qint64 hz);
    // A followed frequency is being taken: the tuning must not send it.
    bool isTaking() const { return m_taking; }

    qint16 linkState() const { return m_linkState; }
    void setLinkState(qint16 state) { m_linkState = state; }

signals:
    // After a reading was shown (and taken when it lies in the tuning range).
    void followed(qint64 hz);

private:
    void onFollowed(qint64 hz, std::optional<int> dbOverS9);
    void onPollState(qint16 state);

    ReceiverChoice &m_receivers;
    Hooks m_hooks;
    bool m_taking = false;
    qint16 m_linkState;
};
