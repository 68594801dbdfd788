#include "accessibility.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>

namespace {

const QString AccessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString RootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
constexpr int MaxDepth = 12;
constexpr int CallTimeoutMs = 2000;

} // namespace

AccessibilityBus::~AccessibilityBus()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_launcher.state() != QProcess::NotRunning) {
        m_launcher.terminate();
        m_launcher.waitForFinished(3000);
    }
}

bool AccessibilityBus::start(const QString &display, QString *error)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        *error = QStringLiteral("no session bus");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    m_launcher.setProcessEnvironment(env);
    m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                     {QStringLiteral("--launch-immediately")});
    if (!m_launcher.waitForStarted(5000)) {
        *error = QStringLiteral("at-spi-bus-launcher did not start: ") + m_launcher.errorString();
        return false;
    }
    QDeadlineTimer deadline(10000);
    QString address;
    while (!deadline.hasExpired() && m_launcher.state() == QProcess::Running) {
        if (session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"))) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
            QDBusReply<QString> reply = session.call(call, QDBus::Block, CallTimeoutMs);
            if (reply.isValid() && !reply.value().isEmpty()) {
                address = reply.value();
                break;
            }
        }
        QThread::msleep(50);
    }
    if (address.isEmpty()) {
        *error = QStringLiteral("the accessibility bus did not come up");
        return false;
    }
    m_connectionName = QStringLiteral("accessibility");
    if (!QDBusConnection::connectToBus(address, m_connectionName).isConnected()) {
        *error = QStringLiteral("cannot connect to the accessibility bus at ") + address;
        return false;
    }
    return true;
}

QStringList AccessibilityBus::names(const QString &application)
{
    QDBusConnection bus(m_connectionName);
    if (m_service.isEmpty()) {
        const QStringList services = bus.interface()->registeredServiceNames().value();
        for (const QString &service : services) {
            if (service.startsWith(QLatin1Char(':')) && nameOf(service, RootPath) == application) {
                m_service = service;
                break;
            }
        }
    }
    QStringList result;
    if (!m_service.isEmpty())
        collect(m_service, RootPath, 0, &result);
    return result;
}

QString AccessibilityBus::nameOf(const QString &service, const QString &path)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << AccessibleInterface << QStringLiteral("Name");
    const QDBusMessage name = QDBusConnection(m_connectionName).call(get, QDBus::Block, CallTimeoutMs);
    if (name.type() != QDBusMessage::ReplyMessage || name.arguments().isEmpty())
        return QString();
    return name.arguments().first().value<QDBusVariant>().variant().toString();
}

void AccessibilityBus::collect(const QString &service, const QString &path, int depth,
                               QStringList *names)
{
    QDBusConnection bus(m_connectionName);
    names->append(nameOf(service, path));
    if (depth >= MaxDepth)
        return;

    QDBusMessage children = QDBusMessage::createMethodCall(service, path, AccessibleInterface,
                                                           QStringLiteral("GetChildren"));
    const QDBusMessage reply = bus.call(children, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    QList<std::pair<QString, QString>> found;
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString childService;
        QDBusObjectPath childPath;
        list.beginStructure();
        list >> childService >> childPath;
        list.endStructure();
        found.append({childService, childPath.path()});
    }
    list.endArray();
    for (const auto &[childService, childPath] : found)
        collect(childService.isEmpty() ? service : childService, childPath, depth + 1, names);
}
