/*
 * Serves the port switcher's calls over the session bus. registerOnBus exports this object at "/"
 * and then claims the profile's bus name, recording why in m_registrationError when it cannot.
 * CLOSE_COM and OPEN_COM both go through setPortOpen and then emit portRequestHandled. The
 * destructor undoes only what registration reached.
 */
#include "link/class_mcomm.h"

#include "app/profile.h"
#include "app/vberror.h"
#include "link/receiver.h"
#include "link/serialport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>

#include <exception>

namespace {

const QString ObjectPath = QStringLiteral("/");
const QString AnswerOk = QStringLiteral("OK");
const QString AnswerError = QStringLiteral("ERROR");

// "process 1234 (marend)", or as much of it as the bus and /proc tell.
QString describeOwner(QDBusConnectionInterface *daemon, const QString &name)
{
    // Without a pid from the bus the owner is described generically. /proc is read only with a
    // pid, and an unreadable or empty comm file leaves just the pid.
    const QDBusReply<uint> pid = daemon->servicePid(name);
    if (!pid.isValid())
        return QStringLiteral("another program");
    QString text = QStringLiteral("process %1").arg(pid.value());
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid.value()));
    if (comm.open(QIODevice::ReadOnly)) {
        const QString command = QString::fromLocal8Bit(comm.readAll()).trimmed();
        if (!command.isEmpty())
            text += QStringLiteral(" (") + command + u')';
    }
    return text;
}

} // namespace

QString class_mcomm::busName()
{
    return profile::busName();
}
const QString class_mcomm::ProgramName = QStringLiteral("MAREND");

class_mcomm::class_mcomm(PortHost port, QObject *parent)
    : QObject(parent), m_port(std::move(port)), m_busName(busName())
{
}

class_mcomm::~class_mcomm()
{
    // Each step is undone only if registerOnBus completed it, tracked by m_registered and
    // m_objectExported.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (m_registered)
        bus.unregisterService(m_busName);
    if (m_objectExported)
        bus.unregisterObject(ObjectPath);
}

bool class_mcomm::registerOnBus()
{
    // After success, repeated calls return at once. After a failure they try again, with the
    // earlier error text cleared first.
    if (m_registered)
        return true;
    m_registrationError.clear();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QString reason = bus.lastError().message();
        m_registrationError = QStringLiteral("No D-Bus session bus")
                              + (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + u')')
                              + QStringLiteral(": the port switcher cannot reach this program.");
        return false;
    }

    // The object first, so that the first call after the name is owned
    // (the one that started the program by activation) finds it.
    if (!m_objectExported) {
        // ExportScriptableSlots puts only the Q_SCRIPTABLE slots on the bus, so setPortOpen stays
        // private. m_objectExported keeps a retry after a later name failure from exporting a
        // second time.
        if (!bus.registerObject(ObjectPath, this, QDBusConnection::ExportScriptableSlots)) {
            m_registrationError = QStringLiteral("Cannot export %1 at path \"/\": %2")
                                      .arg(m_busName, bus.lastError().message());
            return false;
        }
        m_objectExported = true;
    }

    QDBusConnectionInterface *daemon = bus.interface();
    // DontQueueService makes the request fail at once instead of waiting behind the current owner.
    // DontAllowReplacement keeps a later instance from taking the name away.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        daemon->registerService(m_busName, QDBusConnectionInterface::DontQueueService,
                                QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        m_registrationError = QStringLiteral("Cannot own the bus name %1: %2")
                                  .arg(m_busName, reply.error().message());
        return false;
    }
    // Any other reply, such as the name being in use, leaves the object exported but the name
    // unowned, with m_registered still false.
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_registrationError =
            QStringLiteral("The bus name %1 is owned by %2 already, probably another instance of "
                           "MAREND; the port switcher cannot reach this one.")
                .arg(m_busName, describeOwner(daemon, m_busName));
        return false;
    }
    m_registered = true;
    return true;
}

QString class_mcomm::GET_PRGM_NAME()
{
    return ProgramName;
}

QString class_mcomm::CLOSE_COM()
{
    const QString answer = setPortOpen(false);
    emit portRequestHandled();
    return answer;
}

QString class_mcomm::OPEN_COM()
{
    const QString answer = setPortOpen(true);
    emit portRequestHandled();
    return answer;
}

QString class_mcomm::setPortOpen(bool open)
{
    // Nothing may escape: an exception leaving a slot that the bus called
    // would end the program.
    try {
        // Once a receiver host is set, the port host is ignored even when the receiver host yields
        // null; that case answers ERROR instead of falling back to the port.
        if (m_receiver) {
            Receiver *receiver = m_receiver();
            if (!receiver)
                return AnswerError;
            if (receiver->portOpen() != open)
                receiver->setPortOpen(open);
            return AnswerOk;
        }
        SerialPort *port = m_port ? m_port() : nullptr;
        if (!port)
            return AnswerError;
        if (port->portOpen() != open)
            port->setPortOpen(open);
        return AnswerOk;
    } catch (const VbError &) {
        return AnswerError;
    } catch (const std::exception &) {
        return AnswerError;
    }
}
