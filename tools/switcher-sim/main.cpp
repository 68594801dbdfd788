// switcher-sim: a stand-in for the port switcher "MCOMM.Class_mcomm" on the
// session bus, with scripted answers and a log of every call.

#include "tools/dbus/scriptedservice.h"

#include <QCoreApplication>

namespace {

// Help text handed to ScriptedService below; the defaults it names (port 1 of type n, OK for
// COM_DEMAND and COM_LEAVE) are the ones set in the method table, so a change to one must be made
// to the other.
const char Usage[] =
    "Usage: switcher-sim [options]\n"
    "Owns MCOMM.Class_mcomm on the session bus (path /, interface MCOMM.Class_mcomm),\n"
    "prints READY on stdout once the name is owned and logs every call to stderr.\n"
    "\n"
    "  --port N               answer of GET_MCOMM_Portnummer (default 1)\n"
    "  --port-type T          its D-Bus type: n q i u x t y d s v b (default n);\n"
    "                         answers and types are checked together at the end\n"
    "  --demand TEXT          answer of COM_DEMAND (default OK)\n"
    "  --leave TEXT           answer of COM_LEAVE (default OK)\n"
    "  --answer METHOD=TEXT   answer of any method\n"
    "  --type METHOD=T        D-Bus type of a method's answer\n"
    "  --error METHOD         answer METHOD with a D-Bus error\n"
    "  --hang METHOD          never answer METHOD\n"
    "  --crash METHOD         exit in the middle of METHOD\n"
    "  --callback METHOD=SERVICE.MEMBER\n"
    "                         call SERVICE's MEMBER (path /, interface SERVICE)\n"
    "                         before answering METHOD, e.g.\n"
    "                         COM_DEMAND=MAREND.class_mcomm.CLOSE_COM\n"
    "  --name NAME            own NAME instead of MCOMM.Class_mcomm\n"
    "  --log FILE             log to FILE instead of stderr\n"
    "\n"
    "Control lines on stdin, each confirmed by a log line \"CONTROL <line>\":\n"
    "  port N | port-type T | demand TEXT | leave TEXT | answer METHOD TEXT |\n"
    "  type METHOD T | error METHOD | hang METHOD | crash METHOD | normal METHOD |\n"
    "  callback METHOD [SERVICE.MEMBER] | ping\n"
    "\n"
    "Log lines: CALL <method> <arguments>, REPLY <method> <answer>, ERROR <method>,\n"
    "HANG <method>, CRASH <method>, REFUSED ..., UNKNOWN ..., CALLBACK ..., BUS GONE.\n";

} // namespace

int main(int argc, char *argv[])
{
    // Created first, because the argument list passed to run comes from it.
    QCoreApplication app(argc, argv);
    // Each method name is used in both tables below, so an option and the method it sets cannot
    // drift apart.
    const QString portMethod = QStringLiteral("GET_MCOMM_Portnummer");
    const QString demand = QStringLiteral("COM_DEMAND");
    const QString leave = QStringLiteral("COM_LEAVE");
    // The first table gives each method with its default answer and that answer's D-Bus type. The
    // second ties the shorthand options and control words port, port-type, demand and leave to a
    // method, with true only for port-type, which sets the answer's type rather than the answer.
    ScriptedService service(
        QStringLiteral("switcher-sim"), QStringLiteral("MCOMM.Class_mcomm"),
        {{portMethod, QString(), QStringLiteral("1"), u'n'},
         {demand, QStringLiteral("n"), QStringLiteral("OK"), u's'},
         {leave, QStringLiteral("n"), QStringLiteral("OK"), u's'}},
        {{QStringLiteral("port"), portMethod, false},
         {QStringLiteral("port-type"), portMethod, true},
         {QStringLiteral("demand"), demand, false},
         {QStringLiteral("leave"), leave, false}},
        QString::fromLatin1(Usage));
    // mid(1) drops the program name so only the options reach run, whose result becomes the exit
    // status.
    return service.run(app.arguments().mid(1));
}
