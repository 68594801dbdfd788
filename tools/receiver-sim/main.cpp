// receiver-sim: a stand-in for the HF receiver on a pseudo-terminal.
//
// Opens a pseudo-terminal, prints the device path of its slave side as the
// first line on stdout, and plays the receiver on the master side: each
// complete frequency command (C2 14 and four packed-BCD bytes) is answered,
// the reset command (C2 00) is taken without answer, and every command is
// logged on its own line, decoded. The wire bytes are decoded here on their
// own, not with the program's encoder, so a fault in the encoder cannot pass
// its own test.
//
// Usage: receiver-sim [--link PATH] [--reply HEX | --silent] [--delay MS]
//                     [--flood HEX] [--log FILE] [--exit-on-eof]
//                     [--kenwood [--loud KHZ[,KHZ...]] [--refuse CMD[,CMD...]]]
//
// --kenwood plays a receiver with a Kenwood-style ASCII command set instead
// (what Hamlib's Kenwood TS-480 model uses: ID, PS, IF, FA, FB, MD, FW, AI,
// SM, the rest answered "?;"): commands end in ';', FA sets or reads the
// frequency in hertz, MD the mode digit, FW the filter width (four digits,
// hertz), AI the auto-information switch (always off here), SM reads the
// S-meter, 0000 to 0030. --refuse (or the control line "refuse CMD,..." and
// "refuse none") answers the named commands "?;" as a radio without them
// does. The
// S-meter depends on the frequency: full scale (0030) on the frequencies
// given with --loud (kHz), 0000 elsewhere. Each command is logged as
// "KW <command>"; "reply <hex>" makes every answer those bytes (a garbage
// answer), "reply kenwood" goes back to the proper answers,
// "tune <hertz>" turns the receiver's own knob, and "loud <kHz>[,<kHz>...]"
// or "loud none" changes where the signal is loud.
//
// Control lines on stdin change the behaviour while running:
//   reply <hex>   answer frequency commands with these bytes (e.g. 06, 02FF7A)
//   silent        answer nothing
//   delay <ms>    answer after this many milliseconds
//   send <hex>    push bytes to the program unasked (e.g. a stale byte)
//   flood <hex>   push these bytes over and over, as fast as the line takes
//                 them, like a receiver gone haywire; commands are still
//                 decoded and answered
//   flood off     stop it (logged as "FLOOD STOPPED <bytes> bytes" before its
//                 confirmation)
//   hangup        close the pseudo-terminal and exit
// Each accepted control line is confirmed in the log ("CONTROL <line>"), so a
// driver can wait for it before it sends the next command.
//
// Log lines:
//   FRQ C2 14 15 00 05 00 15000.50 kHz
//   RESET C2 00
//   UNKNOWN <hex>          stray bytes, or a command cut off for 500 ms
//   REPLY <hex> / SEND <hex>
//   FLOOD STOPPED <n> bytes
//   CONTROL <line> / CONTROL ERROR <line>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char CommandPrefix = 0xC2;
constexpr unsigned char FrequencyOpcode = 0x14;
constexpr unsigned char ResetOpcode = 0x00;
constexpr int FrequencyCommandLength = 6;
// A command whose remaining bytes do not follow within this time is logged
// as stray bytes, so one lost byte does not swallow the next command.
constexpr int64_t PartialCommandTimeoutMs = 500;

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 's';
    const int saved = errno;
    (void)!write(g_signalPipe[1], &c, 1);
    errno = saved;
}

int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string toHex(const Bytes &bytes)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

// "02FF7A", "02 ff 7a" -> bytes; false on an odd digit count or a non-hex
// character, or when nothing is given.
bool parseHex(const std::string &text, Bytes *out)
{
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '\t')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        digits += c;
    }
    if (digits.empty() || digits.size() % 2 != 0)
        return false;
    out->clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        out->push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return true;
}

bool parseMs(const std::string &text, int *out)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno || end == text.c_str() || *end != '\0' || value < 0 || value > 3600000)
        return false;
    *out = int(value);
    return true;
}

// "FW,SM" -> the two-letter Kenwood commands; empty text -> none.
bool parseCommands(const std::string &list, std::vector<std::string> *out)
{
    out->clear();
    if (list.empty())
        return true;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        if (item.size() != 2 || !std::isupper(static_cast<unsigned char>(item[0]))
            || !std::isupper(static_cast<unsigned char>(item[1])))
            return false;
        out->push_back(item);
        start = comma + 1;
    }
    return true;
}

