/*
 * Runs a D-Bus service whose replies are set from the command line and from control lines on
 * stdin. The constructor records each method's contract and default answer, parseArguments applies
 * the options, and run claims the session bus, serves the virtual object at "/" and enters the
 * event loop. Per-method Behaviour changes only through apply, whether the setting comes from an
 * option or from a line that readControl hands to control. Each incoming call goes to
 * handleMessage, which logs it, checks the interface, method and signature, and then answers,
 * fails, holds, exits or calls back according to that method's current Behaviour.
 */
#include "tools/dbus/scriptedservice.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLocale>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <unistd.h>

namespace {

// The D-Bus types an answer can have (see typedValue()).
const QString AnswerTypes = QStringLiteral("svnqiuxtydb");
// Both the path this service serves and the path every callback target is called at.
const QString ObjectPath = QStringLiteral("/");
const QString Introspectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
// With QDBus::Block the callback waits without running the event loop, so for up to this long no
// other call or control line is handled.
constexpr int CallbackTimeoutMs = 5000;
// Differs from the 0, 1 and 2 that run returns, so a test can tell a scripted crash from other
// endings.
constexpr int CrashExitCode = 3;

// The answer text as a value of the D-Bus type.
std::optional<QVariant> typedValue(const QString &text, QChar type)
{
    // Starts true so that the 's' and 'v' cases, which never set it, succeed for any text.
    bool ok = true;
    QVariant value;
    switch (type.toLatin1()) {
    case 's': value = text; break;
    case 'v': value = QVariant::fromValue(QDBusVariant(text)); break;
    // Qt's number conversions clear ok on non-numeric or out-of-range text, so "70000" fails for
    // 'n' and "-1" fails for 'q'.
    case 'n': value = QVariant::fromValue(text.toShort(&ok)); break;
    case 'q': value = QVariant::fromValue(text.toUShort(&ok)); break;
    case 'i': value = QVariant::fromValue(text.toInt(&ok)); break;
    case 'u': value = QVariant::fromValue(text.toUInt(&ok)); break;
    case 'x': value = QVariant::fromValue(text.toLongLong(&ok)); break;
    case 't': value = QVariant::fromValue(text.toULongLong(&ok)); break;
    // The C locale fixes '.' as the decimal point whatever the system locale is, so "2.5" always
    // parses.
    case 'd': value = QVariant::fromValue(QLocale::c().toDouble(text, &ok)); break;
    case 'y': {
        const ushort number = text.toUShort(&ok);
        // toUShort accepts up to 65535, so the byte range is narrowed here: "300" parses but is
        // refused.
        ok = ok && number <= 255;
        value = QVariant::fromValue(uchar(number));
        break;
    }
    case 'b':
        // Only the exact lowercase words count; "True" or "1" make it fail.
        ok = text == u"true" || text == u"false";
        value = text == u"true";
        break;
    default:
        // An unknown type letter is treated the same way as text that does not parse.
        return std::nullopt;
    }
    if (!ok)
        return std::nullopt;
    return value;
}

// For 'v' arguments, the wrapped value is logged instead of the QDBusVariant wrapper; other types
// use QVariant::toString, which yields empty text for types it cannot convert.
QString argumentText(const QVariant &argument)
{
    if (argument.metaType() == QMetaType::fromType<QDBusVariant>())
        return argument.value<QDBusVariant>().variant().toString();
    return argument.toString();
}

} // namespace

// m_order keeps the declaration order because QHash iterates in no fixed order; introspect and the
// final check in parseArguments walk it. Each Behaviour starts in Answer mode with the contract's
// answer and type and no callback.
ScriptedService::ScriptedService(const QString &tool, const QString &busName,
                                 const QList<Method> &methods, const QList<Alias> &aliases,
                                 const QString &usage)
    : m_tool(tool), m_busName(busName), m_usage(usage), m_aliases(aliases)
{
    for (const Method &method : methods) {
        m_order.append(method.name);
        m_methods.insert(method.name, Behaviour{method, Mode::Answer, method.answer, method.type, {}});
    }
}

