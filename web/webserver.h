#pragma once

#include "netcontrol/rigctlhost.h"
#include "web/loginguard.h"
#include "web/protocol.h"
#include "web/sessions.h"
#include "web/websettings.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHash>
#include <map>
#include <QPointer>
#include <functional>
#include <memory>

class LogControl;
struct LogFilling;
class PageSource;
class QTimer;
class QWebSocket;

// The browser page's server, on the program's event loop: the page's files
// (compiled in), the log-in with its guard and sessions, and one WebSocket
// per open page. A page reads the program's state through the control
// interface (RigctlHost) and, as an operator holding control, commands it
// through the same interface; nothing here reaches the window.
//
// Every change of state reaches every page as the latest state: a page
// that does not read its socket is skipped until it has taken what it was
// sent, and then gets the state of that moment, never a backlog.
class WebServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    // Control lapses after this long without a command from its holder.
    static constexpr qint64 ControlLapseMs = 10LL * 60 * 1000;
    // A page with more than this sent but not yet written is skipped.
    static constexpr qint64 MaxOutstandingBytes = 256 * 1024;

    WebServer(RigctlHost &host, PageSource &source, QObject *parent = nullptr);
    ~WebServer() override;

    // Starts serving with settings (TLS when CERT and KEY are set); false
    // with the reason in errorString().
    bool start(const web::WebSettings &settings);
    QString errorString() const { return m_error; }
    quint16 serverPort() const { return m_port; }
    bool isTls() const { return m_tls; }
    int pageCount() const { return int(m_pages.size()); }
    // Closes every page and stops listening.
    void close();

    // The monotonic clock in milliseconds that sessions, the log-in guard
    // and control lapse read (a test may hand another).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // How long control lasts without a command (a test may shorten it).
    void setControlLapse(qint64 ms) { m_lapseMs = ms; }
    // The program's log, which an operator holding control writes to from
    // the page (none: the page offers no "Log").
    void setLogControl(LogControl *log) { m_logControl = log; }
    // Where failures are reported (default: standard error, "MAREND: ...").
    void setLog(std::function<void(const QString &)> log) { m_log = std::move(log); }

signals:
    void pagesChanged(int count);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Page
    {
        int id = 0;
        QWebSocket *socket = nullptr;
        web::Role role = web::Role::Listener;
        QString address;
        QString since;
        QByteArray token;   // empty: a listener without a password
        qint64 outstanding = 0;
        bool stale = false;
        // The entry this page was handed and may save (one at a time).
        std::shared_ptr<const LogFilling> logFilling;
    };
    struct Upgrade
    {
        web::Role role = web::Role::Listener;
        QByteArray token;
        QString address;
        qint64 at = 0;   // when the upgrade was let through
    };
    enum class Refusal { None, NotFound, Forbidden, Unauthorized, Busy };

    qint64 now() const { return m_clock(); }
    std::optional<web::Session> sessionOf(const QHttpServerRequest &request);
    bool originAllowed(const QHttpServerRequest &request) const;
    Refusal upgradeRefusal(const QHttpServerRequest &request, Upgrade *upgrade);
    void respond(const QHttpServerRequest &request, QTcpSocket *socket, int status, const QByteArray &body,
                 const QByteArray &type, const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    void serveFile(const QHttpServerRequest &request, QTcpSocket *socket, const QString &path);
    void logIn(const QHttpServerRequest &request, QTcpSocket *socket);
    void logOut(const QHttpServerRequest &request, QTcpSocket *socket);
    QByteArray loginPage(const QString &message) const;
    bool anonymousListeners() const;

    void acceptPages();
    void onMessage(Page &page, const QString &text);
    void run(Page &page, const web::Command &command);
    void refuse(Page &page, const QString &why, bool logged = true);
    void dropPage(int id);
    void closeSessionPages(const QByteArray &token);
    void send(Page &page, const QByteArray &message);
    void scheduleState();
    void sendState();
    void sendPages();
    void runLog(int id, const web::Command &command);
    void takeControl(Page &page);
    void releaseControl(std::optional<int> id);
    void touchControl();
    Page *page(int id);

    RigctlHost &m_host;
    PageSource &m_source;
    LogControl *m_logControl = nullptr;
    web::SessionStore m_sessions;
    LoginGuard m_guard;
    QElapsedTimer m_monotonic;
    std::function<qint64()> m_clock;
    std::function<void(const QString &)> m_log;
    web::WebSettings m_settings;
    QString m_error;
    quint16 m_port = 0;
    bool m_tls = false;
    bool m_closed = false;

    std::map<int, Page> m_pages;
    QHash<QString, Upgrade> m_upgrades;   // by peer "address port"
    QHash<QTcpSocket *, Refusal> m_refusals;
    int m_nextId = 1;
    std::optional<int> m_holder;
    qint64 m_lapseMs = ControlLapseMs;
    QTimer *m_lapse = nullptr;
    QTimer *m_poll = nullptr;
    bool m_stateScheduled = false;
    QByteArray m_lastState;
};
