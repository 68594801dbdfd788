/*
 * Reads the web settings from the ini file (port, address, client limit) and the user settings
 * (certificate and key), then decides whether to serve. If it may, it builds and starts a
 * WebServer over the control host and a page source fed by the station store. Errors and warnings
 * go to standard error prefixed "MAREND:", and any failure returns false without keeping a server.
 */
#include "web/webservice.h"

#include "app/inifile.h"
#include "app/usersettings.h"
#include "web/passwords.h"
#include "web/stationsource.h"
#include "web/webserver.h"

#include <cstdio>

WebService::WebService(RigctlHost &host, StationStore &stations, const QString &iniFile, LogControl *log)
    : m_host(host), m_logControl(log), m_iniFile(iniFile), m_source(std::make_unique<StationPageSource>(stations, iniFile))
{
}

WebService::~WebService() = default;

bool WebService::start()
{
    const QString section = QStringLiteral("MAREND");
    const QString app = QStringLiteral("MAREND");
    const web::WebSettings settings = web::webSettings(
        INI_READ(section, QStringLiteral("WEB_PORT"), QString(), m_iniFile),
        INI_READ(section, QStringLiteral("WEB_ADDRESS"), QString(), m_iniFile),
        INI_READ(section, QStringLiteral("WEB_MAX_CLIENTS"), QString(), m_iniFile),
        GetSetting(app, QStringLiteral("Web"), QStringLiteral("CERT"), QString()),
        GetSetting(app, QStringLiteral("Web"), QStringLiteral("KEY"), QString()));
    // A settings error is only reported; whether to go on rests on settings.enabled alone.
    if (!settings.error.isEmpty())
        std::fprintf(stderr, "MAREND: %s\n", qPrintable(settings.error));
    if (!settings.enabled)
        return false;
    // The decision takes into account whether an operator password hash is stored, and may refuse
    // or warn.
    const web::ServingDecision decision =
        web::servingDecision(settings, !web::storedPasswordHash(web::Role::Operator).isEmpty());
    if (!decision.serve) {
        std::fprintf(stderr, "MAREND: %s\n", qPrintable(decision.refusal));
        return false;
    }
    if (!decision.warning.isEmpty())
        std::fprintf(stderr, "MAREND: %s\n", qPrintable(decision.warning));
    m_server = std::make_unique<WebServer>(m_host, *m_source);
    m_server->setObjectName(QStringLiteral("webServer"));
    m_server->setLogControl(m_logControl);
    if (!m_server->start(settings)) {
        std::fprintf(stderr, "MAREND: web page %s:%u: %s\n", qPrintable(settings.address.toString()),
                     unsigned(settings.port), qPrintable(m_server->errorString()));
        // Dropping the failed server leaves m_server empty.
        m_server.reset();
        return false;
    }
    return true;
}
