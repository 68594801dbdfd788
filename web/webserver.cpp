/*
 * Serves the control page over HTTP, or HTTPS when a certificate is configured, and keeps one
 * WebSocket per open page. handleRequest routes log-in, log-out, the page, its files and the
 * session query, and it vets WebSocket upgrades with upgradeRefusal. Accepted upgrades are parked
 * in m_upgrades, keyed by peer address and port, until acceptPages turns them into Pages; refused
 * ones are answered by missingHandler from m_refusals. Each text message passes through onMessage
 * (session still live, parse, role, control) on its way to run or runLog. Receiver events and a
 * one-second poll are folded into one sendState per event-loop turn. One page at a time may hold
 * control, and m_lapse releases it after m_lapseMs without a command.
 */
#include "web/webserver.h"

#include "logbook/logcontrol.h"
#include "web/pagesource.h"
#include "web/passwords.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <cstdio>

namespace {

// Scripts only from the program itself, nothing inline, nothing from
// elsewhere; the page is never framed.
const QByteArray ContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// One static file of the page: the URL path, the Qt resource it is read from, and the Content-Type
// it is sent with.
struct PageFile
{
    const char *path;
    const char *resource;
    const char *type;
};

// Apart from the page itself, only these four paths are served; serveFile answers any other GET
// path with 404.
const PageFile Files[] = {
    {"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    {"/connection.js", ":/web/connection.js", "text/javascript; charset=utf-8"},
    {"/style.css", ":/web/style.css", "text/css; charset=utf-8"},
    {"/icon.svg", ":/web/icon.svg", "image/svg+xml"},
};

// A resource that cannot be opened gives an empty body, which is still sent with status 200.
QByteArray readResource(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Address and port identify the TCP connection both before the handshake (handleRequest) and after
// it (acceptPages), which is how a WebSocket is matched to the upgrade vetted for it.
QString peerKey(const QHostAddress &address, quint16 port)
{
    return address.toString() + QLatin1Char(' ') + QString::number(port);
}

// An IPv4-mapped IPv6 address is written in plain IPv4 form, so the log and the log-in guard see
// the same client under one name whichever form its socket reports.
QString addressText(const QHostAddress &address)
{
    bool mapped = false;
    const QHostAddress v4(address.toIPv4Address(&mapped));
    return mapped ? v4.toString() : address.toString();
}

} // namespace

// m_clock counts milliseconds on a monotonic timer started here; it feeds session expiry, the
// log-in guard and the age of upgrades.
WebServer::WebServer(RigctlHost &host, PageSource &source, QObject *parent)
    : QAbstractHttpServer(parent), m_host(host), m_source(source), m_lapse(new QTimer(this)), m_poll(new QTimer(this))
{
    m_monotonic.start();
    m_clock = [this] { return m_monotonic.elapsed(); };
    m_log = [](const QString &text) { std::fprintf(stderr, "MAREND: %s\n", qPrintable(text)); };
    m_lapse->setSingleShot(true);
    // The lambda reads m_holder when the timer fires, so it releases whoever holds control at that
    // moment.
    connect(m_lapse, &QTimer::timeout, this, [this] { releaseControl(m_holder); });
    // What changes without a change of the tuning (the on-air line at the
    // turn of a minute) is caught by a look once a second.
    m_poll->setInterval(1000);
    connect(m_poll, &QTimer::timeout, this, &WebServer::scheduleState);
    // Every receiver state change only schedules a send; sendState does the work once per
    // event-loop turn.
    connect(&m_host.events(), &ControlEvents::stateChanged, this, &WebServer::scheduleState);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::acceptPages);
}

WebServer::~WebServer() { close(); }

// The password library is checked first, since log-ins and sessions depend on it. A configured
// certificate switches to TLS; otherwise plain TCP is used.
bool WebServer::start(const web::WebSettings &settings)
{
    m_settings = settings;
    if (!web::cryptoReady()) {
        m_error = QStringLiteral("the password library cannot start");
        return false;
    }
    QTcpServer *tcpServer = nullptr;
    if (!settings.certFile.isEmpty()) {
        QFile certFile(settings.certFile), keyFile(settings.keyFile);
        if (!certFile.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("CERT %1: %2").arg(settings.certFile, certFile.errorString());
            return false;
        }
        if (!keyFile.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("KEY %1: %2").arg(settings.keyFile, keyFile.errorString());
            return false;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        const QByteArray keyData = keyFile.readAll();
        // The key is tried as an RSA key first and then as an EC key; if neither reads, start
        // fails with both file names.
        QSslKey key(keyData, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyData, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull()) {
            m_error = QStringLiteral("CERT %1 and KEY %2 are not a PEM certificate and key")
                          .arg(settings.certFile, settings.keyFile);
            return false;
        }
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
        // Browsers are not asked for client certificates.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        // m_tls decides whether cookies get the Secure attribute.
        m_tls = true;
        auto *server = new QSslServer(this);
        server->setSslConfiguration(configuration);
        tcpServer = server;
    } else {
        tcpServer = new QTcpServer(this);
    }
    QTcpServer *server = tcpServer;
    // On a failed listen the server object is deleted and nothing has been bound to this server.
    if (!server->listen(settings.address, settings.port)) {
        m_error = server->errorString();
        delete server;
        return false;
    }
    bind(server);
    // serverPort gives the port actually bound, which is the one the system chose when the
    // settings asked for port 0.
    m_port = server->serverPort();
    // The once-a-second state poll runs only while the server listens.
    m_poll->start();
    return true;
}

// m_closed makes a second call do nothing and makes handleRequest and acceptPages turn everything
// away. m_pages is emptied by a swap and each socket's connections to this server are cut before
// the abort, so aborting reaches neither dropPage nor send.
void WebServer::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_poll->stop();
    m_lapse->stop();
    for (QTcpServer *server : servers())
        server->close();
    std::map<int, Page> pages;
    pages.swap(m_pages);
    for (auto &entry : pages) {
        entry.second.socket->disconnect(this);
        entry.second.socket->abort();
        entry.second.socket->deleteLater();
    }
}

// --- HTTP -------------------------------------------------------------------

void WebServer::respond(const QHttpServerRequest &request, QTcpSocket *socket, int status, const QByteArray &body,
                        const QByteArray &type, const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    // Every response carries the same security headers and no-store; the caller's extra headers,
    // such as Location or Set-Cookie, are written after them.
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(status));
    responder.writeHeader("Content-Type", type);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeHeader("Content-Security-Policy", ContentSecurityPolicy);
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    // "same-origin", not "no-referrer": under the latter a browser sends a
    // form's Origin as "null" and the log-in could not be told from a forgery.
    responder.writeHeader("Referrer-Policy", "same-origin");
    responder.writeHeader("Cache-Control", "no-store");
    for (const auto &header : headers)
        responder.writeHeader(header.first, header.second);
    responder.writeBody(body);
}

