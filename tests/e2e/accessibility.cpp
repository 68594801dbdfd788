/*
 * Starts an AT-SPI bus launcher against the session bus, connects to the accessibility bus it
 * announces, and reads the names and texts of one application's accessible objects over that bus.
 * start must succeed first, because it sets the named connection that every later call opens by
 * name. findApplication picks the application's unique bus name once and caches it in m_service,
 * which names, pathOf, nameAt and textAt all use. nameAt and textAt return empty until names or
 * pathOf has found the application. names and pathOf both go through walk, a depth-first descent
 * over GetChildren replies that hands each object's path and Name property to a visitor.
 */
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
// The root is at depth 0, so at most 13 levels are visited. Objects at depth 12 are still visited,
// but their children are not fetched.
constexpr int MaxDepth = 12;
// Every blocking D-Bus call here waits at most this long. A call that times out yields an error
// reply, and so an empty result.
constexpr int CallTimeoutMs = 2000;

} // namespace

AccessibilityBus::~AccessibilityBus()
{
    // The connection name is set only once start has an address, so a bus that never came up is
    // not disconnected.
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_launcher.state() != QProcess::NotRunning) {
        m_launcher.terminate();
        // Only a launcher still running is asked to stop, with up to 3 s to exit.
        m_launcher.waitForFinished(3000);
    }
}

bool AccessibilityBus::start(const QString &display, QString *error)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    // Without a session bus the launcher could not register org.a11y.Bus there, and the polling
    // below would find nothing.
    if (!session.isConnected()) {
        *error = QStringLiteral("no session bus");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The launcher gets the test's X display, so it runs against the private Xvfb server.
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
    // Polls every 50 ms for up to 10 s, and gives up at once if the launcher exits. A registered
    // name whose GetAddress reply is invalid or empty is asked again on the next round.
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
    // m_connectionName is kept even when this fails, and the destructor then disconnects it.
    if (!QDBusConnection::connectToBus(address, m_connectionName).isConnected()) {
        *error = QStringLiteral("cannot connect to the accessibility bus at ") + address;
        return false;
    }
    return true;
}

bool AccessibilityBus::findApplication(const QString &application)
{
    // Once a service is cached it is returned for any application argument.
    if (!m_service.isEmpty())
        return true;
    QDBusConnection bus(m_connectionName);
    const QStringList services = bus.interface()->registeredServiceNames().value();
    for (const QString &service : services) {
        // Only unique names (those starting with ':') are tried, each asked for the Name of its
        // root object. The first whose name equals application is kept, so well-known names are
        // never matched.
        if (service.startsWith(QLatin1Char(':')) && nameOf(service, RootPath) == application) {
            m_service = service;
            return true;
        }
    }
    return false;
}

QStringList AccessibilityBus::names(const QString &application)
{
    QStringList result;
    if (findApplication(application))
        walk(m_service, RootPath, 0, [&](const QString &, const QString &name) {
            result << name;
            return false;
        });
    return result;
}

QString AccessibilityBus::pathOf(const QString &application, const QStringList &names)
{
    QString found;
    if (findApplication(application))
        walk(m_service, RootPath, 0, [&](const QString &path, const QString &name) {
            if (names.contains(name))
                found = path;
            return !found.isEmpty();
        });
    return found;
}

QString AccessibilityBus::nameAt(const QString &path)
{
    return m_service.isEmpty() ? QString() : nameOf(m_service, path);
}

QString AccessibilityBus::textAt(const QString &path)
{
    if (m_service.isEmpty())
        return QString();
    QDBusMessage get = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("org.a11y.atspi.Text"),
                                                      QStringLiteral("GetText"));
    // The offsets 0 and -1 request the text from its start to its end.
    get << 0 << -1;
    const QDBusMessage text = QDBusConnection(m_connectionName).call(get, QDBus::Block, CallTimeoutMs);
    if (text.type() != QDBusMessage::ReplyMessage || text.arguments().isEmpty())
        return QString();
    return text.arguments().first().toString();
}

QString AccessibilityBus::nameOf(const QString &service, const QString &path)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << AccessibleInterface << QStringLiteral("Name");
    const QDBusMessage name = QDBusConnection(m_connectionName).call(get, QDBus::Block, CallTimeoutMs);
    if (name.type() != QDBusMessage::ReplyMessage || name.arguments().isEmpty())
        return QString();
    // Properties.Get answers with a variant inside the reply's variant, so it is unwrapped twice.
    // A value that is not a string gives an empty string.
    return name.arguments().first().value<QDBusVariant>().variant().toString();
}

bool AccessibilityBus::walk(const QString &service, const QString &path, int depth,
                            const std::function<bool(const QString &, const QString &)> &visit)
{
    // The visitor sees an object before its children, so a parent is reported before anything
    // below it.
    if (visit(path, nameOf(service, path)))
        return true;
    if (depth >= MaxDepth)
        return false;

    QDBusMessage children = QDBusMessage::createMethodCall(service, path, AccessibleInterface,
                                                           QStringLiteral("GetChildren"));
    const QDBusMessage reply =
        QDBusConnection(m_connectionName).call(children, QDBus::Block, CallTimeoutMs);
    // An object that does not answer GetChildren counts as a leaf, not as a failure of the whole
    // walk.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // The array of (service, path) structures is read completely and closed before any recursion
    // starts.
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
    // Children of this application only: a reference elsewhere (the
    // registry's root) would lead out of it.
    for (const auto &[childService, childPath] : found) {
        // An empty service counts as this application. The recursion passes the parent's service
        // on, not the child's.
        if (!childService.isEmpty() && childService != service)
            continue;
        // A true from any descendant stops the walk and propagates up unchanged.
        if (walk(service, childPath, depth + 1, visit))
            return true;
    }
    return false;
}
