#pragma once

#include <QString>
#include <memory>

class LogControl;
class RigctlHost;
class StationStore;
class StationPageSource;
class WebServer;

// The browser page as the program runs it: reads WEB_PORT, WEB_ADDRESS and
// WEB_MAX_CLIENTS from VELM.INI and CERT, KEY and the passwords from the
// per-user settings once, at start; serves the page when they allow it, and
// says on the terminal ("MAREND: ...") why not.
class WebService
{
public:
    // log: the program's log, which an operator may write to from the page.
    WebService(RigctlHost &host, StationStore &stations, const QString &iniFile, LogControl *log = nullptr);
    ~WebService();
    bool start();
    WebServer *server() const { return m_server.get(); }

private:
    RigctlHost &m_host;
    LogControl *m_logControl;
    QString m_iniFile;
    std::unique_ptr<StationPageSource> m_source;
    std::unique_ptr<WebServer> m_server;
};