// With no listener password stored, anyone may open the page as a listener without logging in.
bool WebServer::anonymousListeners() const { return web::storedPasswordHash(web::Role::Listener).isEmpty(); }

// The stamp function re-reads the stored hash on each lookup, so a changed password ends its
// sessions at their next request.
std::optional<web::Session> WebServer::sessionOf(const QHttpServerRequest &request)
{
    const QByteArray token = web::cookieValue(request.value("cookie"), web::SessionStore::CookieName);
    return m_sessions.find(token, now(), [](web::Role role) { return web::storedPasswordHash(role); });
}

// A page's requests that change something (log-in, log-out, the socket)
// must come from a page of this server: its Origin names the host the
// request went to. A proxy in front must pass the Host on.
bool WebServer::originAllowed(const QHttpServerRequest &request) const
{
    const QByteArray origin = request.value("origin");
    const QByteArray host = request.value("host");
    if (origin.isEmpty() || host.isEmpty())
        return false;
    const QUrl url(QString::fromLatin1(origin));
    // An Origin of "null", one with a path, or one with a scheme other than http or https is
    // refused.
    if (!url.isValid() || !url.path().isEmpty() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    QString authority = url.host(QUrl::FullyEncoded);
    // An IPv6 host is put back in brackets, as the Host header writes it.
    if (authority.contains(QLatin1Char(':')))
        authority = QLatin1Char('[') + authority + QLatin1Char(']');
    // The port is appended only when the Origin names one; an Origin and Host that both leave the
    // default port out still match.
    if (url.port() >= 0)
        authority += QLatin1Char(':') + QString::number(url.port());
    return authority.compare(QString::fromLatin1(host), Qt::CaseInsensitive) == 0;
}

QByteArray WebServer::loginPage(const QString &message) const
{
    // The message is HTML-escaped before it replaces the placeholder in the log-in page.
    QByteArray page = readResource(QStringLiteral(":/web/login.html"));
    return page.replace("<!--MESSAGE-->", message.toHtmlEscaped().toUtf8());
}

void WebServer::serveFile(const QHttpServerRequest &request, QTcpSocket *socket, const QString &path)
{
    for (const PageFile &file : Files) {
        if (path == QLatin1String(file.path)) {
            respond(request, socket, 200, readResource(QLatin1String(file.resource)), file.type);
            return;
        }
    }
    respond(request, socket, 404, "Not found\n", "text/plain; charset=utf-8");
}

// Returning false hands the request to missingHandler, which is how refused upgrades and every
// request after close are answered.
bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (m_closed)
        return false;
    const QString path = request.url().path();
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        Upgrade upgrade;
        const Refusal refusal = upgradeRefusal(request, &upgrade);
        if (refusal != Refusal::None) {
            m_refusals.insert(socket, refusal);
            return false;   // missingHandler answers
        }
        // Keyed by peer address and port so that acceptPages can find the role and token vetted
        // here once the handshake ends.
        m_upgrades.insert(peerKey(socket->peerAddress(), socket->peerPort()), upgrade);
        // A small send buffer: a page that stops reading is noticed after a
        // few states, and the kernel holds no long queue of stale ones.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(MaxOutstandingBytes / 4));
        return true;
    }
    const auto method = request.method();
    // HEAD is routed like GET.
    const bool get = method == QHttpServerRequest::Method::Get || method == QHttpServerRequest::Method::Head;
    const bool post = method == QHttpServerRequest::Method::Post;
    if (post && path == QLatin1String("/login")) {
        logIn(request, socket);
    } else if (post && path == QLatin1String("/logout")) {
        logOut(request, socket);
    } else if (get && (path == QLatin1String("/") || path == QLatin1String("/index.html"))) {
        // Without a session, and with listeners needing a password, the log-in page is sent in
        // place of the page, with status 200 rather than a redirect.
        if (sessionOf(request) || anonymousListeners())
            respond(request, socket, 200, readResource(QStringLiteral(":/web/index.html")), "text/html; charset=utf-8");
        else
            respond(request, socket, 200, loginPage(QString()), "text/html; charset=utf-8");
    } else if (get && path == QLatin1String("/login")) {
        respond(request, socket, 200, loginPage(QString()), "text/html; charset=utf-8");
    } else if (get && path == QLatin1String("/session")) {
        const std::optional<web::Session> session = sessionOf(request);
        if (session || anonymousListeners()) {
            // An anonymous visitor is reported as a listener.
            const QJsonObject answer{{QStringLiteral("role"), web::roleName(session ? session->role : web::Role::Listener)}};
            respond(request, socket, 200, QJsonDocument(answer).toJson(QJsonDocument::Compact), "application/json");
        } else {
            respond(request, socket, 401, "{}", "application/json");
        }
    } else if (get) {
        serveFile(request, socket, path);
    } else {
        // Any other method gets 405, with an Allow header naming GET and POST.
        respond(request, socket, 405, "Method not allowed\n", "text/plain; charset=utf-8", {{"Allow", "GET, POST"}});
    }
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // take removes the stored refusal, so each one answers only the request it was recorded for.
    const Refusal refusal = m_refusals.take(socket);
    switch (refusal) {
    case Refusal::Busy:
        respond(request, socket, 503, "Too many pages are open\n", "text/plain; charset=utf-8", {{"Retry-After", "10"}});
        break;
    case Refusal::Forbidden:
        respond(request, socket, 403, "Forbidden\n", "text/plain; charset=utf-8");
        break;
    case Refusal::Unauthorized:
        respond(request, socket, 401, "Log in first\n", "text/plain; charset=utf-8");
        break;
    default:
        respond(request, socket, 404, "Not found\n", "text/plain; charset=utf-8");
        break;
    }
}

