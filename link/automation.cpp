/*
 * Wraps a D-Bus service as an automation object, using the ProgId as both the bus name and the
 * interface name. The constructor needs a session bus; it asks the bus daemon whether the name is
 * owned and, if not, asks it to start the service, turning any failure into CannotCreateObject.
 * call() sends a method call to object path "/" and maps error replies to VbError. callText and
 * callInt16 pass the first reply argument through answerText or answerInt16, which unwrap a D-Bus
 * variant and convert by type, raising TypeMismatch or Overflow when the value does not fit.
 */
#include "link/automation.h"

#include "app/numbers.h"
#include "app/vberror.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLocale>

namespace {

const QString ObjectPath = QStringLiteral("/");
const QString BusDaemon = QStringLiteral("org.freedesktop.DBus");
const QString BusDaemonPath = QStringLiteral("/org/freedesktop/DBus");
const QString NameHasNoOwner = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");

[[noreturn]] void cannotCreate(const QString &progId)
{
    throw VbError(VbError::CannotCreateObject, QStringLiteral("Cannot create object ") + progId);
}

[[noreturn]] void typeMismatch()
{
    throw VbError(VbError::TypeMismatch, QStringLiteral("Type mismatch"));
}

[[noreturn]] void overflow()
{
    throw VbError(VbError::Overflow, QStringLiteral("Overflow"));
}

// Makes a blocking call to the bus daemon on its own path and interface and returns the reply, or
// the error message, as it came.
QDBusMessage askBusDaemon(const QDBusConnection &bus, const QString &method,
                          const QVariantList &arguments, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(BusDaemon, BusDaemonPath, BusDaemon, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, timeoutMs);
}

// Removes one level of D-Bus variant, so a method returning "v" converts like one returning the
// plain type.
QVariant unwrapped(const QVariant &answer)
{
    if (answer.metaType() == QMetaType::fromType<QDBusVariant>())
        return answer.value<QDBusVariant>().variant();
    return answer;
}

// These match the D-Bus signed types n, i and x. The byte type is unsigned, so UChar appears only
// in the unsigned list.
bool isSignedInteger(int type)
{
    return type == QMetaType::Short || type == QMetaType::Int || type == QMetaType::LongLong;
}

bool isUnsignedInteger(int type)
{
    return type == QMetaType::UChar || type == QMetaType::UShort || type == QMetaType::UInt
           || type == QMetaType::ULongLong;
}

} // namespace

AutomationObject::AutomationObject(const QString &progId, int timeoutMs, Wait wait)
    : m_progId(progId), m_timeoutMs(timeoutMs), m_wait(wait)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        cannotCreate(m_progId);

    // An error or a timeout here counts as a failure to create. An owned name needs nothing more.
    const QDBusMessage owned = askBusDaemon(bus, QStringLiteral("NameHasOwner"), {m_progId},
                                            m_timeoutMs);
    if (owned.type() != QDBusMessage::ReplyMessage)
        cannotCreate(m_progId);
    if (owned.arguments().value(0).toBool())
        return;

    // Not running: a server with a service file is started now, as creating
    // an object starts its server; the bus answers an error for any other.
    const QDBusMessage started = askBusDaemon(bus, QStringLiteral("StartServiceByName"),
                                              {m_progId, 0u}, m_timeoutMs);
    if (started.type() != QDBusMessage::ReplyMessage)
        cannotCreate(m_progId);
}

QVariant AutomationObject::call(const QString &method, const QVariantList &arguments) const
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        cannotCreate(m_progId);

    QDBusMessage message = QDBusMessage::createMethodCall(m_progId, ObjectPath, m_progId, method);
    message.setArguments(arguments);
    // With Wait::ServingCalls, BlockWithGui keeps processing events while waiting; otherwise the
    // wait blocks outright.
    const QDBusMessage reply = bus.call(
        message, m_wait == Wait::ServingCalls ? QDBus::BlockWithGui : QDBus::Block, m_timeoutMs);

    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        // A vanished or never-started service reads as a failure to create. Any other error
        // becomes AutomationError, carrying its message, or its name if the message is empty.
        if (error.type() == QDBusError::ServiceUnknown || error.name() == NameHasNoOwner)
            cannotCreate(m_progId);
        throw VbError(VbError::AutomationError,
                      error.message().isEmpty() ? error.name() : error.message());
    }
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw VbError(VbError::AutomationError, QStringLiteral("Automation error"));
    // Only the first argument is used. A reply without arguments yields an invalid QVariant.
    return unwrapped(reply.arguments().value(0));
}

QString AutomationObject::callText(const QString &method, const QVariantList &arguments) const
{
    return answerText(call(method, arguments));
}

qint16 AutomationObject::callInt16(const QString &method, const QVariantList &arguments) const
{
    return answerInt16(call(method, arguments));
}

QString AutomationObject::answerText(const QVariant &answer)
{
    const QVariant value = unwrapped(answer);
    // A method with no return value gives an empty text rather than a type mismatch.
    if (!value.isValid())
        return QString();
    const int type = value.metaType().id();
    if (type == QMetaType::QString)
        return value.toString();
    if (isSignedInteger(type))
        return QString::number(value.toLongLong());
    if (isUnsignedInteger(type))
        return QString::number(value.toULongLong());
    // Uses the C locale and 15 significant digits, so 0.1 gives "0.1" and 1e20 gives "1e+20",
    // whatever the user's locale.
    if (type == QMetaType::Double)
        return QLocale::c().toString(value.toDouble(), 'g', 15);
    typeMismatch();
}

qint16 AutomationObject::answerInt16(const QVariant &answer)
{
    const QVariant value = unwrapped(answer);
    const int type = value.metaType().id();
    // Range -32768..32767: for example, 40000 raises Overflow.
    if (isSignedInteger(type)) {
        const qlonglong number = value.toLongLong();
        if (number < -32768 || number > 32767)
            overflow();
        return qint16(number);
    }
    if (isUnsignedInteger(type)) {
        const qulonglong number = value.toULongLong();
        if (number > 32767)
            overflow();
        return qint16(number);
    }
    // Doubles and strings go to num::toInteger, whose rounding and errors apply.
    if (type == QMetaType::Double)
        return num::toInteger(value.toDouble());
    if (type == QMetaType::QString)
        return num::toInteger(value.toString());
    // Any other type, including an invalid value from a method with no return value, raises
    // TypeMismatch here, unlike in answerText.
    typeMismatch();
}