// "7100,9410.5" (kHz) -> hertz; empty text -> none; false on anything else.
bool parseLoud(const std::string &list, std::vector<uint64_t> *out)
{
    out->clear();
    if (list.empty())
        return true;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        char *end = nullptr;
        const double khz = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != '\0' || !(khz > 0))
            return false;
        out->push_back(uint64_t(khz * 1000 + 0.5));
        start = comma + 1;
    }
    return true;
}

// The frequency carried by the four BCD bytes: eight decimal digits of
// hertz, most significant first. Text like "15000.50 kHz"; a nibble that is
// not a decimal digit gives "invalid BCD".
std::string describeFrequency(const unsigned char *bcd)
{
    uint64_t hertz = 0;
    for (int i = 0; i < 4; ++i) {
        const int high = bcd[i] >> 4;
        const int low = bcd[i] & 0x0F;
        if (high > 9 || low > 9)
            return "invalid BCD";
        hertz = hertz * 100 + uint64_t(high * 10 + low);
    }
    char buf[48];
    if (hertz % 10 == 0) {
        const uint64_t tens = hertz / 10;
        std::snprintf(buf, sizeof buf, "%" PRIu64 ".%02" PRIu64 " kHz", tens / 100, tens % 100);
    } else {
        std::snprintf(buf, sizeof buf, "%" PRIu64 ".%03" PRIu64 " kHz", hertz / 1000,
                      hertz % 1000);
    }
    return buf;
}

struct PendingReply {
    int64_t due;
    Bytes bytes;
};

class Simulator
{
public:
    Bytes reply{0x02};
    bool silent = false;
    int delayMs = 0;
    bool exitOnEof = false;
    Bytes flood;                  // pushed without pause while not empty
    std::string linkPath;
    FILE *log = stderr;
    bool kenwood = false;
    std::vector<uint64_t> loudHz;
    std::vector<std::string> refused;   // Kenwood commands answered "?;"

    bool open();
    int run();
    void cleanUp();

private:
    void logLine(const std::string &line);
    void onWireBytes(const unsigned char *data, size_t size);
    void decode(bool flushPartial);
    void onCommand(const Bytes &frame);
    void decodeKenwood(bool flushPartial);
    void onKenwoodCommand(const std::string &command);
    Bytes kenwoodAnswer(const std::string &command);
    void sendToProgram(const Bytes &bytes, const char *what);
    bool onControlLine(const std::string &line);   // false: exit
    int pollTimeout() const;
    void sendDueReplies();
    void pushFlood();
    void stopFlood();

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    bool m_linkCreated = false;
    Bytes m_wire;                 // undecoded bytes from the program
    int64_t m_wireSince = 0;      // when the oldest undecoded byte arrived
    std::deque<PendingReply> m_pending;
    std::string m_stdinLine;
    bool m_stdinOpen = true;
    size_t m_floodOffset = 0;     // where the next push continues the pattern
    uint64_t m_flooded = 0;
    bool m_kenwoodGarbage = false;  // answer every command with reply
    uint64_t m_kenwoodHz = 14230000;
    char m_kenwoodMode = '3';       // CW
    int m_kenwoodWidth = 500;       // filter width, Hz
};

bool Simulator::open()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        std::perror("receiver-sim: posix_openpt");
        return false;
    }
    const char *name = ptsname(m_master);
    if (!name) {
        std::perror("receiver-sim: ptsname");
        return false;
    }
    m_slavePath = name;

    // Holding one slave descriptor for the whole run keeps the master from
    // reading EIO (and poll() from reporting a hang-up) while the program has
    // the port closed; it also carries the raw line settings, so the
    // program's bytes pass without echo or translation.
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        std::perror("receiver-sim: open slave");
        return false;
    }
    termios tio{};
    if (tcgetattr(m_slave, &tio) != 0) {
        std::perror("receiver-sim: tcgetattr");
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(m_slave, TCSANOW, &tio) != 0) {
        std::perror("receiver-sim: tcsetattr");
        return false;
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);

    if (!linkPath.empty()) {
        if (::unlink(linkPath.c_str()) != 0 && errno != ENOENT) {
            std::perror("receiver-sim: unlink --link");
            return false;
        }
        if (::symlink(name, linkPath.c_str()) != 0) {
            std::perror("receiver-sim: symlink --link");
            return false;
        }
        m_linkCreated = true;
    }

    std::printf("%s\n", name);
    std::fflush(stdout);
    return true;
}