// The checks run in order: path, Origin, session, then capacity. Capacity counts open pages
// together with upgrades still waiting for their handshake.
WebServer::Refusal WebServer::upgradeRefusal(const QHttpServerRequest &request, Upgrade *upgrade)
{
    if (request.url().path() != QLatin1String("/ws"))
        return Refusal::NotFound;
    const QString address = addressText(request.remoteAddress());
    if (!originAllowed(request)) {
        m_log(QStringLiteral("page from %1 refused: Origin \"%2\" is not this server")
                  .arg(address, QString::fromLatin1(request.value("origin").left(100))));
        return Refusal::Forbidden;
    }
    const std::optional<web::Session> session = sessionOf(request);
    if (!session && !anonymousListeners())
        return Refusal::Unauthorized;
    // An upgrade let through whose handshake never ended (the client went
    // away) holds no place for long.
    for (auto it = m_upgrades.begin(); it != m_upgrades.end();) {
        // Pending upgrades older than 30 000 ms are dropped before the count is taken, so they no
        // longer hold a place.
        if (now() - it->at > 30000)
            it = m_upgrades.erase(it);
        else
            ++it;
    }
    if (int(m_pages.size() + m_upgrades.size()) >= m_settings.maxClients) {
        m_log(QStringLiteral("page from %1 refused: %2 pages are open already").arg(address).arg(m_pages.size()));
        return Refusal::Busy;
    }
    // An anonymous listener gets an empty token, and onMessage then skips the session check for
    // its page.
    upgrade->role = session ? session->role : web::Role::Listener;
    upgrade->token = session ? session->token : QByteArray();
    upgrade->address = address;
    upgrade->at = now();
    return Refusal::None;
}

