#include "link/hamlibrules.h"

#include "app/usersettings.h"
#include "link/hamlibdebug.h"
#include "netcontrol/rigctlserver.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <hamlib/rig.h>

#include <algorithm>
#include <cmath>

namespace hamlib {

namespace {

const QString App = QStringLiteral("MAREND");
const QString Section = QStringLiteral("Communication");
constexpr int DbPerSUnit = 6;
constexpr int S9 = 9;
constexpr quint16 DefaultNetworkPort = 4532;

} // namespace

QString storedReceiverText()
{
    return GetSetting(App, Section, QStringLiteral("RECEIVER"), QString());
}

int receiverModel(const QString &stored)
{
    bool ok = false;
    const int number = stored.trimmed().toInt(&ok);
    return ok && number > 0 ? number : 0;
}

QString storedRigPath()
{
    return GetSetting(App, Section, QStringLiteral("RIG_PATH"), QString()).trimmed();
}

qint16 linkStateOf(int hamlibCode)
{
    switch (std::abs(hamlibCode)) {
    case RIG_OK:
        return 0;
    case RIG_ETIMEOUT:
    case RIG_EIO:
    case RIG_ECONF:
    case RIG_ENOMEM:
    case RIG_EINTERNAL:
    case RIG_BUSERROR:
    case RIG_BUSBUSY:
    case RIG_EPOWER:
        return 2;
    default:
        // invalid, protocol error, rejected, truncated, not available...:
        // something answered, but not with a yes
        return 1;
    }
}

bool needsReopen(int hamlibCode)
{
    switch (std::abs(hamlibCode)) {
    case RIG_EIO:
    case RIG_BUSERROR:
    case RIG_ECONF:
        return true;
    default:
        return false;
    }
}

QString sUnitsText(int dbOverS9)
{
    if (dbOverS9 > 0)
        return QStringLiteral("S9+%1").arg(dbOverS9);
    // Rounded to the nearest S-unit; S0 is as low as the scale goes.
    const int units = std::max(0, S9 + int(std::lround(double(dbOverS9) / DbPerSUnit)));
    return QStringLiteral("S%1").arg(units);
}

QStringList signalLevelChoices()
{
    QStringList choices;
    for (int unit = 1; unit <= S9; ++unit)
        choices << QStringLiteral("S%1").arg(unit);
    for (int over = 10; over <= 60; over += 10)
        choices << QStringLiteral("S9+%1").arg(over);
    return choices;
}

std::optional<int> dbOverS9(const QString &sUnits)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*[sS]?\\s*([0-9])\\s*(?:\\+\\s*([0-9]{1,2}))?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(sUnits);
    if (!match.hasMatch())
        return std::nullopt;
    const int unit = match.captured(1).toInt();
    if (match.capturedLength(2) > 0) {
        if (unit != S9)
            return std::nullopt;
        return match.captured(2).toInt();
    }
    return (unit - S9) * DbPerSUnit;
}

std::optional<QString> knownModeName(const QString &stationMode)
{
    const QByteArray name = stationMode.trimmed().toUpper().toLatin1();
    if (name.isEmpty())
        return std::nullopt;
    const rmode_t mode = rig_parse_mode(name.constData());
    if (mode == RIG_MODE_NONE)
        return std::nullopt;
    return QString::fromLatin1(rig_strrmode(mode));
}