void Simulator::cleanUp()
{
    // Remove the link only while it still points at this run's device: a
    // newer simulator may already have taken the name over.
    if (m_linkCreated) {
        char target[512];
        const ssize_t n = ::readlink(linkPath.c_str(), target, sizeof target - 1);
        if (n >= 0) {
            target[n] = '\0';
            if (m_slavePath == target)
                ::unlink(linkPath.c_str());
        }
        m_linkCreated = false;
    }
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
}

void Simulator::logLine(const std::string &line)
{
    std::fprintf(log, "%s\n", line.c_str());
    std::fflush(log);
}

void Simulator::onWireBytes(const unsigned char *data, size_t size)
{
    if (m_wire.empty())
        m_wireSince = nowMs();
    m_wire.insert(m_wire.end(), data, data + size);
    decode(false);
}

void Simulator::decodeKenwood(bool flushPartial)
{
    size_t end;
    while ((end = std::string(m_wire.begin(), m_wire.end()).find(';')) != std::string::npos) {
        onKenwoodCommand(std::string(m_wire.begin(), m_wire.begin() + long(end)));
        m_wire.erase(m_wire.begin(), m_wire.begin() + long(end + 1));
        m_wireSince = nowMs();
    }
    if (flushPartial && !m_wire.empty()) {
        logLine("UNKNOWN " + toHex(m_wire));
        m_wire.clear();
    }
}

Bytes Simulator::kenwoodAnswer(const std::string &command)
{
    auto text = [](const std::string &t) { return Bytes(t.begin(), t.end()); };
    char buf[64];
    const std::string name = command.substr(0, 2);
    const std::string arg = command.size() > 2 ? command.substr(2) : std::string();
    if (std::find(refused.begin(), refused.end(), name) != refused.end())
        return text("?;");
    if (command == "ID")
        return text("ID020;");
    if (command == "PS")
        return text("PS1;");
    if ((name == "FA" || name == "FB") && arg.empty()) {
        std::snprintf(buf, sizeof buf, "%s%011" PRIu64 ";", name.c_str(), m_kenwoodHz);
        return text(buf);
    }
    if (name == "FA" && arg.size() == 11 && arg.find_first_not_of("0123456789") == std::string::npos) {
        m_kenwoodHz = std::strtoull(arg.c_str(), nullptr, 10);
        return {};
    }
    if (command == "IF") {
        // frequency, step, RIT, RIT/XIT/memory flags, TX, mode, VFO, scan,
        // split, tone: 37 characters and the terminator
        std::snprintf(buf, sizeof buf, "IF%011" PRIu64 "     +0000000000%c0000000;", m_kenwoodHz, m_kenwoodMode);
        return text(buf);
    }
    if (command == "MD")
        return text(std::string("MD") + m_kenwoodMode + ";");
    if (name == "MD" && arg.size() == 1 && arg[0] >= '1' && arg[0] <= '9') {
        m_kenwoodMode = arg[0];
        return {};
    }
    if (command == "FW") {
        std::snprintf(buf, sizeof buf, "FW%04d;", m_kenwoodWidth);
        return text(buf);
    }
    if (name == "FW" && arg.size() == 4 && arg.find_first_not_of("0123456789") == std::string::npos) {
        m_kenwoodWidth = std::atoi(arg.c_str());
        return {};
    }
    if (command == "AI")
        return text("AI0;");
    if (name == "AI" && arg.size() == 1 && arg[0] >= '0' && arg[0] <= '4')
        return {};
    if (name == "SM") {
        const bool loud = std::find(loudHz.begin(), loudHz.end(), m_kenwoodHz) != loudHz.end();
        return text(loud ? "SM00030;" : "SM00000;");
    }
    return text("?;");
}

void Simulator::onKenwoodCommand(const std::string &command)
{
    logLine("KW " + command);
    if (silent)
        return;
    Bytes answer = m_kenwoodGarbage ? reply : kenwoodAnswer(command);
    if (answer.empty())
        return;
    m_pending.push_back({nowMs() + delayMs, answer});
    sendDueReplies();
}