// Checks run in order: Origin, the failure guard for this address, then the password. Only a wrong
// or empty password is counted as a failure.
void WebServer::logIn(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString address = addressText(request.remoteAddress());
    if (!originAllowed(request)) {
        respond(request, socket, 403, "Forbidden\n", "text/plain; charset=utf-8");
        return;
    }
    int retryAfter = 0;
    if (!m_guard.allows(address, now(), &retryAfter)) {
        m_log(QStringLiteral("log-in from %1 refused: too many failures").arg(address));
        respond(request, socket, 429, loginPage(QStringLiteral("Too many failed log-ins: wait a minute")),
                "text/html; charset=utf-8", {{"Retry-After", QByteArray::number(retryAfter)}});
        return;
    }
    QByteArray body = request.body();
    // Form bodies encode a space as '+', which QUrlQuery does not decode, so '+' is replaced
    // before parsing; a literal plus arrives as %2B and survives the replacement.
    body.replace('+', ' ');
    const QUrlQuery form(QString::fromLatin1(body));
    const QByteArray password = form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded).toUtf8();
    // An empty password is never checked against the hashes and counts as a wrong one.
    const std::optional<web::Role> role = password.isEmpty() ? std::nullopt : web::roleForPassword(password);
    if (!role) {
        m_guard.recordFailure(address, now());
        m_log(QStringLiteral("log-in from %1 failed: wrong password").arg(address));
        respond(request, socket, 401, loginPage(QStringLiteral("Wrong password")), "text/html; charset=utf-8");
        return;
    }
    // The session is stamped with the role's current hash, so changing that password later ends
    // it.
    const web::Session session = m_sessions.create(*role, address, web::storedPasswordHash(*role), now());
    // The cookie's Max-Age is 43 200 seconds, matching the session's 12 hours; HttpOnly keeps it
    // from scripts, and SameSite=Strict keeps it off cross-site requests.
    QByteArray cookie = QByteArray(web::SessionStore::CookieName) + '=' + session.token
                        + "; Path=/; HttpOnly; SameSite=Strict; Max-Age="
                        + QByteArray::number(web::SessionStore::LifetimeMs / 1000);
    // Secure is added only under TLS, since a browser would not send a Secure cookie back over
    // plain HTTP.
    if (m_tls)
        cookie += "; Secure";
    // 303 makes the browser follow up with a GET of the page.
    respond(request, socket, 303, QByteArray(), "text/plain; charset=utf-8", {{"Location", "/"}, {"Set-Cookie", cookie}});
}

