#include "web/websettings.h"

namespace web {

WebSettings webSettings(const QString &portText, const QString &addressText, const QString &maxClientsText,
                        const QString &certFile, const QString &keyFile)
{
    WebSettings settings;
    const QString port = portText.trimmed();
    if (port.isEmpty())
        return settings;
    bool ok = false;
    const uint number = port.toUInt(&ok);
    if (!ok || number > 65535) {
        settings.error = QStringLiteral("WEB_PORT \"%1\" is not a port number (1 to 65535)").arg(port);
        return settings;
    }
    if (number == 0)
        return settings;
    const QString address = addressText.trimmed();
    if (address.isEmpty() || address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        settings.address = QHostAddress(QHostAddress::LocalHost);
    } else if (!settings.address.setAddress(address)) {
        settings.error = QStringLiteral("WEB_ADDRESS \"%1\" is not an IP address").arg(address);
        return settings;
    }
    const QString maxClients = maxClientsText.trimmed();
    if (!maxClients.isEmpty()) {
        const int count = maxClients.toInt(&ok);
        if (!ok || count < 1 || count > 1000) {
            settings.error = QStringLiteral("WEB_MAX_CLIENTS \"%1\" is not a number of pages (1 to 1000)").arg(maxClients);
            return settings;
        }
        settings.maxClients = count;
    }
    settings.certFile = certFile.trimmed();
    settings.keyFile = keyFile.trimmed();
    if (settings.certFile.isEmpty() != settings.keyFile.isEmpty()) {
        settings.error = QStringLiteral("CERT and KEY in section Web must be set together");
        return settings;
    }
    settings.port = quint16(number);
    settings.enabled = true;
    return settings;
}

bool isLoopback(const QHostAddress &address) { return address.isLoopback(); }

ServingDecision servingDecision(const WebSettings &settings, bool operatorPasswordSet)
{
    ServingDecision decision;
    if (!settings.enabled)
        return decision;
    const bool beyond = !isLoopback(settings.address);
    if (beyond && !operatorPasswordSet) {
        decision.refusal = QStringLiteral("the page on %1 is not served: beyond the loopback it needs an operator "
                                          "password (marend --web-password operator)")
                               .arg(settings.address.toString());
        return decision;
    }
    if (beyond && settings.certFile.isEmpty())
        decision.warning = QStringLiteral("the page on %1 is served without TLS: passwords and cookies cross the "
                                          "network readable (set CERT and KEY in section Web)")
                               .arg(settings.address.toString());
    decision.serve = true;
    return decision;
}

} // namespace web