ScriptedService::~ScriptedService()
{
    // m_log stays stderr unless --log opened a file, and stderr is not closed.
    if (m_log != stderr)
        std::fclose(m_log);
}

// Flushing after every line lets a test read each event at once, and lets the CRASH line survive
// the _Exit in handleMessage, which does not flush stdio.
void ScriptedService::log(const QString &line)
{
    std::fputs(line.toUtf8().constData(), m_log);
    std::fputc('\n', m_log);
    std::fflush(m_log);
}

// A refused setting leaves the Behaviour unchanged and writes *error; error is only written when
// false is returned. "answer" also resets the mode, so "answer M x" after "hang M" makes M answer
// again.
bool ScriptedService::apply(const QString &verb, const QString &method, const QString &value,
                            QString *error)
{
    const auto it = m_methods.find(method);
    if (it == m_methods.end()) {
        *error = QStringLiteral("no method ") + method;
        return false;
    }
    Behaviour &behaviour = *it;
    // An answer and its type are set one after the other, so they are only
    // checked together: after the command line, and at each reply.
    if (verb == u"answer") {
        behaviour.answer = value;
        behaviour.mode = Mode::Answer;
    } else if (verb == u"type") {
        // The type must be one letter from AnswerTypes; "ss" or "a" is refused.
        if (value.size() != 1 || !AnswerTypes.contains(value.at(0))) {
            *error = QStringLiteral("no D-Bus type ") + value;
            return false;
        }
        behaviour.type = value.at(0);
    } else if (verb == u"error") {
        behaviour.mode = Mode::Fail;
    } else if (verb == u"hang") {
        behaviour.mode = Mode::Hang;
    } else if (verb == u"crash") {
        behaviour.mode = Mode::Crash;
    } else if (verb == u"normal") {
        behaviour.mode = Mode::Answer;
    } else if (verb == u"callback") {
        // Empty text clears the callback; otherwise a dot must follow the first character:
        // "svc.Ping" passes, while "Ping" (-1) and ".Ping" (0) are refused.
        if (!value.isEmpty() && value.lastIndexOf(u'.') <= 0) {
            *error = QStringLiteral("callback target must be SERVICE.METHOD");
            return false;
        }
        behaviour.callback = value;
    } else {
        *error = QStringLiteral("unknown setting ") + verb;
        return false;
    }
    return true;
}