// Ends the session and closes its open pages; the cookie is cleared with Max-Age=0 even when the
// request carried none.
void WebServer::logOut(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (!originAllowed(request)) {
        respond(request, socket, 403, "Forbidden\n", "text/plain; charset=utf-8");
        return;
    }
    const QByteArray token = web::cookieValue(request.value("cookie"), web::SessionStore::CookieName);
    if (!token.isEmpty()) {
        m_sessions.end(token);
        closeSessionPages(token);
    }
    QByteArray cookie = QByteArray(web::SessionStore::CookieName) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
    if (m_tls)
        cookie += "; Secure";
    respond(request, socket, 303, QByteArray(), "text/plain; charset=utf-8", {{"Location", "/login"}, {"Set-Cookie", cookie}});
}

// --- Pages ------------------------------------------------------------------

WebServer::Page *WebServer::page(int id)
{
    // The pointer stays valid until that entry is erased, so callers look it up again after any
    // call that may end the page.
    const auto it = m_pages.find(id);
    return it == m_pages.end() ? nullptr : &it->second;
}

void WebServer::acceptPages()
{
    // A socket with no parked upgrade, or one arriving after close, is aborted.
    while (hasPendingWebSocketConnections()) {
        QWebSocket *socket = nextPendingWebSocketConnection().release();
        const QString key = peerKey(socket->peerAddress(), socket->peerPort());
        if (m_closed || !m_upgrades.contains(key)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const Upgrade upgrade = m_upgrades.take(key);
        socket->setParent(this);
        // Larger messages are refused by the protocol with an answer; far
        // larger ones end the connection unread.
        socket->setMaxAllowedIncomingMessageSize(quint64(16) * web::MaxMessageBytes);
        Page fresh;
        // Ids only grow while the server lives, so a late signal for a dropped page can never
        // reach a newer page.
        fresh.id = m_nextId++;
        fresh.socket = socket;
        fresh.role = upgrade.role;
        fresh.address = upgrade.address;
        fresh.token = upgrade.token;
        fresh.since = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        const int id = fresh.id;
        m_pages.emplace(id, fresh);
        // The handlers capture the id, not the Page, and look it up on each signal; after dropPage
        // they find nothing and do nothing.
        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString &text) {
            if (Page *p = page(id))
                onMessage(*p, text);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, id] {
            if (Page *p = page(id))
                refuse(*p, QStringLiteral("Message refused: not text"));
        });
        connect(socket, &QWebSocket::bytesWritten, this, [this, id](qint64 written) {
            Page *p = page(id);
            if (!p)
                return;
            // Clamped at zero so the count never goes negative. Once a stale page's backlog falls
            // to the limit, it gets the current state once.
            p->outstanding = qMax<qint64>(0, p->outstanding - written);
            if (p->stale && p->outstanding <= MaxOutstandingBytes) {
                p->stale = false;
                send(*p, web::stateMessage(m_host.controlState()));
            }
        });
        connect(socket, &QWebSocket::disconnected, this, [this, id] { dropPage(id); });
        Page &added = m_pages.at(id);
        // A new page gets its welcome and the current state, and then every page gets the updated
        // list of pages.
        send(added, web::welcomeMessage(id, added.role, m_source.modes(), m_source.quickKeys(), m_logControl != nullptr));
        send(added, web::stateMessage(m_host.controlState()));
        sendPages();
        emit pagesChanged(pageCount());
    }
}