void Simulator::decode(bool flushPartial)
{
    if (kenwood) {
        decodeKenwood(flushPartial);
        return;
    }
    size_t pos = 0;
    Bytes stray;
    auto flushStray = [&] {
        if (!stray.empty()) {
            logLine("UNKNOWN " + toHex(stray));
            stray.clear();
        }
    };
    while (pos < m_wire.size()) {
        if (m_wire[pos] != CommandPrefix) {
            stray.push_back(m_wire[pos++]);
            continue;
        }
        const size_t left = m_wire.size() - pos;
        if (left < 2) {
            if (!flushPartial)
                break;
            stray.push_back(m_wire[pos++]);
            continue;
        }
        const unsigned char opcode = m_wire[pos + 1];
        size_t length = 0;
        if (opcode == FrequencyOpcode)
            length = FrequencyCommandLength;
        else if (opcode == ResetOpcode)
            length = 2;
        if (length == 0) {
            stray.push_back(m_wire[pos++]);
            continue;
        }
        if (left < length) {
            if (!flushPartial)
                break;
            stray.insert(stray.end(), m_wire.begin() + long(pos), m_wire.end());
            pos = m_wire.size();
            break;
        }
        flushStray();
        onCommand(Bytes(m_wire.begin() + long(pos), m_wire.begin() + long(pos + length)));
        pos += length;
    }
    flushStray();
    m_wire.erase(m_wire.begin(), m_wire.begin() + long(pos));
    if (!m_wire.empty() && pos > 0)
        m_wireSince = nowMs();
}

void Simulator::onCommand(const Bytes &frame)
{
    if (frame[1] == ResetOpcode) {
        logLine("RESET " + toHex(frame));
        return;
    }
    logLine("FRQ " + toHex(frame) + " " + describeFrequency(frame.data() + 2));
    if (silent)
        return;
    m_pending.push_back({nowMs() + delayMs, reply});
    sendDueReplies();
}

void Simulator::sendToProgram(const Bytes &bytes, const char *what)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            logLine(std::string(what) + " FAILED " + std::strerror(errno));
            return;
        }
        done += size_t(n);
    }
    logLine(std::string(what) + " " + toHex(bytes));
}

void Simulator::sendDueReplies()
{
    const int64_t now = nowMs();
    while (!m_pending.empty() && m_pending.front().due <= now) {
        sendToProgram(m_pending.front().bytes, "REPLY");
        m_pending.pop_front();
    }
}

void Simulator::pushFlood()
{
    // One pseudo-terminal buffer's worth per wake-up; the master is
    // non-blocking, so a full line ends the push until poll() says POLLOUT.
    unsigned char chunk[4096];
    for (size_t i = 0; i < sizeof chunk; ++i)
        chunk[i] = flood[(m_floodOffset + i) % flood.size()];
    const ssize_t n = ::write(m_master, chunk, sizeof chunk);
    if (n > 0) {
        m_flooded += uint64_t(n);
        m_floodOffset = (m_floodOffset + size_t(n)) % flood.size();
    }
}

void Simulator::stopFlood()
{
    if (flood.empty())
        return;
    flood.clear();
    m_floodOffset = 0;
    logLine("FLOOD STOPPED " + std::to_string(m_flooded) + " bytes");
    m_flooded = 0;
}

int Simulator::pollTimeout() const
{
    int64_t timeout = -1;
    const int64_t now = nowMs();
    if (!m_pending.empty())
        timeout = std::max<int64_t>(0, m_pending.front().due - now);
    if (!m_wire.empty()) {
        const int64_t partial = std::max<int64_t>(0, m_wireSince + PartialCommandTimeoutMs - now);
        timeout = timeout < 0 ? partial : std::min(timeout, partial);
    }
    return int(timeout);
}

bool Simulator::onControlLine(const std::string &rawLine)
{
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    if (line.empty())
        return true;
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);

    Bytes bytes;
    int ms = 0;
    if (word == "reply" && kenwood && arg == "kenwood") {
        m_kenwoodGarbage = false;
        silent = false;
    } else if (word == "tune" && kenwood && !arg.empty()
               && arg.find_first_not_of("0123456789") == std::string::npos) {
        m_kenwoodHz = std::strtoull(arg.c_str(), nullptr, 10);
    } else if (word == "loud" && kenwood && !arg.empty()) {
        if (!parseLoud(arg == "none" ? std::string() : arg, &loudHz)) {
            logLine("CONTROL ERROR " + line);
            return true;
        }
    } else if (word == "refuse" && kenwood && !arg.empty()) {
        if (!parseCommands(arg == "none" ? std::string() : arg, &refused)) {
            logLine("CONTROL ERROR " + line);
            return true;
        }
    } else if (word == "reply" && parseHex(arg, &bytes)) {
        reply = bytes;
        silent = false;
        m_kenwoodGarbage = kenwood;
    } else if (word == "silent" && arg.empty()) {
        silent = true;
    } else if (word == "delay" && parseMs(arg, &ms)) {
        delayMs = ms;
    } else if (word == "send" && parseHex(arg, &bytes)) {
        logLine("CONTROL " + line);
        sendToProgram(bytes, "SEND");
        return true;
    } else if (word == "flood" && arg == "off") {
        stopFlood();
    } else if (word == "flood" && parseHex(arg, &bytes)) {
        flood = bytes;
        m_floodOffset = 0;
    } else if (word == "hangup" && arg.empty()) {
        logLine("CONTROL " + line);
        return false;
    } else {
        logLine("CONTROL ERROR " + line);
        return true;
    }
    logLine("CONTROL " + line);
    return true;
}