bool ScriptedService::parseArguments(const QStringList &arguments, QString *error)
{
    // Splits at the first '=', so "M=a=b" gives method M and value "a=b"; "=x" or text without '='
    // fails.
    const auto splitPair = [](const QString &text, QString *method, QString *value) {
        const int equals = text.indexOf(u'=');
        if (equals <= 0)
            return false;
        *method = text.left(equals);
        *value = text.mid(equals + 1);
        return true;
    };

    for (int i = 0; i < arguments.size(); ++i) {
        const QString &option = arguments.at(i);
        if (option == u"--help" || option == u"-h") {
            std::fputs(m_usage.toUtf8().constData(), stdout);
            // Ends the process with 0 at once, without returning to run.
            std::exit(0);
        }
        // Every option except the help options takes the next argument as its value, so "--hang"
        // as the last argument is a bad option.
        if (!option.startsWith(u"--") || i + 1 >= arguments.size()) {
            *error = QStringLiteral("bad option ") + option;
            return false;
        }
        const QString word = option.mid(2);
        const QString &value = arguments.at(++i);
        QString method;
        QString setting;
        bool ok = true;
        if (word == u"name") {
            m_busName = value;
        } else if (word == u"log") {
            // Append mode lets several runs write to one log file.
            FILE *file = std::fopen(value.toLocal8Bit().constData(), "a");
            if (!file) {
                *error = QStringLiteral("cannot open log %1: %2")
                             .arg(value, QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            m_log = file;
        } else if (word == u"answer" || word == u"type" || word == u"callback") {
            // When splitPair fails, *error stays empty and the generic message below is used.
            ok = splitPair(value, &method, &setting) && apply(word, method, setting, error);
        } else if (word == u"error" || word == u"hang" || word == u"crash") {
            ok = apply(word, value, QString(), error);
        } else {
            // Any other word is looked up among the aliases: "--channel BUSY" becomes
            // apply("answer", "SET_PRE_CHANNEL", "BUSY").
            const auto alias = std::find_if(m_aliases.cbegin(), m_aliases.cend(),
                                            [&word](const Alias &a) { return a.word == word; });
            if (alias == m_aliases.cend()) {
                *error = QStringLiteral("unknown option ") + option;
                return false;
            }
            ok = apply(alias->type ? QStringLiteral("type") : QStringLiteral("answer"),
                       alias->method, value, error);
        }
        if (!ok) {
            if (error->isEmpty())
                *error = QStringLiteral("bad value for ") + option;
            *error = option + u' ' + value + QStringLiteral(": ") + *error;
            return false;
        }
    }
    // Answer and type are checked only after all options, so "--answer X=5 --type X=i" works in
    // either order. "--type PUT_FRQ=i" alone fails, because the default answer "OK" is no integer.
    for (const QString &name : std::as_const(m_order)) {
        const Behaviour &behaviour = m_methods.value(name);
        if (!typedValue(behaviour.answer, behaviour.type)) {
            *error = QStringLiteral("the answer \"%1\" of %2 is no value of type %3")
                         .arg(behaviour.answer, name, behaviour.type);
            return false;
        }
    }
    return true;
}

// Returns 2 for usage errors, 1 when the bus, the path or the name cannot be had, and otherwise
// the exit code of the event loop.
int ScriptedService::run(const QStringList &arguments)
{
    QString error;
    if (!parseArguments(arguments, &error)) {
        std::fprintf(stderr, "%s: %s\n\n%s", qPrintable(m_tool), qPrintable(error),
                     qPrintable(m_usage));
        return 2;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "%s: no session bus: %s\n", qPrintable(m_tool),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // SingleNode serves "/" itself and no child paths.
    if (!bus.registerVirtualObject(ObjectPath, this, QDBusConnection::SingleNode)) {
        std::fprintf(stderr, "%s: cannot serve path /: %s\n", qPrintable(m_tool),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // With these flags the request fails at once if another connection holds the name, instead of
    // waiting in the queue, and no later client can take the name over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned =
        bus.interface()->registerService(m_busName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // A valid reply other than ServiceRegistered means another connection has the name.
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "%s: cannot own the name %s: %s\n", qPrintable(m_tool),
                     qPrintable(m_busName),
                     owned.isValid() ? "owned by another connection"
                                     : qPrintable(owned.error().message()));
        return 1;
    }
    // QDBusConnection::connect takes the slot by its name only; the result is
    // checked, so a misspelt name cannot go unnoticed.
    if (!bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                     QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"),
                     this, SLOT(onBusDisconnected()))) {
        std::fprintf(stderr, "%s: cannot watch the bus connection\n", qPrintable(m_tool));
        return 1;
    }

    // Control lines are read only once the event loop runs, after the name is owned; the notifier
    // is parented to this service.
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &ScriptedService::readControl);

    // Printed only after the name is owned and the handlers are connected, so a test that waits
    // for READY can call at once.
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Reached through the Disconnected signal that Qt emits on its local path when the bus connection
// is lost; it ends the event loop with 0.
void ScriptedService::onBusDisconnected()
{
    log(QStringLiteral("BUS GONE"));
    QCoreApplication::exit(0);
}

// Each wake-up reads up to 4096 bytes. m_partial keeps an incomplete last line until its newline
// arrives, so a line split across reads is handled once and whole.
void ScriptedService::readControl()
{
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
        // End of the control lines (a bus-activated service gets /dev/null):
        // the service keeps serving.
        if (got == 0 || (errno != EINTR && errno != EAGAIN))
            m_stdin->setEnabled(false);
        return;
    }
    m_partial.append(buffer, got);
    qsizetype newline;
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        QString line = QString::fromUtf8(m_partial.left(newline));
        m_partial.remove(0, newline + 1);
        // Strips the '\r' of CRLF endings so that verbs and values match exactly.
        if (line.endsWith(u'\r'))
            line.chop(1);
        control(line);
    }
}

// Control lines:
//   answer METHOD TEXT     (TEXT is the rest of the line, blanks and all)
//   type METHOD T | error METHOD | hang METHOD | crash METHOD | normal METHOD
//   callback METHOD [SERVICE.MEMBER]
//   <alias> VALUE          (e.g. "port 3")
//   ping
void ScriptedService::control(const QString &line)
{
    // The verb is the text before the first blank. Every line is logged as CONTROL or CONTROL
    // ERROR, which is the confirmation a driver waits for.
    const QString verb = line.section(u' ', 0, 0);
    QString error;
    bool ok = false;
    if (verb == u"ping") {
        ok = line == u"ping";
    } else if (verb == u"answer" || verb == u"callback") {
        const QString method = line.section(u' ', 1, 1);
        // Skips the verb, a blank, the method and a blank, so the text keeps its blanks: "answer
        // PUT_FRQ OK 5" gives start 15 and the text "OK 5". "callback M" alone has start past the
        // end, gets empty text and clears the callback.
        const int start = verb.size() + 1 + method.size() + 1;
        ok = apply(verb, method, start <= line.size() ? line.mid(start) : QString(), &error);
    } else if (verb == u"type") {
        // The type is everything after the second blank, so extra words make it longer than one
        // letter and it is refused.
        ok = apply(verb, line.section(u' ', 1, 1), line.section(u' ', 2), &error);
    } else if (verb == u"error" || verb == u"hang" || verb == u"crash" || verb == u"normal") {
        // The method is the rest of the line, so "hang A B" looks for a method named "A B" and
        // fails.
        ok = apply(verb, line.section(u' ', 1), QString(), &error);
    } else {
        // An alias takes everything after its word as the value; a verb that matches no alias
        // leaves ok false.
        for (const Alias &alias : std::as_const(m_aliases)) {
            if (alias.word == verb) {
                ok = apply(alias.type ? QStringLiteral("type") : QStringLiteral("answer"),
                           alias.method, line.mid(verb.size() + 1), &error);
                break;
            }
        }
    }
    log((ok ? QStringLiteral("CONTROL ") : QStringLiteral("CONTROL ERROR ")) + line);
}

// Splits at the last dot: "org.x.Svc.Ping" calls member "Ping" of service "org.x.Svc" at "/",
// using the service name as the interface too. The result is only logged, as the first reply
// argument or the error message, and the scripted answer follows either way.
void ScriptedService::runCallback(const QString &target)
{
    const int dot = target.lastIndexOf(u'.');
    const QString service = target.left(dot);
    const QString member = target.mid(dot + 1);
    const QDBusMessage call = QDBusMessage::createMethodCall(service, ObjectPath, service, member);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, CallbackTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        log(QStringLiteral("CALLBACK %1 %2").arg(target, argumentText(reply.arguments().value(0))));
    else
        log(QStringLiteral("CALLBACK %1 FAILED %2").arg(target, reply.errorMessage()));
}

// Returns a fragment only for "/", with one interface named after the bus name. The out argument
// shows the contract's type, not a type set later with --type or a control line.
QString ScriptedService::introspect(const QString &path) const
{
    if (path != ObjectPath)
        return QString();
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(m_busName);
    for (const QString &name : m_order) {
        const Method &method = m_methods.value(name).method;
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(name);
        for (QChar type : method.signature)
            xml += QStringLiteral("      <arg type=\"%1\" direction=\"in\"/>\n").arg(type);
        xml += QStringLiteral("      <arg type=\"%1\" direction=\"out\"/>\n").arg(method.type);
        xml += QStringLiteral("    </method>\n");
    }
    xml += QStringLiteral("  </interface>\n");
    return xml;
}

// Declines signals and replies and leaves introspection to Qt; every other method call is handled
// here and true is returned.
bool ScriptedService::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    if (message.interface() == Introspectable)
        return false;   // answered by Qt from introspect()

    const QString member = message.member();
    // Sends nothing when the caller flagged that it expects no reply.
    const auto reply = [&](const QDBusMessage &answer) {
        if (message.isReplyRequired())
            connection.send(answer);
    };

    QStringList arguments;
    for (const QVariant &argument : message.arguments())
        arguments.append(argumentText(argument));
    // trimmed() drops the trailing blank of a call without arguments; a call with one argument
    // logs e.g. "CALL PUT_FRQ 15000,5".
    log((QStringLiteral("CALL ") + member + u' ' + arguments.join(u' ')).trimmed());

    const auto it = m_methods.find(member);
    // A call without an interface is accepted; otherwise the interface must equal the bus name.
    if ((!message.interface().isEmpty() && message.interface() != m_busName) || it == m_methods.end()) {
        log(QStringLiteral("UNKNOWN %1.%2").arg(message.interface(), member));
        reply(message.createErrorReply(QDBusError::UnknownMethod,
                                       QStringLiteral("No method %1 in interface %2")
                                           .arg(member, message.interface())));
        return true;
    }
    const Behaviour &behaviour = *it;
    // Compared exactly with the contract: a call sending an int ("i") to a method taking "s" is
    // refused with InvalidArgs.
    if (message.signature() != behaviour.method.signature) {
        log(QStringLiteral("REFUSED %1 signature \"%2\", expected \"%3\"")
                .arg(member, message.signature(), behaviour.method.signature));
        const QString why = QStringLiteral("%1 takes \"%2\", not \"%3\"")
                                .arg(member, behaviour.method.signature, message.signature());
        reply(message.createErrorReply(QDBusError::InvalidArgs, why));
        return true;
    }

    // The mode is handled before the callback, so error, hang and crash never run the callback.
    switch (behaviour.mode) {
    case Mode::Fail:
        log(QStringLiteral("ERROR ") + member);
        reply(message.createErrorReply(m_busName + QStringLiteral(".Error.Scripted"),
                                       QStringLiteral("Scripted error in ") + member));
        return true;
    case Mode::Hang:
        log(QStringLiteral("HANG ") + member);
        // The message is kept and never answered, so only the caller's timeout ends the call.
        m_held.append(message);
        return true;
    case Mode::Crash:
        log(QStringLiteral("CRASH ") + member);
        // _Exit ends the process without destructors or stdio flushing; the CRASH line above was
        // already flushed by log.
        std::_Exit(CrashExitCode);
    case Mode::Answer:
        break;
    }

    if (!behaviour.callback.isEmpty())
        runCallback(behaviour.callback);
    // Checked again at each reply because control lines set answer and type one at a time; a
    // mismatch becomes a Failed error rather than a wrong value.
    const std::optional<QVariant> value = typedValue(behaviour.answer, behaviour.type);
    if (!value) {
        log(QStringLiteral("BAD ANSWER %1 \"%2\" is no value of type %3")
                .arg(member, behaviour.answer, behaviour.type));
        reply(message.createErrorReply(QDBusError::Failed,
                                       QStringLiteral("Scripted answer is no value of its type")));
        return true;
    }
    log(QStringLiteral("REPLY %1 %2").arg(member, behaviour.answer));
    reply(message.createReply(*value));
    return true;
}