// When the dropped page held control, releaseControl sends the pages list; otherwise it is sent
// here, so it goes out once either way.
void WebServer::dropPage(int id)
{
    const auto it = m_pages.find(id);
    if (it == m_pages.end())
        return;
    it->second.socket->deleteLater();
    m_pages.erase(it);
    if (m_holder == id)
        releaseControl(id);
    else
        sendPages();
    emit pagesChanged(pageCount());
}

void WebServer::closeSessionPages(const QByteArray &token)
{
    // The sockets are collected first so the map is not walked while closing them, which may end
    // in dropPage erasing entries.
    QList<QWebSocket *> sockets;
    for (auto &entry : m_pages) {
        if (entry.second.token == token)
            sockets << entry.second.socket;
    }
    for (QWebSocket *socket : sockets)
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Logged out"));
}

void WebServer::send(Page &page, const QByteArray &message)
{
    // outstanding counts the message's UTF-8 bytes until bytesWritten reports them sent.
    page.outstanding += message.size();
    page.socket->sendTextMessage(QString::fromUtf8(message));
}

void WebServer::refuse(Page &page, const QString &why, bool logged)
{
    // Callers pass logged false for routine refusals, such as a busy receiver or a running scan,
    // so they stay out of the log.
    if (logged)
        m_log(QStringLiteral("page %1 from %2: %3").arg(page.id).arg(page.address, why));
    send(page, web::errorMessage(why));
}

// A message passes, in order: session still live, parse, role, and holding control; the first
// failure answers the page and stops.
void WebServer::onMessage(Page &page, const QString &text)
{
    // A session that ended (log-out elsewhere, a new password, its 12
    // hours) ends its pages at their next word.
    if (!page.token.isEmpty()
        && !m_sessions.find(page.token, now(), [](web::Role role) { return web::storedPasswordHash(role); })) {
        page.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Session ended"));
        return;
    }
    const QByteArray bytes = text.toUtf8();
    const web::ParseResult parsed = web::parseCommand(bytes);
    if (!parsed.command) {
        refuse(page, parsed.error);
        return;
    }
    const web::Command &command = *parsed.command;
    if (!web::allowedFor(command.kind, page.role)) {
        refuse(page, QStringLiteral("Message refused: %1 is not allowed for a listener").arg(web::commandName(command.kind)));
        return;
    }
    if (web::needsControl(command.kind) && m_holder != page.id) {
        refuse(page, QStringLiteral("Message refused: take control first"));
        return;
    }
    run(page, command);
}

