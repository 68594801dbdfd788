#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <optional>

// Hamlib's rigctl network protocol ("NET rigctl", rig model 2), as far as a
// receive-only set whose mode the program does not control can honour it.
// Only the frequency is ever changed from the network.
namespace rigctl {

// Hamlib's error numbers; a reply carries them negated ("RPRT -11").
enum Error : int {
    Ok = 0,
    InvalidParameter = 1,   // RIG_EINVAL: not a frequency, out of range, unknown VFO, line too long
    Timeout = 5,            // RIG_ETIMEOUT: the receiver did not answer (OFF LINE)
    ProtocolError = 8,      // RIG_EPROTO: the receiver answered, but not with the acknowledgement
    Rejected = 9,           // RIG_ERJCTED: a scan owns the frequency
    NotAvailable = 11,      // RIG_ENAVAIL: a command this receiver does not offer, or an unknown one
};

// A longer line is answered with one InvalidParameter and skipped up to its end.
constexpr int MaxLineLength = 1024;
constexpr qint64 MinFrequencyHz = 10000;
constexpr qint64 MaxFrequencyHz = 30000000;
constexpr qint64 TuningStepHz = 10;

// The mode and passband reported by get_mode. The receiver's mode is set on
// the receiver itself; USB is what the digital-mode programs expect to read.
constexpr char ReportedMode[] = "USB";
constexpr int ReportedPassbandHz = 2400;

// The hertz of a set_freq argument, rounded to the receiver's 10 Hz step (a
// tie goes to the even step). Nothing for text that is not a plain decimal
// number (digits, an optional fraction and exponent), or for a frequency
// below 10 kHz or above 30 MHz before rounding.
std::optional<qint64> frequencyArgument(QByteArrayView text);

// The answer to \dump_state: the protocol 0 block that NET rigctl clients
// read at open (receive range 10 kHz to 30 MHz, no transmit range, a 10 Hz
// tuning step, no filters, levels, functions or parameters).
QByteArray stateDump();

} // namespace rigctl

// What the network may see and do of the program: read the tuned frequency,
// see whether a scan runs, and tune through the program's one tuning path.
class RigctlHost
{
public:
    // The outcome of the frequency command, numbered as the link reports it.
    enum TuneResult : int { Acknowledged = 0, ReceiverError = 1, NoAnswer = 2 };

    virtual ~RigctlHost() = default;
    // Tunes to hz, a multiple of 10 inside the receive range, the way a
    // frequency typed by the operator tunes; returns a TuneResult.
    virtual int setFrequencyHz(qint64 hz) = 0;
    virtual qint64 frequencyHz() const = 0;
    virtual bool isScanning() const = 0;
};

// One client's conversation, without sockets: bytes in, replies out.
// Lines end at '\n' or '\r'; empty lines are skipped. A line holds one or
// more commands separated by blanks, each a short letter ("F 14230000",
// "f") or a long name ("\set_freq 14230000"), optionally prefixed with '+'
// (extended reply, records end in '\n') or ';', '|', ',' (extended reply,
// records separated by that character). A known command takes its
// arguments from the same line; an unknown one is answered NotAvailable and
// ends its line, since where its arguments end cannot be known. "q" is
// answered "RPRT 0" and closes the session: nothing is run after it.
// At most MaxLineLength bytes of a line are held; a longer line is answered
// InvalidParameter once and dropped up to its end, so memory stays bounded
// whatever a client sends. Each command gets exactly one reply, a whole
// one, to go out in one write.
class RigctlSession
{
public:
    explicit RigctlSession(RigctlHost &host);

    // Takes received bytes; complete lines wait for run().
    void receive(QByteArrayView bytes);
    // Complete input is waiting to run.
    bool hasLine() const { return !m_lines.isEmpty(); }
    // Runs the waiting commands in order, at most one of them (none unless
    // mayTune) a frequency command that goes to the host: the run stops
    // before the next one, which waits for the next call. Everything else
    // is cheap and runs. Returns the replies in order.
    QList<QByteArray> run(bool mayTune = true);
    // Whether the last run() sent a frequency command to the host.
    bool tuned() const { return m_tuned; }
    // receive() and then run() until no complete line is left: for tests
    // and fuzzing.
    QList<QByteArray> feed(QByteArrayView bytes);

    bool isClosed() const { return m_closed; }
    // Bytes held for lines not yet run.
    qsizetype bufferedBytes() const;

private:
    struct Line
    {
        QByteArray text;
        bool overlong = false;
        qsizetype position = 0;   // where the commands not yet run begin
    };

    RigctlHost &m_host;
    QList<Line> m_lines;
    QByteArray m_partial;
    bool m_discarding = false;
    bool m_closed = false;
    bool m_tuned = false;
};
