// Fuzz target for the browser page's messages: any bytes through
// web::parseCommand. Checked: nothing crashes or trips the sanitizers; a
// message is either a command or refused with a reason, never both; an
// accepted command is inside its limits (a frequency in the tuning range,
// a step direction of one, indexes of presets and quick keys in range, a
// log entry's texts within their lengths and its line -1 or an index).

#include "tuning/frequencyentry.h"
#include "web/protocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_webprotocol: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char *>(data), qsizetype(size));
    const web::ParseResult parsed = web::parseCommand(message);
    if (parsed.command.has_value() == !parsed.error.isEmpty())
        fail("a message is either accepted or refused with a reason");
    if (!parsed.command)
        return 0;
    const web::Command &c = *parsed.command;
    using Kind = web::Command::Kind;
    switch (c.kind) {
    case Kind::Tune:
        if (!tuning::isTuningValue(c.tuningValue))
            fail("a frequency outside the tuning range");
        break;
    case Kind::Step:
        if (c.number != 1 && c.number != -1)
            fail("a step direction other than 1 or -1");
        break;
    case Kind::SetStep:
        if (c.number < 1 || c.number > 99999)
            fail("a step outside 1..99999");
        break;
    case Kind::StepPreset:
        if (c.number < 0 || c.number > 3)
            fail("a preset outside 0..3");
        break;
    case Kind::QuickKey:
        if (c.number < 0 || c.number > 62)
            fail("a quick key outside 0..62");
        break;
    case Kind::Recall:
        if (c.station < 1)
            fail("a station number below 1");
        break;
    case Kind::LogSave: {
        if (c.number < -1)
            fail("a log line below -1");
        const LogFields &f = c.log;
        for (const QString *t : {&f.utc, &f.end, &f.frequency, &f.mode, &f.station, &f.country, &f.language,
                                 &f.target, &f.site, &f.sinpo, &f.signal}) {
            if (t->size() > web::MaxTextLength)
                fail("a log field longer than allowed");
        }
        if (f.remarks.size() > web::MaxRemarksLength)
            fail("log remarks longer than allowed");
        break;
    }
    default:
        break;
    }
    if (c.text.size() > web::MaxTextLength || c.search.name.size() > web::MaxTextLength)
        fail("a text longer than allowed");
    return 0;
}