// Taking and releasing control are handled first and do not restart the lapse timer. Every other
// command restarts it here, even one refused further down.
void WebServer::run(Page &page, const web::Command &command)
{
    using Kind = web::Command::Kind;
    const int id = page.id;
    if (command.kind == Kind::TakeControl) {
        takeControl(page);
        return;
    }
    if (command.kind == Kind::ReleaseControl) {
        if (m_holder == page.id)
            releaseControl(page.id);
        return;
    }
    touchControl();
    // The log commands leave the tuning alone, so they bypass the scan and busy checks below.
    if (command.kind == Kind::LogEntry || command.kind == Kind::SinpoCheck || command.kind == Kind::LogSave) {
        runLog(id, command);
        return;
    }
    const ControlState state = m_host.controlState();
    // Everything except stopping or pausing a scan and searching counts as touching the tuning.
    // Such a command is refused while a scan runs or while the receiver is busy with a command.
    const bool tuningKind = command.kind != Kind::ScanStop && command.kind != Kind::ScanPause && command.kind != Kind::Search;
    if (tuningKind && state.scanning) {
        refuse(page, QStringLiteral("A scan owns the frequency: stop it first"), false);
        return;
    }
    if (tuningKind && state.receiver.tuning) {
        refuse(page, QStringLiteral("The receiver is busy with a command: try again"), false);
        return;
    }
    QString error;
    switch (command.kind) {
    case Kind::Tune:
        // tuningValue is in 10 Hz units: "15000,5" kHz arrives as 1 500 050 and is tuned as 15 000
        // 500 Hz.
        m_host.tune(qint64(command.tuningValue) * 10, ChangeOrigin::Page);
        break;
    case Kind::Step:
        m_host.step(command.number, ChangeOrigin::Page);
        break;
    case Kind::SetStep:
        if (!m_host.setStep(command.number, ChangeOrigin::Page))
            error = QStringLiteral("Step refused");
        break;
    case Kind::StepPreset:
        m_host.selectStepPreset(command.number, ChangeOrigin::Page);
        break;
    case Kind::Mode:
        if (m_host.setMode(command.text, ChangeOrigin::Page) == RigctlHost::UnknownMode)
            error = QStringLiteral("Mode %1 refused: the receiver does not take it").arg(command.text.left(20));
        break;
    case Kind::ScanStart:
        if (!m_host.startScan(command.scan, ChangeOrigin::Page))
            error = QStringLiteral("A scan runs already");
        break;
    case Kind::ScanStop:
        m_host.stopScan(ChangeOrigin::Page);
        break;
    case Kind::ScanPause:
        m_host.setScanPaused(command.flag, ChangeOrigin::Page);
        break;
    case Kind::Recall:
        if (!m_host.recallStation(command.station, ChangeOrigin::Page))
            error = QStringLiteral("Station %1 cannot be recalled").arg(command.station);
        break;
    case Kind::QuickKey: {
        qint64 number = 0;
        // The keys are read afresh from the settings, so a key set in the window since the page
        // opened is used. The refusal names the key from 1, so index 0 is shown as key 1.
        for (const web::QuickKey &key : m_source.quickKeys()) {
            if (key.index == command.number)
                number = key.number;
        }
        if (number <= 0 || !m_host.recallStation(number, ChangeOrigin::Page))
            error = QStringLiteral("Quick key %1 holds no station").arg(command.number + 1);
        break;
    }
    case Kind::Search: {
        // The search result is sent only when the search gave no error; an error goes out through
        // refuse below.
        constexpr int PageRows = 50;
        bool more = false;
        const QList<web::StationRow> rows = m_source.search(command.search, PageRows, &more, &error);
        if (Page *p = this->page(id); p && error.isEmpty())
            send(*p, web::searchResultMessage(rows, more, command.search.offset));
        break;
    }
    case Kind::TakeControl:
    case Kind::ReleaseControl:
    case Kind::LogEntry:
    case Kind::SinpoCheck:
    case Kind::LogSave:
        break;
    }
    // The command ran the receiver's command; the page may have gone meanwhile.
    if (Page *p = this->page(id); p && !error.isEmpty())
        refuse(*p, error, false);
}

