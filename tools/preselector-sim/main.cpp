// preselector-sim: a stand-in for the preselector server "HARMOSTAT.FRQ_SET"
// on the session bus, with scripted answers and a log of every call.

#include "tools/dbus/scriptedservice.h"

#include <QCoreApplication>

namespace {

// Printed for --help and after every command-line error; it names the alias words channel and frq.
const char Usage[] =
    "Usage: preselector-sim [options]\n"
    "Owns HARMOSTAT.FRQ_SET on the session bus (path /, interface HARMOSTAT.FRQ_SET),\n"
    "prints READY on stdout once the name is owned and logs every call to stderr,\n"
    "e.g. \"CALL PUT_FRQ 15000,5\".\n"
    "\n"
    "  --channel TEXT         answer of SET_PRE_CHANNEL (default OK)\n"
    "  --frq TEXT             answer of PUT_FRQ (default OK)\n"
    "  --answer METHOD=TEXT   answer of any method\n"
    "  --type METHOD=T        D-Bus type of a method's answer (default s)\n"
    "  --error METHOD         answer METHOD with a D-Bus error\n"
    "  --hang METHOD          never answer METHOD\n"
    "  --crash METHOD         exit in the middle of METHOD\n"
    "  --callback METHOD=SERVICE.MEMBER\n"
    "                         call SERVICE's MEMBER before answering METHOD\n"
    "  --name NAME            own NAME instead of HARMOSTAT.FRQ_SET\n"
    "  --log FILE             log to FILE instead of stderr\n"
    "\n"
    "Control lines on stdin, each confirmed by a log line \"CONTROL <line>\":\n"
    "  channel TEXT | frq TEXT | answer METHOD TEXT | type METHOD T | error METHOD |\n"
    "  hang METHOD | crash METHOD | normal METHOD | callback METHOD [SERVICE.MEMBER] |\n"
    "  ping\n"
    "\n"
    "Log lines: CALL <method> <arguments>, REPLY <method> <answer>, ERROR <method>,\n"
    "HANG <method>, CRASH <method>, REFUSED ..., UNKNOWN ..., CALLBACK ..., BUS GONE.\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Used by both the Method entries and the Alias entries, so each alias refers to exactly one
    // of these methods.
    const QString channel = QStringLiteral("SET_PRE_CHANNEL");
    const QString frequency = QStringLiteral("PUT_FRQ");
    // Both methods take one string argument and answer "OK" as a string, so calls with any other
    // signature get InvalidArgs. Both aliases have type false, so they set the answer text and
    // never the type.
    ScriptedService service(
        QStringLiteral("preselector-sim"), QStringLiteral("HARMOSTAT.FRQ_SET"),
        {{channel, QStringLiteral("s"), QStringLiteral("OK"), u's'},
         {frequency, QStringLiteral("s"), QStringLiteral("OK"), u's'}},
        {{QStringLiteral("channel"), channel, false}, {QStringLiteral("frq"), frequency, false}},
        QString::fromLatin1(Usage));
    // Drops the program name. The exit code comes from run: 2 for bad options, 1 when the bus or
    // the name cannot be had.
    return service.run(app.arguments().mid(1));
}
