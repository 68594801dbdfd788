#include "netcontrol/rigctlprotocol.h"

#include <cmath>
#include <cstring>

namespace rigctl {
namespace {

using StateSource = RigctlSession::StateSource;

enum class Action {
    SetFrequency,
    GetFrequency,
    SetVfo,
    GetVfo,
    GetMode,
    GetSplitVfo,
    GetPtt,
    GetPowerStatus,
    CheckVfo,
    GetLevel,
    SetMode,
    DumpState,
    Quit,
    NotOffered,
};

struct Command
{
    char shortName;          // 0: reachable by its long name only
    const char *longName;
    int arguments;
    Action action;
};

// The commands a client may send. Those the receiver does not offer are
// listed too, with their argument counts, so that their arguments are taken
// off the line and the commands after them on the same line still run.
constexpr Command Commands[] = {
    {'F', "set_freq", 1, Action::SetFrequency},
    {'f', "get_freq", 0, Action::GetFrequency},
    {'V', "set_vfo", 1, Action::SetVfo},
    {'v', "get_vfo", 0, Action::GetVfo},
    {'M', "set_mode", 2, Action::SetMode},
    {'m', "get_mode", 0, Action::GetMode},
    {'S', "set_split_vfo", 2, Action::NotOffered},
    {'s', "get_split_vfo", 0, Action::GetSplitVfo},
    {'T', "set_ptt", 1, Action::NotOffered},
    {'t', "get_ptt", 0, Action::GetPtt},
    {0, "get_powerstat", 0, Action::GetPowerStatus},
    {0, "set_powerstat", 1, Action::NotOffered},
    {0, "chk_vfo", 0, Action::CheckVfo},
    {0, "dump_state", 0, Action::DumpState},
    {0, "dump_caps", 0, Action::NotOffered},
    {'q', "quit", 0, Action::Quit},
    {'Q', "quit", 0, Action::Quit},
    {'J', "set_rit", 1, Action::NotOffered},
    {'j', "get_rit", 0, Action::NotOffered},
    {'Z', "set_xit", 1, Action::NotOffered},
    {'z', "get_xit", 0, Action::NotOffered},
    {'I', "set_split_freq", 1, Action::NotOffered},
    {'i', "get_split_freq", 0, Action::NotOffered},
    {'X', "set_split_mode", 2, Action::NotOffered},
    {'x', "get_split_mode", 0, Action::NotOffered},
    {'Y', "set_ant", 2, Action::NotOffered},
    {'y', "get_ant", 1, Action::NotOffered},
    {'R', "set_rptr_shift", 1, Action::NotOffered},
    {'r', "get_rptr_shift", 0, Action::NotOffered},
    {'O', "set_rptr_offs", 1, Action::NotOffered},
    {'o', "get_rptr_offs", 0, Action::NotOffered},
    {'C', "set_ctcss_tone", 1, Action::NotOffered},
    {'c', "get_ctcss_tone", 0, Action::NotOffered},
    {'D', "set_dcs_code", 1, Action::NotOffered},
    {'d', "get_dcs_code", 0, Action::NotOffered},
    {'N', "set_ts", 1, Action::NotOffered},
    {'n', "get_ts", 0, Action::NotOffered},
    {'U', "set_func", 2, Action::NotOffered},
    {'u', "get_func", 1, Action::NotOffered},
    {'L', "set_level", 2, Action::NotOffered},
    {'l', "get_level", 1, Action::GetLevel},
    {'P', "set_parm", 2, Action::NotOffered},
    {'p', "get_parm", 1, Action::NotOffered},
    {'B', "set_bank", 1, Action::NotOffered},
    {'E', "set_mem", 1, Action::NotOffered},
    {'e', "get_mem", 0, Action::NotOffered},
    {'G', "vfo_op", 1, Action::NotOffered},
    {'g', "scan", 2, Action::NotOffered},
    {'H', "set_channel", 1, Action::NotOffered},
    {'h', "get_channel", 1, Action::NotOffered},
    {'A', "set_trn", 1, Action::NotOffered},
    {'a', "get_trn", 0, Action::NotOffered},
    {'b', "send_morse", 1, Action::NotOffered},
    {'w', "send_cmd", 1, Action::NotOffered},
    {'_', "get_info", 0, Action::NotOffered},
};

// The one VFO there is, under the names clients use for it.
constexpr const char *VfoNames[] = {"VFOA", "VFO", "currVFO", "Main", "MainA"};
constexpr char VfoName[] = "VFOA";

const Command *findShort(char name)
{
    for (const Command &command : Commands)
        if (command.shortName != 0 && command.shortName == name)
            return &command;
    return nullptr;
}

const Command *findLong(QByteArrayView name)
{
    for (const Command &command : Commands)
        if (name == QByteArrayView(command.longName))
            return &command;
    return nullptr;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// The punctuation that asks for an extended reply, and the separator it gives.
char extendedSeparator(char prefix)
{
    switch (prefix) {
    case '+': return '\n';
    case ';':
    case '|':
    case ',': return prefix;
    default: return 0;
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A cursor over one line.
class Scanner
{
public:
    Scanner(QByteArrayView text, qsizetype position) : m_text(text), m_pos(position) {}

    qsizetype position() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text[m_pos]; }
    char take() { return m_text[m_pos++]; }
    void skipBlanks()
    {
        while (!atEnd() && isBlank(peek()))
            ++m_pos;
    }
    QByteArray word()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && !isBlank(peek()))
            ++m_pos;
        return m_text.sliced(start, m_pos - start).toByteArray();
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos;
};

// One command's reply, in the default form or the extended one. The
// default form is the bare values, one a line, for a get that succeeded,
// and "RPRT n" otherwise. The extended form starts with the long name and
// the arguments as received, gives each value a label, and always ends
// with "RPRT n".
class Reply
{
public:
    Reply(const Command *command, const QList<QByteArray> &arguments, char separator)
        : m_separator(separator)
    {
        if (!m_separator || !command)
            return;
        m_text += command->longName;
        m_text += ':';
        for (const QByteArray &argument : arguments)
            m_text += ' ' + argument;
        m_text += m_separator;
    }

    void value(const char *label, const QByteArray &value)
    {
        m_hasValues = true;
        if (m_separator) {
            m_text += label;
            m_text += ": ";
            m_text += value;
            m_text += m_separator;
        } else {
            m_text += value;
            m_text += '\n';
        }
    }

    void block(const QByteArray &text)
    {
        m_hasValues = true;
        m_text += text;
    }

    QByteArray finish(int error)
    {
        if (m_separator || error != Ok || !m_hasValues) {
            if (error != Ok && !m_separator)
                m_text.clear();
            m_text += "RPRT ";
            m_text += QByteArray::number(-error);
            m_text += '\n';
        }
        return m_text;
    }

private:
    char m_separator;
    bool m_hasValues = false;
    QByteArray m_text;
};

// The error a frequency command gets without going to the receiver, or
// nothing when it has to go there.
std::optional<int> immediateTuneError(std::optional<qint64> hz, const ReceiverState &state)
{
    if (!hz)
        return InvalidParameter;
    if (state.scanning)
        return Rejected;
    // Checked before the shortcut below: while a command waits, the frequency
    // shown is the one asked for, not yet one the receiver has acknowledged.
    if (state.tuning)
        return Busy;
    if (state.onLine && *hz == state.frequencyHz)
        return Ok;
    return std::nullopt;
}

int tuneError(TuneResult result)
{
    switch (result) {
    case TuneResult::Acknowledged: return Ok;
    case TuneResult::ReceiverError: return ProtocolError;
    case TuneResult::NoAnswer: return Timeout;
    case TuneResult::Refused: return Rejected;
    case TuneResult::Invalid: return InvalidParameter;
    }
    return Timeout;
}

// One command that is answered without the receiver, with its arguments
// taken off the line; tuneAnswer is the answer of a set_freq. Sets *quit on "q".
QByteArray execute(const StateSource &state, const Command &command, const QList<QByteArray> &arguments,
                   char separator, int tuneAnswer, bool *quit)
{
    const bool complete = arguments.size() == command.arguments;
    Reply reply(&command, arguments, separator);
    int error = Ok;
    switch (command.action) {
    case Action::SetFrequency:
        error = tuneAnswer;
        break;
    case Action::GetFrequency:
        reply.value("Frequency", QByteArray::number(state().frequencyHz));
        break;
    case Action::SetVfo:
        error = InvalidParameter;
        for (const char *name : VfoNames)
            if (complete && arguments.first() == name)
                error = Ok;
        break;
    case Action::GetVfo:
        reply.value("VFO", VfoName);
        break;
    case Action::GetMode: {
        const QByteArray mode = state().mode;
        reply.value("Mode", mode.isEmpty() ? QByteArray(ReportedMode) : mode);
        reply.value("Passband", QByteArray::number(ReportedPassbandHz));
        break;
    }
    case Action::GetLevel: {
        // Only the signal strength, and only from a receiver that reads it.
        const std::optional<int> strength = state().strength;
        if (complete && arguments.first() == "STRENGTH" && strength)
            reply.value("Level Value", QByteArray::number(*strength));
        else
            error = NotAvailable;
        break;
    }
    case Action::GetSplitVfo:
        reply.value("Split", "0");
        reply.value("TX VFO", VfoName);
        break;
    case Action::GetPtt:
        reply.value("PTT", "0");
        break;
    case Action::GetPowerStatus:
        reply.value("Power Status", "1");
        break;
    case Action::CheckVfo:
        reply.value("ChkVFO", "0");
        break;
    case Action::DumpState:
        reply.block(stateDump(state().strength.has_value()));
        break;
    case Action::Quit:
        // Answered as rigctld answers it; NET rigctl waits for this at close.
        *quit = true;
        return Reply(nullptr, {}, 0).finish(Ok);
    case Action::SetMode:
        // Reached when the receiver has no modes to set, or is busy.
        error = tuneAnswer != Ok ? tuneAnswer : (state().modeSettable && !complete) ? InvalidParameter : NotAvailable;
        break;
    case Action::NotOffered:
        error = NotAvailable;
        break;
    }
    return reply.finish(error);
}

} // namespace

std::optional<qint64> frequencyArgument(QByteArrayView text)
{
    // Checked by hand first: QByteArray::toDouble() would also take "inf",
    // "nan" and blanks, none of which a client means as a frequency.
    qsizetype i = 0;
    if (i < text.size() && text[i] == '+')
        ++i;
    qsizetype digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        qsizetype exponentDigits = 0;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;

    bool ok = false;
    const double hz = text.toByteArray().toDouble(&ok);
    if (!ok || !std::isfinite(hz) || hz < double(MinFrequencyHz) || hz > double(MaxFrequencyHz))
        return std::nullopt;
    // nearbyint rounds in the default mode, to nearest with ties to even.
    return qint64(std::nearbyint(hz / double(TuningStepHz))) * TuningStepHz;
}

QByteArray stateDump(bool strength)
{
    if (strength) {
        // The same, with STRENGTH (Hamlib's level bit 30) among the levels read.
        QByteArray withLevel = stateDump(false);
        const QByteArray levels = "0x0\n0x0\n0x0\n0x0\n0x0\n0x0\nvfo_ops";
        const qsizetype at = withLevel.indexOf(levels);
        if (at >= 0)
            withLevel.replace(at, levels.size(), "0x0\n0x0\n0x40000000\n0x0\n0x0\n0x0\nvfo_ops");
        return withLevel;
    }
    // Hamlib's bit values: modes AM|CW|USB|LSB, VFO A, antenna 1. After the
    // fixed protocol 0 lines come "name=value" lines up to "done"; a client
    // that finds no set_vfo leaves the VFO alone, and one that finds no
    // get_vfo stops working, so reading the VFO stays on offer.
    static const QByteArray dump = QByteArrayLiteral(
        "1\n"                                  // protocol version
        "2\n"                                  // rig model: NET rigctl
        "1\n"                                  // ITU region
        "10000.000000 30000000.000000 0xf -1 -1 0x1 0x1\n"
        "0 0 0 0 0 0 0\n"                      // end of the receive ranges
        "0 0 0 0 0 0 0\n"                      // no transmit range
        "0xf 10\n"                             // tuning step
        "0 0\n"
        "0 0\n"                                // no filters
        "0\n"                                  // max RIT
        "0\n"                                  // max XIT
        "0\n"                                  // max IF shift
        "0\n"                                  // announces
        "\n"                                   // preamplifiers
        "\n"                                   // attenuators
        "0x0\n"                                // functions get / set
        "0x0\n"
        "0x0\n"                                // levels get / set
        "0x0\n"
        "0x0\n"                                // parameters get / set
        "0x0\n"
        "vfo_ops=0x0\n"                        // no VFO copy, exchange or the like
        "ptt_type=0x0\n"                       // no transmitter
        "targetable_vfo=0x0\n"
        "has_set_vfo=0\n"
        "has_get_vfo=1\n"
        "has_set_freq=1\n"
        "has_get_freq=1\n"
        "done\n");
    return dump;
}

} // namespace rigctl

RigctlSession::RigctlSession(StateSource state) : m_state(std::move(state)) {}

void RigctlSession::receive(QByteArrayView bytes)
{
    using namespace rigctl;
    qsizetype pos = 0;
    while (!m_closed && pos < bytes.size()) {
        qsizetype end = pos;
        while (end < bytes.size() && !isLineEnd(bytes[end]))
            ++end;
        if (!m_discarding) {
            if (m_partial.size() + (end - pos) > MaxLineLength) {
                m_lines.append({QByteArray(), true});
                m_partial.clear();
                m_partial.squeeze();
                m_discarding = true;
            } else {
                m_partial.append(bytes.sliced(pos, end - pos));
            }
        }
        if (end == bytes.size())
            break;
        if (m_discarding) {
            m_discarding = false;
        } else if (!m_partial.isEmpty()) {
            m_lines.append({m_partial, false});
            m_partial.clear();
        }
        pos = end + 1;
    }
}

QList<QByteArray> RigctlSession::feed(QByteArrayView bytes, const Tuner &tune)
{
    receive(bytes);
    QList<QByteArray> replies;
    while (hasLine() && !m_closed) {
        replies += run();
        if (const auto hz = pendingTune())
            replies << finishTune(tune ? tune(*hz) : rigctl::TuneResult::Acknowledged);
        else if (pendingMode())
            replies << finishTune(rigctl::TuneResult::Acknowledged);
    }
    return replies;
}

qsizetype RigctlSession::bufferedBytes() const
{
    qsizetype total = m_partial.size();
    for (const Line &line : m_lines)
        total += line.text.size();
    return total;
}

QList<QByteArray> RigctlSession::run()
{
    using namespace rigctl;
    QList<QByteArray> replies;
    while (!m_closed && !m_pending && !m_lines.isEmpty()) {
        Line &line = m_lines.first();
        if (line.overlong) {
            replies << Reply(nullptr, {}, 0).finish(InvalidParameter);
            m_lines.removeFirst();
            continue;
        }
        Scanner in(line.text, line.position);
        for (;;) {
            in.skipBlanks();
            if (in.atEnd())
                break;
            char separator = extendedSeparator(in.peek());
            if (separator)
                in.take();
            else if (in.peek() == '#')
                break;   // a comment, as in a command file

            const Command *command = nullptr;
            if (!in.atEnd() && in.peek() == '\\') {
                in.take();
                command = findLong(in.word());
            } else if (!in.atEnd() && !isBlank(in.peek())) {
                command = findShort(in.take());
            }
            if (!command) {
                replies << Reply(nullptr, {}, separator).finish(NotAvailable);
                break;
            }
            QList<QByteArray> arguments;
            for (int i = 0; i < command->arguments; ++i) {
                in.skipBlanks();
                if (in.atEnd())
                    break;
                arguments << in.word();
            }

            int tuneAnswer = Ok;
            if (command->action == Action::SetFrequency) {
                std::optional<qint64> hz;
                if (arguments.size() == command->arguments)
                    hz = frequencyArgument(arguments.first());
                const std::optional<int> error = immediateTuneError(hz, m_state());
                if (!error) {
                    m_pending = Pending{*hz, QByteArray(), arguments, separator};
                    line.position = in.position();
                    return replies;
                }
                tuneAnswer = *error;
            }
            if (command->action == Action::SetMode && arguments.size() == command->arguments
                && m_state().modeSettable && m_state().tuning) {
                tuneAnswer = Busy;
            } else if (command->action == Action::SetMode && arguments.size() == command->arguments
                       && m_state().modeSettable) {
                Pending pending;
                pending.mode = arguments.first();
                pending.arguments = arguments;
                pending.separator = separator;
                m_pending = pending;
                line.position = in.position();
                return replies;
            }
            bool quit = false;
            replies << execute(m_state, *command, arguments, separator, tuneAnswer, &quit);
            if (quit) {
                m_closed = true;
                m_lines.clear();
                m_partial.clear();
                return replies;
            }
        }
        m_lines.removeFirst();
    }
    return replies;
}

QByteArray RigctlSession::finishTune(rigctl::TuneResult result)
{
    using namespace rigctl;
    if (!m_pending)
        return QByteArray();
    const Pending pending = *m_pending;
    m_pending.reset();
    Reply reply(findShort(pending.mode.isEmpty() ? 'F' : 'M'), pending.arguments, pending.separator);
    return reply.finish(tuneError(result));
}