QStringList modeNames(quint64 modeMask)
{
    QStringList names;
    for (int bit = 0; bit < 64; ++bit) {
        const quint64 mode = quint64(1) << bit;
        if (!(modeMask & mode))
            continue;
        const QString name = QString::fromLatin1(rig_strrmode(rmode_t(mode)));
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

QString Model::text() const
{
    return QStringLiteral("%1 %2 (%3)").arg(maker, name).arg(number);
}

namespace {

int collectModel(const struct rig_caps *caps, rig_ptr_t data)
{
    auto *list = static_cast<QList<Model> *>(data);
    list->append(Model{int(caps->rig_model), QString::fromUtf8(caps->mfg_name).trimmed(),
                       QString::fromUtf8(caps->model_name).trimmed()});
    return 1;   // go on
}

void loadBackends()
{
    static const bool loaded = [] {
        // Hamlib talks on stderr unless told otherwise; the link start sets
        // the level asked for (VELM.INI RIG_DEBUG), and loading keeps it.
        setDebugLevel(debugLevel());
        rig_load_all_backends();
        return true;
    }();
    Q_UNUSED(loaded);
}

} // namespace

QList<Model> models()
{
    loadBackends();
    QList<Model> list;
    rig_list_foreach(collectModel, &list);
    std::sort(list.begin(), list.end(), [](const Model &a, const Model &b) {
        const int order = QString::compare(a.text(), b.text(), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.number < b.number;
    });
    return list;
}

bool isNetworkModel(int number)
{
    loadBackends();
    const struct rig_caps *caps = rig_get_caps(rig_model_t(number));
    return caps && (caps->port_type == RIG_PORT_NETWORK || caps->port_type == RIG_PORT_UDP_NETWORK);
}

std::optional<HostPort> hostPort(const QString &path)
{
    const QString text = path.trimmed();
    if (text.isEmpty() || text.startsWith(u'/'))
        return std::nullopt;
    static const QRegularExpression bracketed(QStringLiteral("^\\[([^\\]]+)\\](?::([0-9]{1,5}))?$"));
    static const QRegularExpression plain(QStringLiteral("^([^:\\s]+)(?::([0-9]{1,5}))?$"));
    QRegularExpressionMatch match = bracketed.match(text);
    if (!match.hasMatch())
        match = plain.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    HostPort result;
    result.host = match.captured(1);
    result.port = DefaultNetworkPort;
    if (match.capturedLength(2) > 0) {
        const uint port = match.captured(2).toUInt();
        if (port == 0 || port > 65535)
            return std::nullopt;
        result.port = quint16(port);
    }
    return result;
}

namespace {

// An IPv4-mapped IPv6 address ("::ffff:127.0.0.1") as the IPv4 address it
// reaches.
QHostAddress plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped && address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(v4) : address;
}

// Whether a connection to this address stays on this machine: a loopback
// address, an unspecified one (0.0.0.0 and :: reach the machine itself) or
// the address of one of its interfaces.
bool isLocalAddress(const QHostAddress &given)
{
    const QHostAddress address = plain(given);
    if (address.isNull())
        return false;
    if (address.isLoopback() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6
        || address == QHostAddress::Any)
        return true;
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    return std::any_of(own.cbegin(), own.cend(), [&](const QHostAddress &ownAddress) {
        return plain(ownAddress).isEqual(address, QHostAddress::StrictConversion);
    });
}

bool isThisMachine(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    if (!address.isNull())
        return isLocalAddress(address);
    // A name (or a shorthand such as 127.1) is what the resolver makes of
    // it, as for Hamlib's own connection: any of its addresses on this
    // machine is this machine.
    const QHostInfo info = QHostInfo::fromName(host);
    const QList<QHostAddress> addresses = info.addresses();
    return std::any_of(addresses.cbegin(), addresses.cend(), isLocalAddress);
}

} // namespace

bool pointsAtOwnPort(const QString &rigPath, const QString &listenPortText,
                     const QString &listenAddressText)
{
    const rigctl::ListenSettings own = rigctl::listenSettings(listenPortText, listenAddressText);
    if (!own.enabled)
        return false;
    const std::optional<HostPort> target = hostPort(rigPath.isEmpty() ? QStringLiteral("localhost") : rigPath);
    // Any address of this machine with the program's own port is refused,
    // whichever address the port listens on: the unspecified addresses and
    // the host name reach a loopback listener too, and the listening
    // address can change with the next start.
    return target && target->port == own.port && isThisMachine(target->host);
}

} // namespace hamlib