// The log from the page: the entry filled as the window's "&Log" fills it
// (during a scan held on a signal: that stop), kept for this page, and
// saved from the page's texts, which are checked again here. Logging
// never touches the tuning, so a running scan does not refuse it.
void WebServer::runLog(int id, const web::Command &command)
{
    using Kind = web::Command::Kind;
    // The filled entry is kept on the page, so a save uses exactly what was offered to that page.
    Page *p = page(id);
    if (!m_logControl) {
        refuse(*p, QStringLiteral("Message refused: this program keeps no log for the page"));
        return;
    }
    switch (command.kind) {
    case Kind::LogEntry: {
        // Filling the entry reads the receiver, so it is refused while the receiver is busy with a
        // command.
        if (m_host.controlState().receiver.tuning) {
            refuse(*p, QStringLiteral("The receiver is busy with a command: try again"), false);
            return;
        }
        // Reading the receiver's mode and signal runs its commands; the
        // page may have gone meanwhile.
        auto filling = std::make_shared<const LogFilling>(m_logControl->fillEntry());
        // fillEntry ran receiver commands, so the page is looked up again before it is used.
        p = page(id);
        if (!p)
            return;
        QList<web::LogLine> lines;
        for (const ScheduleLine &line : filling->onAir)
            lines << web::LogLine{logbook::lineText(line), line.name, line.country, line.language, line.target};
        p->logFilling = filling;
        send(*p, web::logEntryMessage(logbook::fieldsOf(filling->entry), lines,
                                      filling->entry.noSchedule ? logbook::noScheduleText() : QString()));
        return;
    }
    case Kind::SinpoCheck:
        // While typing, a beginning of a valid report is no fault yet.
        send(*p, web::sinpoCheckMessage(command.text, logbook::sinpoIntermediate(command.text)
                                                          ? QString() : logbook::sinpoProblem(command.text)));
        return;
    case Kind::LogSave: {
        // A save needs an entry filled earlier for this page; after a successful save the filling
        // is reset, so the next save needs a new entry.
        if (!p->logFilling) {
            refuse(*p, QStringLiteral("Message refused: ask for a log entry first"));
            return;
        }
        QString reason;
        const std::optional<qint64> number = m_logControl->saveEntry(*p->logFilling, command.log, command.number, &reason);
        if (!number) {
            // A refused save keeps the filling, so the page can correct its texts and try again.
            send(*p, web::logRefusedMessage(reason));
            return;
        }
        p->logFilling.reset();
        send(*p, web::logSavedMessage(*number));
        return;
    }
    default:
        return;
    }
}

// --- State ------------------------------------------------------------------

void WebServer::scheduleState()
{
    // Many events in one turn lead to a single send. With no pages open, no state is built at all.
    if (m_stateScheduled || m_pages.empty())
        return;
    m_stateScheduled = true;
    // A zero-delay timer runs sendState once the current events are handled.
    QTimer::singleShot(0, this, &WebServer::sendState);
}

void WebServer::sendState()
{
    m_stateScheduled = false;
    const QByteArray message = web::stateMessage(m_host.controlState());
    // An unchanged state is not sent, so the once-a-second poll costs the pages nothing when
    // nothing changed.
    if (message == m_lastState)
        return;
    m_lastState = message;
    for (auto &entry : m_pages) {
        Page &p = entry.second;
        // A page with more than MaxOutstandingBytes unsent is marked stale rather than fed; its
        // bytesWritten handler sends it the state once it catches up.
        if (p.outstanding > MaxOutstandingBytes)
            p.stale = true;
        else
            send(p, message);
    }
}

// The list goes to every page, listeners included, together with who holds control.
void WebServer::sendPages()
{
    QList<web::PageInfo> infos;
    for (const auto &entry : m_pages)
        infos << web::PageInfo{entry.second.id, entry.second.role, entry.second.address, entry.second.since};
    QString holderText = QStringLiteral("Nobody holds control");
    if (m_holder) {
        // holderText names the holder's address only while that page still exists.
        if (const Page *p = page(*m_holder))
            holderText = QStringLiteral("Control held by the operator at %1").arg(p->address);
    }
    const QByteArray message = web::pagesMessage(infos, m_holder, holderText);
    for (auto &entry : m_pages)
        send(entry.second, message);
}

void WebServer::takeControl(Page &page)
{
    // A page that already holds control may take it again; that only restarts the lapse timer.
    if (m_holder && *m_holder != page.id) {
        refuse(page, QStringLiteral("Control is held by another operator"), false);
        return;
    }
    m_holder = page.id;
    touchControl();
    sendPages();
}

void WebServer::releaseControl(std::optional<int> id)
{
    // Only the current holder's id releases control; any other id, or none, does nothing.
    if (!id || m_holder != id)
        return;
    m_holder.reset();
    m_lapse->stop();
    sendPages();
}

void WebServer::touchControl()
{
    // Each call restarts the single-shot timer, so control lapses m_lapseMs after the holder's
    // last command.
    if (m_holder)
        m_lapse->start(int(m_lapseMs));
}
