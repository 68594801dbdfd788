// Fuzz target for the network control port's protocol: any bytes from a
// client through RigctlSession (cut into pieces of varying size, as TCP may
// deliver them) and through rigctl::frequencyArgument.
//
// Input: the first byte sets the piece size (1..64) and whether a scan
// runs (bit 7); the rest is what the client sends. Checked: nothing crashes
// or trips the sanitizers; the session holds at most one line's worth of
// bytes; every reply is a whole, non-empty one; nothing is answered after
// the session closed; the program is only ever tuned to a multiple of 10 Hz
// inside the receive range, and never to the frequency it is on line at; a
// frequency argument, when accepted, is one too.

#include "netcontrol/rigctlprotocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, qint64 value = 0)
{
    std::fprintf(stderr, "fuzz_rigctl: %s (%lld)\n", what, static_cast<long long>(value));
    std::abort();
}

bool tunable(qint64 hz)
{
    return hz % rigctl::TuningStepHz == 0 && hz >= rigctl::MinFrequencyHz
           && hz <= rigctl::MaxFrequencyHz;
}

// The program's side as the protocol sees it: tunes and remembers, and
// answers with every outcome of the link in turn.
class Receiver
{
public:
    explicit Receiver(bool scanning) { m_state.scanning = scanning; }
    rigctl::ReceiverState state() const { return m_state; }
    rigctl::TuneResult tune(qint64 hz)
    {
        if (!tunable(hz))
            fail("tuned outside the receive range or off the 10 Hz step", hz);
        if (m_state.scanning)
            fail("tuned while a scan owns the frequency", hz);
        if (m_state.onLine && hz == m_state.frequencyHz)
            fail("sent the frequency the receiver is on already", hz);
        m_state.frequencyHz = hz;
        const auto result = rigctl::TuneResult(++m_commands % 3);
        m_state.onLine = result == rigctl::TuneResult::Acknowledged;
        return result;
    }

private:
    rigctl::ReceiverState m_state{15000000, false, false, false};
    int m_commands = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = (data[0] & 0x3F) + 1;
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    if (const auto hz = rigctl::frequencyArgument(input); hz && !tunable(*hz))
        fail("frequency argument outside the range or off the step", *hz);

    Receiver receiver((data[0] & 0x80) != 0);
    RigctlSession session([&receiver] { return receiver.state(); });
    const RigctlSession::Tuner tune = [&receiver](qint64 hz) { return receiver.tune(hz); };
    for (qsizetype pos = 0; pos < input.size(); pos += piece) {
        const bool closedBefore = session.isClosed();
        const QList<QByteArray> replies = session.feed(input.sliced(pos, qMin(piece, input.size() - pos)), tune);
        if (closedBefore && !replies.isEmpty())
            fail("answered after the session closed");
        for (const QByteArray &reply : replies) {
            if (reply.isEmpty())
                fail("empty reply");
        }
        if (session.bufferedBytes() > rigctl::MaxLineLength)
            fail("holds more than a line", session.bufferedBytes());
    }
    return 0;
}
