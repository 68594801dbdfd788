#pragma once

#include "netcontrol/rigctlprotocol.h"

// What the network may see and do of the program, on the program's (GUI)
// thread: its state for the clients to read, and tuning through the
// program's one tuning path.
class RigctlHost
{
public:
    // The outcome of the frequency command, numbered as the link reports it.
    enum TuneResult : int { Acknowledged = 0, ReceiverError = 1, NoAnswer = 2, UnknownMode = 3 };

    virtual ~RigctlHost() = default;
    // Tunes to hz, a multiple of 10 inside the receive range, the way a
    // frequency typed by the operator tunes; returns a TuneResult.
    virtual int setFrequencyHz(qint64 hz) = 0;
    virtual rigctl::ReceiverState receiverState() const = 0;
    // Sets the receiver's mode by its Hamlib name; a TuneResult. Only asked
    // when the state says the mode can be set.
    virtual int setModeName(const QByteArray &mode)
    {
        Q_UNUSED(mode);
        return UnknownMode;
    }
};
