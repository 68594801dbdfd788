/*
 * Turns the raw setting texts into a WebSettings and then decides whether the page may be served.
 * webSettings checks in order: port and address by the rigctl listen rule, then WEB_MAX_CLIENTS,
 * then the CERT/KEY pair; the first failure sets error and returns with enabled still false.
 * servingDecision takes those settings and whether an operator password exists, and yields serve,
 * a refusal or a warning.
 */
#include "web/websettings.h"

#include "netcontrol/rigctlserver.h"

namespace web {

WebSettings webSettings(const QString &portText, const QString &addressText, const QString &maxClientsText,
                        const QString &certFile, const QString &keyFile)
{
    WebSettings settings;
    // The port and the address follow the network control port's rule.
    const rigctl::ListenSettings listen =
        rigctl::listenSettings(portText, addressText, QStringLiteral("WEB_PORT"), QStringLiteral("WEB_ADDRESS"));
    // When the port is off, listen.error may be empty, so off and refused both land here.
    if (!listen.enabled) {
        settings.error = listen.error;
        return settings;
    }
    settings.address = listen.address;
    bool ok = false;
    const QString maxClients = maxClientsText.trimmed();
    // Empty keeps DefaultMaxClients (32); "0", "1001" or "abc" are refused.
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
    // Refuses exactly one of the two being set; both empty means plain HTTP.
    if (settings.certFile.isEmpty() != settings.keyFile.isEmpty()) {
        settings.error = QStringLiteral("CERT and KEY in section Web must be set together");
        return settings;
    }
    // Port and enabled are set only here, so every earlier return leaves enabled false.
    settings.port = listen.port;
    settings.enabled = true;
    return settings;
}

bool isLoopback(const QHostAddress &address) { return address.isLoopback(); }

ServingDecision servingDecision(const WebSettings &settings, bool operatorPasswordSet)
{
    ServingDecision decision;
    // Disabled settings give serve false with no refusal text.
    if (!settings.enabled)
        return decision;
    const bool beyond = !isLoopback(settings.address);
    if (beyond && !operatorPasswordSet) {
        decision.refusal = QStringLiteral("the page on %1 is not served: beyond the loopback it needs an operator "
                                          "password (marend --web-password operator)")
                               .arg(settings.address.toString());
        return decision;
    }
    // Only a warning: the page is still served.
    if (beyond && settings.certFile.isEmpty())
        decision.warning = QStringLiteral("the page on %1 is served without TLS: passwords and cookies cross the "
                                          "network readable (set CERT and KEY in section Web)")
                               .arg(settings.address.toString());
    decision.serve = true;
    return decision;
}

} // namespace web