int Simulator::run()
{
    for (;;) {
        const short masterEvents = short(POLLIN | (flood.empty() ? 0 : POLLOUT));
        pollfd fds[3] = {
            {g_signalPipe[0], POLLIN, 0},
            {m_master, masterEvents, 0},
            {m_stdinOpen ? STDIN_FILENO : -1, POLLIN, 0},
        };
        const int ready = ::poll(fds, 3, pollTimeout());
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::perror("receiver-sim: poll");
            return 1;
        }
        if (fds[0].revents)
            return 0;

        if (fds[1].revents & POLLIN) {
            unsigned char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0)
                onWireBytes(buf, size_t(n));
        } else if (fds[1].revents & POLLOUT) {
            pushFlood();
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Cannot happen while this process holds its own slave descriptor.
            logLine("HANGUP");
            return 1;
        }

        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[256];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                m_stdinOpen = false;
                if (exitOnEof)
                    return 0;
            } else {
                m_stdinLine.append(buf, size_t(n));
                size_t nl;
                while ((nl = m_stdinLine.find('\n')) != std::string::npos) {
                    const std::string line = m_stdinLine.substr(0, nl);
                    m_stdinLine.erase(0, nl + 1);
                    if (!onControlLine(line))
                        return 0;
                }
            }
        }

        sendDueReplies();
        if (!m_wire.empty() && nowMs() - m_wireSince >= PartialCommandTimeoutMs)
            decode(true);
    }
}

void usage()
{
    std::fprintf(stderr,
                 "usage: receiver-sim [--link PATH] [--reply HEX | --silent] [--delay MS]\n"
                 "                    [--flood HEX] [--log FILE] [--exit-on-eof]\n"
                 "                    [--kenwood [--loud KHZ[,KHZ...]] [--refuse CMD[,CMD...]]]\n");
}

} // namespace

int main(int argc, char **argv)
{
    Simulator sim;
    std::string logPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--link" && hasValue) {
            sim.linkPath = argv[++i];
        } else if (arg == "--reply" && hasValue) {
            if (!parseHex(argv[++i], &sim.reply)) {
                std::fprintf(stderr, "receiver-sim: --reply needs hex bytes, e.g. 02 or 02FF7A\n");
                return 2;
            }
        } else if (arg == "--silent") {
            sim.silent = true;
        } else if (arg == "--delay" && hasValue) {
            if (!parseMs(argv[++i], &sim.delayMs)) {
                std::fprintf(stderr, "receiver-sim: --delay needs milliseconds\n");
                return 2;
            }
        } else if (arg == "--flood" && hasValue) {
            if (!parseHex(argv[++i], &sim.flood)) {
                std::fprintf(stderr, "receiver-sim: --flood needs hex bytes, e.g. 02 or 55AA\n");
                return 2;
            }
        } else if (arg == "--log" && hasValue) {
            logPath = argv[++i];
        } else if (arg == "--kenwood") {
            sim.kenwood = true;
        } else if (arg == "--loud" && hasValue) {
            if (!parseLoud(argv[++i], &sim.loudHz)) {
                std::fprintf(stderr, "receiver-sim: --loud needs kHz, e.g. 7100,9410.5\n");
                return 2;
            }
        } else if (arg == "--refuse" && hasValue) {
            if (!parseCommands(argv[++i], &sim.refused)) {
                std::fprintf(stderr, "receiver-sim: --refuse needs two-letter commands, e.g. FW,SM\n");
                return 2;
            }
        } else if (arg == "--exit-on-eof") {
            sim.exitOnEof = true;
        } else {
            usage();
            return 2;
        }
    }
    if (!logPath.empty()) {
        sim.log = std::fopen(logPath.c_str(), "a");
        if (!sim.log) {
            std::perror("receiver-sim: --log");
            return 2;
        }
    }
    setvbuf(sim.log, nullptr, _IOLBF, 0);

    if (pipe(g_signalPipe) != 0) {
        std::perror("receiver-sim: pipe");
        return 1;
    }
    fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!sim.open()) {
        sim.cleanUp();
        return 1;
    }
    const int rc = sim.run();
    sim.cleanUp();
    return rc;
}
