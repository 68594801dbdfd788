#include "stations/stationlocation.h"

#include "app/inifile.h"

#include <QHash>

#include <libpq-fe.h>

namespace {

// Unless the address says otherwise: give up on an unreachable server after
// a few seconds instead of the system's TCP timeout of minutes (the window
// waits for it), and tell the server's administrator who is connected.
const char *const kDefaults[][2] = {
    {"connect_timeout", "5"},
    {"application_name", "MAREND"},
};

QString quoted(const QString &value)
{
    QString text = value;
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + text + u'\'';
}

// The client library's defaults as it would fill them in (environment
// PGHOST, PGPORT, PGDATABASE...), for naming the server in messages.
QHash<QString, QString> clientDefaults()
{
    QHash<QString, QString> values;
    PQconninfoOption *options = PQconndefaults();
    if (!options)
        return values;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (o->val && *o->val)
            values.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);
    return values;
}

} // namespace

bool StationLocation::isServerAddress(const QString &database)
{
    const QString t = database.trimmed();
    return t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// The key's value when it names a database, else the station file.
static QString chosenDatabase(const QString &keyValue, const QString &mdbFile)
{
    const QString key = keyValue.trimmed();
    return key.isEmpty() ? mdbFile : key;
}

StationLocation StationLocation::fromStationsKey(const QString &keyValue, const QString &mdbFile)
{
    return fromText(chosenDatabase(keyValue, mdbFile));
}

QString StationLocation::programDatabase(const QString &iniFile, const QString &mdbFile)
{
    return chosenDatabase(
        INI_READ(QStringLiteral("MAREND"), QStringLiteral("STATIONS"), QString(), iniFile), mdbFile);
}

StationLocation StationLocation::fromText(const QString &database)
{
    StationLocation location;
    if (!isServerAddress(database)) {
        location.m_path = database;
        return location;
    }
    location.m_kind = Server;

    char *parseError = nullptr;
    PQconninfoOption *options = PQconninfoParse(database.trimmed().toUtf8().constData(), &parseError);
    if (!options) {
        // The library's reason may quote the faulty part of the address,
        // which can be where a password was typed: it is not repeated.
        PQfreemem(parseError);
        location.m_refusal = QStringLiteral(
            "The station server address is not a PostgreSQL connection URI that can be read "
            "(postgresql://user@host:port/database?option=value).");
        return location;
    }

    QHash<QString, QString> given;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (o->val && *o->val)
            given.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);

    if (given.contains(QStringLiteral("password"))) {
        location.m_refusal = QStringLiteral(
            "The station server address holds a password. A password does not belong there: "
            "put it into ~/.pgpass (or the file that PGPASSFILE names), or name a service "
            "(service=NAME) and keep the password with that service in the PostgreSQL service "
            "file. No station server is used until the address is changed.");
        return location;
    }
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        // The SQL driver reads ";" as a separator between options.
        if (it.value().contains(u';')) {
            location.m_refusal = QStringLiteral(
                "The station server address has a \";\" in the value of %1, which cannot be "
                "passed on to the server.").arg(it.key());
            return location;
        }
    }
    for (const auto &option : kDefaults) {
        const QString key = QString::fromLatin1(option[0]);
        if (!given.contains(key))
            given.insert(key, QString::fromLatin1(option[1]));
    }

    QStringList pairs;
    for (auto it = given.cbegin(); it != given.cend(); ++it)
        pairs << it.key() + u'=' + quoted(it.value());
    pairs.sort();
    location.m_connectOptions = pairs.join(u' ');

    // With a service the service file fills in what the address leaves
    // out, so only what the address itself says is named.
    const bool hasService = given.contains(QStringLiteral("service"));
    const QHash<QString, QString> defaults = hasService ? QHash<QString, QString>() : clientDefaults();
    auto pick = [&](const char *key) {
        const QString k = QString::fromLatin1(key);
        return given.value(k, defaults.value(k));
    };
    location.m_host = pick("host");
    location.m_port = pick("port");
    location.m_database = pick("dbname");
    if (location.m_database.isEmpty())
        location.m_database = pick("user");
    location.m_service = given.value(QStringLiteral("service"));
    return location;
}

QString StationLocation::description() const
{
    if (m_kind == File)
        return m_path;
    QStringList parts;
    if (!m_service.isEmpty()) {
        parts << QStringLiteral("service %1").arg(m_service);
        if (!m_host.isEmpty())
            parts << QStringLiteral("host %1").arg(m_host);
        if (!m_port.isEmpty())
            parts << QStringLiteral("port %1").arg(m_port);
        if (!m_database.isEmpty())
            parts << QStringLiteral("database %1").arg(m_database);
        return parts.join(QStringLiteral(", "));
    }
    parts << QStringLiteral("host %1").arg(m_host.isEmpty() ? QStringLiteral("(local socket)") : m_host);
    parts << QStringLiteral("port %1").arg(m_port.isEmpty() ? QStringLiteral("5432") : m_port);
    if (!m_database.isEmpty())
        parts << QStringLiteral("database %1").arg(m_database);
    return parts.join(QStringLiteral(", "));
}
