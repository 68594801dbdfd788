#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <functional>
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
    Busy = 14,              // RIG_BUSBUSY: another frequency command is waiting for the receiver
};

// A longer line is answered with one InvalidParameter and skipped up to its end.
constexpr int MaxLineLength = 1024;
constexpr qint64 MinFrequencyHz = 10000;
constexpr qint64 MaxFrequencyHz = 30000000;
constexpr qint64 TuningStepHz = 10;

// The mode and passband reported by get_mode. The receiver's mode and
// filter are set on the receiver itself; USB is what the digital-mode
// programs expect to read, and 0 is Hamlib's "the mode's normal passband".
// (A passband in hertz also crashes the serial bridge of Debian's Hamlib
// 4.5, which looks it up as a table index when it answers "IF;".)
constexpr char ReportedMode[] = "USB";
constexpr int ReportedPassbandHz = 0;

// What a session knows of the program when it runs a command.
struct ReceiverState
{
    qint64 frequencyHz = 0;   // the frequency tuned last (or being tuned)
    bool scanning = false;    // a scan owns the frequency
    bool tuning = false;      // a frequency command is waiting for the receiver
    bool onLine = false;      // the receiver acknowledged frequencyHz and the port is still held
    // A receiver that reports: its mode as last read or set (empty: the
    // fixed ReportedMode), and its signal level in dB over S9 (none: the
    // level is not available).
    QByteArray mode;
    std::optional<int> strength;
    bool modeSettable = false;   // set_mode goes to the receiver
};

// How a frequency command handed to the program ended.
enum class TuneResult {
    Acknowledged,    // ON LINE
    ReceiverError,   // ON LINE - ERROR
    NoAnswer,        // OFF LINE
    Refused,         // a scan began before the command could run
    Invalid,         // a mode the receiver does not know
};

// The hertz of a set_freq argument, rounded to the receiver's 10 Hz step (a
// tie goes to the even step). Nothing for text that is not a plain decimal
// number (digits, an optional fraction and exponent), or for a frequency
// below 10 kHz or above 30 MHz before rounding.
std::optional<qint64> frequencyArgument(QByteArrayView text);

// The answer to \dump_state: the protocol 1 block that NET rigctl clients
// read at open (receive range 10 kHz to 30 MHz, no transmit range, a 10 Hz
// tuning step, no filters, levels, functions or parameters), followed by the
// capabilities of a receive-only set with one VFO that can be read but not
// switched. Clients that read protocol 0 take this as "VFO switching
// supported" and send V commands for VFOs that do not exist.
// With strength, the levels the receiver can read include STRENGTH.
QByteArray stateDump(bool strength = false);

} // namespace rigctl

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
    using StateSource = std::function<rigctl::ReceiverState()>;
    using Tuner = std::function<rigctl::TuneResult(qint64 hz)>;

    // state is asked once for every command that needs it.
    explicit RigctlSession(StateSource state);

    // Takes received bytes; complete lines wait for run().
    void receive(QByteArrayView bytes);
    // Complete input is waiting to run.
    bool hasLine() const { return !m_lines.isEmpty(); }
    // Runs the waiting commands in order and returns their replies. A
    // frequency command is answered at once when it is refused (not a
    // frequency, a scan runs: Rejected, another frequency command waits for
    // the receiver: Busy) or when the receiver is on line at that very
    // frequency already; otherwise it has to go to the receiver: the run
    // stops there and pendingTune() names its frequency until finishTune().
    QList<QByteArray> run();
    std::optional<qint64> pendingTune() const
    {
        return m_pending && m_pending->mode.isEmpty() ? std::optional<qint64>(m_pending->hz) : std::nullopt;
    }
    // The same for a set_mode that has to go to the receiver: its mode
    // name; finishTune() answers it.
    std::optional<QByteArray> pendingMode() const
    {
        return m_pending && !m_pending->mode.isEmpty() ? std::optional<QByteArray>(m_pending->mode) : std::nullopt;
    }
    bool isWaiting() const { return m_pending.has_value(); }
    // The outcome of the pending frequency command; returns its reply. The
    // commands after it wait for the next run().
    QByteArray finishTune(rigctl::TuneResult result);
    // receive() and then run() until no complete line is left, each pending
    // frequency command through tune (none: acknowledged at once): for
    // tests and fuzzing.
    QList<QByteArray> feed(QByteArrayView bytes, const Tuner &tune = {});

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
    struct Pending
    {
        qint64 hz = 0;
        QByteArray mode;   // set_mode instead of set_freq
        QList<QByteArray> arguments;
        char separator = 0;
    };

    StateSource m_state;
    QList<Line> m_lines;
    QByteArray m_partial;
    std::optional<Pending> m_pending;
    bool m_discarding = false;
    bool m_closed = false;
};
