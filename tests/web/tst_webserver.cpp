// The page's server on the real main window with the receiver simulator:
// log-in, the guard, the Origin and session checks of the socket, roles
// and control, refused messages, the page limit and a page that stops
// reading. Clients are QNetworkAccessManager, QWebSocket and raw sockets.

#include "logbook/logcontrol.h"
#include "logbook/logstore.h"
#include "stations/onairline.h"
#include "stations/stationimport.h"
#include "tests/support/mainwindowfixture.h"
#include "web/passwords.h"
#include "web/stationsource.h"
#include "web/webserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QProcess>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QWebSocket>

namespace {

// Stored for the operator role in init; the "wrong" row of logIn uses "tune me", a prefix of this
// password, and still expects 401.
const QByteArray OperatorPassword = "tune me, 42";
const QByteArray ListenerPassword = "listen only";

// One page's socket and everything it was sent.
struct Client
{
    // The page's connection; received keeps every text frame it got, parsed as a JSON object, in
    // arrival order.
    QWebSocket socket;
    QList<QJsonObject> received;

    Client()
    {
        // A frame that is not a JSON object becomes an empty object. The lambda captures this,
        // which holds because Client contains a QWebSocket and so can be neither copied nor moved.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            received << QJsonDocument::fromJson(text.toUtf8()).object();
        });
    }
    void send(const QByteArray &json) { socket.sendTextMessage(QString::fromUtf8(json)); }
    // The last message of a type (empty: none yet).
    QJsonObject last(const QString &type) const
    {
        // Walks from the newest message back, so after states at 15000.00 and then 9400.50,
        // last("state") gives the 9400.50 one.
        for (auto it = received.crbegin(); it != received.crend(); ++it) {
            if (it->value("type").toString() == type)
                return *it;
        }
        // value() on this empty object yields undefined, which reads as "" or 0, so tests
        // comparing a field see "none yet" as an empty string or zero.
        return {};
    }
    // Tests take this count before sending and wait for it to grow by one, so an older message of
    // the same type cannot stand in for the answer.
    int count(const QString &type) const
    {
        int n = 0;
        for (const QJsonObject &o : received)
            n += o.value("type").toString() == type;
        return n;
    }
};

} // namespace

// Each slot runs against a fresh main window, passwords and network manager made by init and
// removed by cleanup; the server itself is started inside each slot by start or startWithSchedule.
class WebServerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void logIn_data();
    void logIn();
    void guardAnswers429();
    void socketChecksOriginAndSession_data();
    void socketChecksOriginAndSession();
    void listenerCannotOperate();
    void operatorTunesWithControl();
    void pageLimit();
    void slowPageGetsTheLatestState();
    void pagesServedWithPolicy();
    void servesOverTls();
    void operatorLogsFromThePage();
    void logRefusedToListenersAndUnchecked();
    void logDuringAScan();

private:
    // A page's answers to the log, with the program's schedule and a clock
    // of the test's.
    void startWithSchedule(const QDateTime &now);
    // Reads up to 100 entries from the LOG store of the window's data; the error is not checked.
    // The tests rely on the newest entry coming first.
    QList<LogEntry> logged();
    void start(int maxClients = 32, const QString &cert = QString(), const QString &key = QString());
    // The port is the one the system chose for port 0, so this is only meaningful after start.
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path)); }
    // Scheme, host and port with no path, as a browser sends for a page loaded from this server;
    // the socket is expected to accept exactly this value.
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()); }
    // Posts the log-in form; the reply when finished.
    QNetworkReply *postLogin(const QByteArray &password);
    // Logs in and keeps only the "name=value" part before the first ';', dropping attributes such
    // as HttpOnly so the result can go into a Cookie header.
    QByteArray sessionCookie(const QByteArray &password);
    // The status code the server answers an upgrade with these headers.
    int upgradeStatus(const QList<std::pair<QByteArray, QByteArray>> &headers);
    // Returns true only once the socket is open and a first "state" message has arrived, so
    // callers can read the welcome and state at once. An empty cookie sends no Cookie header.
    bool connectPage(Client &client, const QByteArray &cookie);
    // The frequencies the simulator received after the one command that load() sent, in order.
    QStringList sentFrequencies();

    // Owned here and deleted last in cleanup, after the server and source that use its window.
    MainWindowFixture *m_fx = nullptr;
    std::unique_ptr<StationPageSource> m_source;
    std::unique_ptr<WebServer> m_server;
    // Redirects are left unfollowed so a log-in's 303 and its Set-Cookie stay on the reply the
    // test reads.
    QNetworkAccessManager *m_net = nullptr;
    // Every line the server logs through setLog; cleared in init so counts start at zero per test.
    QStringList m_log;
};

void WebServerTest::init()
{
    m_fx = new MainWindowFixture;
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
    // Written before load, so the window starts at 15000 kHz; listenerCannotOperate and
    // logRefusedToListenersAndUnchecked expect "15000.00" from this.
    m_fx->writeIni("FRQ", "15000");
    m_fx->load();
    // Loading sends exactly one command; sentFrequencies skips it with mid(1).
    QTRY_COMPARE(m_fx->sim().commands().size(), 1);
    // Both roles get a password before any server starts, so every test can log in as either.
    QVERIFY(web::storePassword(web::Role::Operator, OperatorPassword));
    QVERIFY(web::storePassword(web::Role::Listener, ListenerPassword));
    m_net = new QNetworkAccessManager;
    m_net->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_log.clear();
}

void WebServerTest::cleanup()
{
    // The server was built holding *m_source and the fixture's form, so it goes first, then the
    // source, then the fixture they both point into.
    m_server.reset();
    m_source.reset();
    delete m_net;
    m_net = nullptr;
    delete m_fx;
    m_fx = nullptr;
}

void WebServerTest::start(int maxClients, const QString &cert, const QString &key)
{
    // The page source reads the window's station data and the fixture's ini file.
    m_source = std::make_unique<StationPageSource>(m_fx->form()->Data1(), m_fx->iniPath());
    m_server = std::make_unique<WebServer>(*m_fx->form(), *m_source);
    // Log requests from pages are handed to the window's log control.
    m_server->setLogControl(m_fx->form());
    // Collects the server's log lines into m_log so tests can check what was written and that no
    // password appears.
    m_server->setLog([this](const QString &line) { m_log << line; });
    // The settings parsed from these strings are then overridden field by field.
    web::WebSettings settings = web::webSettings("0", QString(), QString(), QString(), QString());
    settings.enabled = true;
    settings.address = QHostAddress::LocalHost;
    // Port 0 lets the system pick a free port, read back through serverPort().
    settings.port = 0;
    settings.maxClients = maxClients;
    settings.certFile = cert;
    settings.keyFile = key;
    // A failed start stops the test with the server's own reason.
    QVERIFY2(m_server->start(settings), qPrintable(m_server->errorString()));
}

QNetworkReply *WebServerTest::postLogin(const QByteArray &password)
{
    QNetworkRequest request(url("/login"));
    // The Origin is set to the server's own origin, as a browser posting the log-in form from this
    // page would send.
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setRawHeader("Origin", origin().toLatin1());
    // Percent-encoding keeps spaces and commas intact: "tune me, 42" is sent as
    // "tune%20me%2C%2042".
    QNetworkReply *reply = m_net->post(request, "password=" + QUrl::toPercentEncoding(QString::fromUtf8(password)));
    // The spy is made after post, so if the reply has already finished its signal may be gone;
    // hence the wait only when isFinished is false.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(30000);
    // The caller owns the reply, which may still be unfinished if 30 seconds passed.
    return reply;
}

QByteArray WebServerTest::sessionCookie(const QByteArray &password)
{
    // The unique_ptr deletes the reply once the cookie has been copied out.
    std::unique_ptr<QNetworkReply> reply(postLogin(password));
    const QByteArray setCookie = reply->rawHeader("Set-Cookie");
    return setCookie.left(setCookie.indexOf(';'));
}

int WebServerTest::upgradeStatus(const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    // A raw socket sends exactly the headers listed, so a missing Origin or a foreign one can be
    // tried without a WebSocket client adding its own.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    if (!socket.waitForConnected(10000))
        return -1;
    // A minimal upgrade request; the caller's headers follow and the blank line written below ends
    // it.
    QByteArray request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_server->serverPort())
                         + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto &header : headers)
        request += header.first + ": " + header.second + "\r\n";
    // The extra "\r\n" makes the empty line that closes the headers.
    socket.write(request + "\r\n");
    QByteArray answer;
    QSignalSpy readable(&socket, &QTcpSocket::readyRead);
    // Reads until the first CRLF, that is the whole status line, giving up after 10 seconds with
    // nothing new. If nothing arrives, value(1) is empty and the result is 0; a failed connect
    // gives -1.
    while (!answer.contains("\r\n") && (socket.bytesAvailable() > 0 || readable.wait(10000)))
        answer += socket.readAll();
    // The status line: "HTTP/1.1 403 Forbidden".
    return answer.split(' ').value(1).toInt();
}

bool WebServerTest::connectPage(Client &client, const QByteArray &cookie)
{
    // The same host and port as the HTTP server, at path /ws.
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_server->serverPort())));
    if (!cookie.isEmpty())
        request.setRawHeader("Cookie", cookie);
    // Always this server's own origin, so only the cookie varies between callers.
    request.setRawHeader("Origin", origin().toLatin1());
    // The spy exists before open so a quick connect is not missed.
    QSignalSpy connected(&client.socket, &QWebSocket::connected);
    client.socket.open(request);
    if (!connected.wait(10000))
        return false;
    // The server sends a "state" message after connecting; waiting for it up to 10 more seconds
    // means the first messages are in received.
    return QTest::qWaitFor([&] { return client.count("state") > 0; }, 10000);
}

QStringList WebServerTest::sentFrequencies()
{
    QStringList result;
    // mid(1) drops the command from load(), so only tunes made during the test remain.
    for (const QString &line : m_fx->sim().commands().mid(1))
        result << line.section(' ', 7, 7);
    return result;
}

// Both real passwords redirect with 303 and give a role; the wrong and empty ones give 401 and no
// role.
void WebServerTest::logIn_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("role");
    QTest::newRow("operator") << OperatorPassword << 303 << "operator";
    QTest::newRow("listener") << ListenerPassword << 303 << "listener";
    QTest::newRow("wrong") << QByteArray("tune me") << 401 << "";
    QTest::newRow("empty") << QByteArray() << 401 << "";
}

void WebServerTest::logIn()
{
    QFETCH(QByteArray, password);
    QFETCH(int, status);
    QFETCH(QString, role);
    start();
    std::unique_ptr<QNetworkReply> reply(postLogin(password));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    const QByteArray cookie = reply->rawHeader("Set-Cookie");
    // A refused log-in sets no cookie, says "Wrong password", and writes exactly one log line that
    // names the client's address.
    if (role.isEmpty()) {
        QVERIFY(cookie.isEmpty());
        QVERIFY(reply->readAll().contains("Wrong password"));
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log.first().contains("127.0.0.1"), qPrintable(m_log.first()));
        // Skipped for the empty password, because every string contains the empty string.
        if (!password.isEmpty())
            QVERIFY(!m_log.first().contains(QString::fromUtf8(password)));
        return;
    }
    // The session cookie is HttpOnly and SameSite=Strict, and not Secure on plain HTTP
    // (servesOverTls checks the reverse).
    QVERIFY(cookie.contains("HttpOnly"));
    QVERIFY(cookie.contains("SameSite=Strict"));
    QVERIFY(!cookie.contains("Secure"));
    QNetworkRequest session(url("/session"));
    // Only the name=value part is sent back, as a browser would.
    session.setRawHeader("Cookie", cookie.left(cookie.indexOf(';')));
    std::unique_ptr<QNetworkReply> answer(m_net->get(session));
    QTRY_VERIFY(answer->isFinished());
    // /session answers JSON whose "role" is the role the password belonged to.
    QCOMPARE(QJsonDocument::fromJson(answer->readAll()).object().value("role").toString(), role);
    // A new password ends the sessions of that role.
    QVERIFY(web::storePassword(role == "operator" ? web::Role::Operator : web::Role::Listener, "another one"));
    // The same request with the old cookie is now refused with 401.
    std::unique_ptr<QNetworkReply> after(m_net->get(session));
    QTRY_VERIFY(after->isFinished());
    QCOMPARE(after->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
}

void WebServerTest::guardAnswers429()
{
    start();
    // Five wrong passwords from one address, each still answered 401.
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<QNetworkReply> reply(postLogin("guess " + QByteArray::number(i)));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    }
    // Now even the right password is not tried.
    std::unique_ptr<QNetworkReply> reply(postLogin(OperatorPassword));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 429);
    // The 429 carries a positive Retry-After and sets no cookie, so the right password gives no
    // session while the guard holds.
    QVERIFY(reply->rawHeader("Retry-After").toInt() > 0);
    QVERIFY(reply->rawHeader("Set-Cookie").isEmpty());
    // No log line contains any guess or the start of the operator password.
    for (const QString &line : m_log)
        QVERIFY2(!line.contains("guess") && !line.contains("tune me"), qPrintable(line));
}

void WebServerTest::socketChecksOriginAndSession_data()
{
    QTest::addColumn<QByteArray>("originHeader");   // "self": this server's
    QTest::addColumn<bool>("withCookie");
    QTest::addColumn<int>("status");
    QTest::newRow("this page") << QByteArray("self") << true << 101;
    QTest::newRow("another origin") << QByteArray("http://evil.example") << true << 403;
    QTest::newRow("same host, other port") << QByteArray("http://127.0.0.1:1") << true << 403;
    QTest::newRow("no origin") << QByteArray() << true << 403;
    QTest::newRow("no session") << QByteArray("self") << false << 401;
}

void WebServerTest::socketChecksOriginAndSession()
{
    QFETCH(QByteArray, originHeader);
    QFETCH(bool, withCookie);
    start();
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Replaced here because the port is known only after start.
    if (originHeader == "self")
        originHeader = origin().toLatin1();
    if (!originHeader.isEmpty())
        headers.append({"Origin", originHeader});
    if (withCookie)
        headers.append({"Cookie", sessionCookie(ListenerPassword)});
    // QTEST compares against the row's "status" column.
    QTEST(upgradeStatus(headers), "status");
}

void WebServerTest::listenerCannotOperate()
{
    start();
    Client page;
    // A listener can connect and sees the state, at the 15000 kHz set in init.
    QVERIFY(connectPage(page, sessionCookie(ListenerPassword)));
    QCOMPARE(page.last("welcome").value("role").toString(), QString("listener"));
    QCOMPARE(page.last("state").value("frequency").toString(), QString("15000.00"));
    // Forged commands are refused, logged, and change nothing; the page stays.
    for (const QByteArray &forged : {QByteArray(R"({"type":"takeControl"})"),
                                     QByteArray(R"({"type":"tune","kHz":"9400"})")}) {
        // Counting first means each forged message must bring its own new error.
        const int errors = page.count("error");
        page.send(forged);
        QTRY_COMPARE(page.count("error"), errors + 1);
        QVERIFY(page.last("error").value("message").toString().contains("not allowed for a listener"));
    }
    // The refusals leave the listener's page connected.
    QVERIFY(page.socket.state() == QAbstractSocket::ConnectedState);
    // The server also writes the refusal to its log.
    QVERIFY(m_log.last().contains("not allowed for a listener"));
    // Nothing beyond load's command reached the simulator.
    QCOMPARE(sentFrequencies(), QStringList());
}

void WebServerTest::operatorTunesWithControl()
{
    start();
    Client first, second, listener;
    QVERIFY(connectPage(first, sessionCookie(OperatorPassword)));
    QVERIFY(connectPage(second, sessionCookie(OperatorPassword)));
    QVERIFY(connectPage(listener, sessionCookie(ListenerPassword)));
    // Each page's "pages" message lists all three connected pages.
    QTRY_COMPARE(first.last("pages").value("pages").toArray().size(), 3);

    first.send(R"({"type":"tune","kHz":"9400"})");
    // An operator without control cannot tune.
    QTRY_VERIFY(first.last("error").value("message").toString().contains("take control first"));
    first.send(R"({"type":"takeControl"})");
    // The welcome carries this page's number, which the "pages" message names as holder once
    // control is taken.
    const int me = first.last("welcome").value("page").toInt();
    QTRY_COMPARE(listener.last("pages").value("holder").toInt(), me);
    second.send(R"({"type":"takeControl"})");
    // A second operator cannot take control while the first holds it.
    QTRY_VERIFY(second.last("error").value("message").toString().contains("held by another operator"));

    // A decimal comma is accepted: "9400,5" is sent to the receiver as 9400.50.
    first.send(R"({"type":"tune","kHz":"9400,5"})");
    QTRY_COMPARE(sentFrequencies(), QStringList{"9400.50"});
    // Every page, including the listener and the operator without control, sees the new state
    // marked as coming from a page.
    for (Client *page : {&first, &second, &listener}) {
        QTRY_COMPARE(page->last("state").value("frequency").toString(), QString("9400.50"));
        QCOMPARE(page->last("state").value("origin").toString(), QString("page"));
    }
    // A frequency out of range says why and sends nothing.
    first.send(R"({"type":"tune","kHz":"5"})");
    QTRY_VERIFY(first.last("error").value("message").toString().startsWith("Frequency 5 refused"));
    // A tune in the window reaches the pages as the window's.
    m_fx->typeFrequency("12000", true);
    QTRY_COMPARE(listener.last("state").value("frequency").toString(), QString("12000.00"));
    QCOMPARE(listener.last("state").value("origin").toString(), QString("window"));
    // Closing the holder's page frees control.
    first.socket.close();
    // Once the holder's page closes, "holder" is null for the remaining pages.
    QTRY_VERIFY(listener.last("pages").value("holder").isNull());
    QCOMPARE(sentFrequencies(), (QStringList{"9400.50", "12000.00"}));
}

void WebServerTest::pageLimit()
{
    start();
    // All 32 pages share one listener session.
    const QByteArray cookie = sessionCookie(ListenerPassword);
    std::vector<std::unique_ptr<Client>> pages;
    // 32 is start's default maxClients.
    for (int i = 0; i < 32; ++i) {
        pages.push_back(std::make_unique<Client>());
        QVERIFY2(connectPage(*pages.back(), cookie), qPrintable(QString::number(i)));
    }
    QCOMPARE(m_server->pageCount(), 32);
    // The 33rd upgrade, with a valid origin and session, is answered 503.
    QCOMPARE(upgradeStatus({{"Origin", origin().toLatin1()}, {"Cookie", cookie}}), 503);
    // A message too large is refused; the page goes on.
    Client &one = *pages.front();
    // The mode text alone is MaxMessageBytes long, so the whole message is larger than the limit
    // and is refused with an error naming 64 KiB.
    one.send(R"({"type":"mode","mode":")" + QByteArray(web::MaxMessageBytes, 'U') + "\"}");
    QTRY_VERIFY(one.last("error").value("message").toString().contains("64 KiB"));
    // Closing one page frees a slot: the count falls to 31 and a new page connects.
    pages.back()->socket.close();
    QTRY_COMPARE(m_server->pageCount(), 31);
    Client again;
    QVERIFY(connectPage(again, cookie));
    // The page that sent the oversized message is still connected.
    QVERIFY(one.socket.state() == QAbstractSocket::ConnectedState);
}

// A page whose socket is not read gets no backlog: once it reads again it
// finds the state of that moment after a handful of messages, not every
// change made meanwhile.
void WebServerTest::slowPageGetsTheLatestState()
{
    start();
    const QByteArray cookie = sessionCookie(OperatorPassword);
    Client reader;
    QVERIFY(connectPage(reader, cookie));
    QTcpSocket stalled;
    // A read buffer of one byte keeps Qt from draining the kernel, and the small receive buffer
    // set below then fills, so the server meets a page that has stopped reading.
    stalled.setReadBufferSize(1);
    stalled.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    QVERIFY(stalled.waitForConnected(10000));
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    // The upgrade is written by hand with this server's origin and the operator's cookie; its
    // answer is left unread like everything else.
    stalled.write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_server->serverPort())
                  + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\nOrigin: " + origin().toLatin1() + "\r\nCookie: " + cookie + "\r\n\r\n");
    // The stalled socket counts as a page alongside the reader.
    QTRY_COMPARE(m_server->pageCount(), 2);
    constexpr int Changes = 3000;
    for (int i = 1; i <= Changes; ++i) {
        // Each of the 3000 step changes is followed by processEvents so the server sees every
        // change, not just the last.
        QVERIFY(m_fx->form()->setStep(i, ChangeOrigin::Window));
        QCoreApplication::processEvents();
    }
    // The page that reads keeps up and reaches step 3000.
    QTRY_COMPARE_WITH_TIMEOUT(reader.last("state").value("step").toInt(), Changes, 30000);
    // Now the stalled page reads everything it was sent.
    stalled.setReadBufferSize(0);
    QByteArray everything;
    int lastStep = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The lambda is called at once on each retry; it appends what arrived and parses the
            // number after the last "step":, e.g. the slice 3000," splits on ',' to 3000.
            everything += stalled.readAll();
            const qsizetype at = everything.lastIndexOf("\"step\":");
            if (at >= 0)
                lastStep = everything.mid(at + 7, 6).split(',').first().toInt();
            return lastStep == Changes;
        }(),
        30000);
    // What the kernel's buffers held arrives; the rest was never queued.
    QVERIFY2(everything.count("\"type\":\"state\"") < Changes,
             qPrintable(QString::number(everything.count("\"type\":\"state\""))));
}

void WebServerTest::pagesServedWithPolicy()
{
    start();
    QNetworkRequest request(url("/"));
    // Without a session, "/" answers the log-in form.
    std::unique_ptr<QNetworkReply> login(m_net->get(request));
    QTRY_VERIFY(login->isFinished());
    const QByteArray form = login->readAll();
    QVERIFY(form.contains(">Password</label>") && form.contains(">Log in</button>"));
    const QByteArray csp = login->rawHeader("Content-Security-Policy");
    // The policy allows scripts only from this server and no inline script.
    QVERIFY(csp.contains("script-src 'self'") && !csp.contains("unsafe-inline"));
    // With the operator's session the same path answers the application page, which loads its
    // script as a module file and has no inline script.
    request.setRawHeader("Cookie", sessionCookie(OperatorPassword));
    std::unique_ptr<QNetworkReply> page(m_net->get(request));
    QTRY_VERIFY(page->isFinished());
    const QByteArray html = page->readAll();
    QVERIFY(html.contains(R"(<script type="module" src="/app.js"></script>)"));
    QVERIFY(!html.contains("<script>"));
    for (const char *path : {"/app.js", "/connection.js", "/style.css", "/icon.svg"}) {
        std::unique_ptr<QNetworkReply> file(m_net->get(QNetworkRequest(url(path))));
        QTRY_VERIFY(file->isFinished());
        QCOMPARE(file->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // Nothing from elsewhere (an SVG names its namespace, which loads nothing).
        const QByteArray body = file->readAll().replace("xmlns=\"http://www.w3.org/2000/svg\"", "");
        QVERIFY(!body.contains("http://") && !body.contains("https://"));
    }
    // A request for the ini file by this path is answered 404.
    std::unique_ptr<QNetworkReply> missing(m_net->get(QNetworkRequest(url("/../VELM.INI"))));
    QTRY_VERIFY(missing->isFinished());
    QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
}

// With CERT and KEY the same port serves HTTPS and WSS, and the session
// cookie is Secure. The certificate is made here with openssl.
void WebServerTest::servesOverTls()
{
    QTemporaryDir dir;
    const QString cert = dir.filePath("page.crt"), key = dir.filePath("page.key");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    QVERIFY(openssl.waitForFinished(60000));
    // The test fails here if openssl cannot be run or fails.
    QCOMPARE(openssl.exitCode(), 0);
    start(32, cert, key);
    QVERIFY(m_server->isTls());
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    // The default trust plus this certificate as an authority, so the TLS checks pass without
    // being turned off.
    trust.addCaCertificates(cert);

    QNetworkRequest login(QUrl(QStringLiteral("https://127.0.0.1:%1/login").arg(m_server->serverPort())));
    login.setSslConfiguration(trust);
    login.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // The origin is now https, matching the TLS server.
    login.setRawHeader("Origin", QStringLiteral("https://127.0.0.1:%1").arg(m_server->serverPort()).toLatin1());
    std::unique_ptr<QNetworkReply> reply(m_net->post(login, "password=" + QUrl::toPercentEncoding(QString::fromUtf8(OperatorPassword))));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 303);
    const QByteArray setCookie = reply->rawHeader("Set-Cookie");
    // Over TLS the session cookie carries Secure.
    QVERIFY(setCookie.contains("; Secure"));

    Client page;
    QNetworkRequest socket(QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(m_server->serverPort())));
    socket.setSslConfiguration(trust);
    socket.setRawHeader("Cookie", setCookie.left(setCookie.indexOf(';')));
    socket.setRawHeader("Origin", QStringLiteral("https://127.0.0.1:%1").arg(m_server->serverPort()).toLatin1());
    // The socket is given the same trust as the request, so the WSS handshake accepts the
    // certificate.
    page.socket.setSslConfiguration(trust);
    page.socket.open(socket);
    QTRY_VERIFY_WITH_TIMEOUT(page.count("state") > 0, 30000);
    // An operator's session opens a WSS page with the operator role.
    QCOMPARE(page.last("welcome").value("role").toString(), QString("operator"));
    // Plain HTTP on the TLS port gets no page.
    std::unique_ptr<QNetworkReply> plain(m_net->get(QNetworkRequest(url("/"))));
    QTRY_VERIFY_WITH_TIMEOUT(plain->isFinished(), 30000);
    // A plain HTTP request on the TLS port gets no log-in form.
    QVERIFY(!plain->readAll().contains("Password"));
}

// --- The log from the page -------------------------------------------------

void WebServerTest::startWithSchedule(const QDateTime &now)
{
    // The station fixture is imported into the window's data before the server starts, so the page
    // source sees its lines.
    const StationImportReport report = StationImporter(m_fx->form()->Data1()).importFile(
        QStringLiteral(MAREND_TEST_FIXTURES "/stations/eibi-season-b.csv"), {});
    QVERIFY(report.ok);
    // The on-air line's clock is pinned to the test's time, so what is on the air does not depend
    // on when the test runs.
    m_fx->form()->findChild<OnAirLine *>()->setClock([now] { return now; });
    start();
}

QList<LogEntry> WebServerTest::logged()
{
    LogStore log(m_fx->form()->Data1());
    QSqlError error;
    return log.page({}, std::nullopt, 100, &error);
}

namespace {

// The form's texts as the page sends them back, with some changed.
QByteArray saveOf(const QJsonObject &logEntry, int line, const QJsonObject &changes = {})
{
    // Starts from the fields the server sent in a "logEntry" message, overrides the given ones,
    // and adds type and line. line indexes the entry's "lines" array; with one line offered, 1 is
    // refused.
    QJsonObject save = logEntry.value("fields").toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        save.insert(it.key(), it.value());
    save.insert("type", "logSave");
    save.insert("line", line);
    return QJsonDocument(save).toJson(QJsonDocument::Compact);
}

} // namespace

// An operator holding control asks for an entry and gets the window's
// filling: the clock to the second, the tuned frequency, the line on the
// air there with its language and target; SINPO is checked as the dialog
// checks it, and the save lands in LOG with the station record it came
// from, the profile and the receiver.
void WebServerTest::operatorLogsFromThePage()
{
    // A fixed UTC time, so the entry's clock field is known to the second.
    const QDateTime now(QDate(2025, 1, 15), QTime(0, 30, 42), QTimeZone::utc());
    startWithSchedule(now);
    Client page;
    QVERIFY(connectPage(page, sessionCookie(OperatorPassword)));
    // An operator's welcome offers the log.
    QVERIFY(page.last("welcome").value("log").toBool());
    page.send(R"({"type":"logEntry"})");
    // Asking for an entry needs control, as tuning does.
    QTRY_VERIFY(page.last("error").value("message").toString().contains("take control first"));
    page.send(R"({"type":"takeControl"})");
    page.send(R"({"type":"tune","kHz":"6000"})");
    QTRY_COMPARE(sentFrequencies(), QStringList{"6000.00"});

    page.send(R"({"type":"logEntry"})");
    QTRY_COMPARE(page.count("logEntry"), 1);
    const QJsonObject entry = page.last("logEntry");
    const QJsonObject fields = entry.value("fields").toObject();
    // The entry takes the pinned clock to the second and the frequency just tuned.
    QCOMPARE(fields.value("utc").toString(), QString("2025-01-15 00:30:42"));
    QCOMPARE(fields.value("frequency").toString(), QString("6000.00"));
    QCOMPARE(fields.value("station").toString(), QString("R Habana Cuba"));
    QCOMPARE(fields.value("language").toString(), QString("S"));
    QCOMPARE(fields.value("mode").toString(), QString());   // the built-in receiver reads none
    QCOMPARE(entry.value("hint").toString(), QString());
    const QJsonArray lines = entry.value("lines").toArray();
    QCOMPARE(lines.size(), 1);
    // Exactly one schedule line is on the air at 6000 kHz, and its text starts with the station
    // and language.
    QVERIFY(lines.at(0).toObject().value("text").toString().startsWith("R Habana Cuba, S"));

    // SINPO as typed: a beginning is no fault yet, a wrong digit is.
    page.send(R"({"type":"sinpoCheck","sinpo":"45"})");
    QTRY_COMPARE(page.count("sinpoCheck"), 1);
    QCOMPARE(page.last("sinpoCheck").value("reason").toString(), QString());
    page.send(R"({"type":"sinpoCheck","sinpo":"456"})");
    QTRY_COMPARE(page.count("sinpoCheck"), 2);
    QCOMPARE(page.last("sinpoCheck").value("reason").toString(), QString("6 is no grade: each digit of SINPO and SIO is 1 to 5"));

    // A bad SINPO and a line that was not offered are refused with the
    // reason and save nothing; the form may be sent again.
    page.send(saveOf(entry, -1, {{"sinpo", "4434"}}));
    QTRY_COMPARE(page.count("logRefused"), 1);
    QCOMPARE(page.last("logRefused").value("reason").toString(), QString("SINPO: 4 digits: SINPO has five, SIO three"));
    page.send(saveOf(entry, 1));
    QTRY_COMPARE(page.count("logRefused"), 2);
    QCOMPARE(page.last("logRefused").value("reason").toString(), QString("Station: no such line on the air"));
    QCOMPARE(logged().size(), 0);

    // The remarks are saved with their outer spaces removed.
    page.send(saveOf(entry, -1, {{"sinpo", "45444"}, {"remarks", "  Clear, from the page  "}}));
    QTRY_COMPARE(page.count("logSaved"), 1);
    QList<LogEntry> entries = logged();
    QCOMPARE(entries.size(), 1);
    const LogEntry &saved = entries.first();
    // JSON numbers arrive as doubles, so the saved number is compared as one.
    QCOMPARE(page.last("logSaved").value("number").toDouble(), double(saved.number));
    QCOMPARE(saved.start, now);
    QCOMPARE(saved.frequencyKhz, 6000.0);
    QCOMPARE(saved.station, QString("R Habana Cuba"));
    QCOMPARE(saved.sinpo, QString("45444"));
    QCOMPARE(saved.remarks, QString("Clear, from the page"));
    // A save from the schedule keeps source "schedule" and the station record's number.
    QCOMPARE(saved.source, QString("schedule"));
    QVERIFY(saved.stationNumber.has_value());
    QCOMPARE(saved.receiver, QString("built-in"));
    QVERIFY(!saved.noSchedule);
    // One save per entry asked for.
    page.send(saveOf(entry, -1));
    QTRY_VERIFY(page.last("error").value("message").toString().contains("ask for a log entry first"));
    QCOMPARE(logged().size(), 1);

    // Nothing on the air: the hint; a station typed over is the operator's own.
    page.send(R"({"type":"tune","kHz":"7777"})");
    QTRY_COMPARE(sentFrequencies(), (QStringList{"6000.00", "7777.00"}));
    page.send(R"({"type":"logEntry"})");
    QTRY_COMPARE(page.count("logEntry"), 2);
    const QJsonObject quiet = page.last("logEntry");
    QCOMPARE(quiet.value("hint").toString(), QString("no schedule line"));
    QCOMPARE(quiet.value("lines").toArray().size(), 0);
    // A station typed by the operator saves as source "typed" with noSchedule set and no station
    // number; it is first because it is the newest.
    page.send(saveOf(quiet, -1, {{"station", "Unknown numbers"}}));
    QTRY_COMPARE(page.count("logSaved"), 2);
    entries = logged();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.first().station, QString("Unknown numbers"));
    QCOMPARE(entries.first().source, QString("typed"));
    QVERIFY(entries.first().noSchedule);
    QVERIFY(!entries.first().stationNumber);
}

// A listener sees no log and its forged messages change nothing; nor does
// an operator's save of texts that bypass the page's own checks.
void WebServerTest::logRefusedToListenersAndUnchecked()
{
    start();
    Client listener, holder;
    QVERIFY(connectPage(listener, sessionCookie(ListenerPassword)));
    QVERIFY(connectPage(holder, sessionCookie(OperatorPassword)));
    // A listener's welcome does not offer the log.
    QVERIFY(!listener.last("welcome").value("log").toBool());
    holder.send(R"({"type":"takeControl"})");
    QTRY_VERIFY(!holder.last("pages").value("holder").isNull());
    // A complete logSave built by hand, never offered to the listener.
    const QByteArray forged = R"({"type":"logSave","line":-1,"utc":"2026-12-13 15:24:13","end":"","frequency":"15000","mode":"","station":"Forged","country":"","language":"","target":"","site":"","sinpo":"","signal":"","remarks":""})";
    // Both the request for an entry and the forged save are refused as not allowed for a listener.
    for (const QByteArray &message : {QByteArray(R"({"type":"logEntry"})"), forged}) {
        const int errors = listener.count("error");
        listener.send(message);
        QTRY_COMPARE(listener.count("error"), errors + 1);
        QVERIFY(listener.last("error").value("message").toString().contains("not allowed for a listener"));
    }
    QVERIFY(m_log.last().contains("not allowed for a listener"));
    QCOMPARE(listener.count("logEntry"), 0);

    // The operator's save is checked again by the program.
    holder.send(R"({"type":"logEntry"})");
    QTRY_COMPARE(holder.count("logEntry"), 1);
    // Without an imported schedule the entry takes the frequency from init and hints "no schedule
    // line".
    QCOMPARE(holder.last("logEntry").value("fields").toObject().value("frequency").toString(), QString("15000.00"));
    QCOMPARE(holder.last("logEntry").value("hint").toString(), QString("no schedule line"));
    // Each bad field is refused with the program's own reason, so texts the page did not check are
    // still checked here.
    const QList<std::pair<QJsonObject, QString>> bad = {
        {{{"utc", "yesterday"}}, "UTC: \"yesterday\" is no time (YYYY-MM-DD HH:MM:SS)"},
        {{{"frequency", "15 MHz"}}, "Frequency: \"15 MHz\" is no frequency in kHz"},
        {{{"sinpo", "5x555"}}, "SINPO: \"x\" is not a digit: SINPO and SIO are digits 1 to 5"},
    };
    for (const auto &[changes, reason] : bad) {
        const int refused = holder.count("logRefused");
        holder.send(saveOf(holder.last("logEntry"), -1, changes));
        QTRY_COMPARE(holder.count("logRefused"), refused + 1);
        QCOMPARE(holder.last("logRefused").value("reason").toString(), reason);
    }
    // None of the three refused saves reached the log.
    QCOMPARE(logged().size(), 0);
}

// A scan owns the frequency, not the log: during the scan's stop the entry
// takes the frequency the scan stands on. The scan waits in its stop inside
// the event loop, so the page answers as messages arrive: it asks for an
// entry once the scan runs, saves it, and then stops the scan (which ends
// with the stop's dwell, long enough for all of it on a loaded machine).
void WebServerTest::logDuringAScan()
{
    startWithSchedule(QDateTime(QDate(2025, 1, 15), QTime(0, 30, 42), QTimeZone::utc()));
    Client page;
    QVERIFY(connectPage(page, sessionCookie(OperatorPassword)));
    page.send(R"({"type":"takeControl"})");
    QTRY_VERIFY(!page.last("pages").value("holder").isNull());
    // Set on the first running state, so the tune and the request for an entry are sent only once.
    bool asked = false;
    // Connected after Client's own handler, so Qt calls that one first and received already holds
    // this message; the socket as context ends the connection with the page.
    QObject::connect(&page.socket, &QWebSocket::textMessageReceived, &page.socket, [&](const QString &text) {
        const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = m.value("type").toString();
        if (type == "state" && m.value("scan").toObject().value("running").toBool() && !asked) {
            asked = true;
            // The tune is expected to be refused while the scan runs; the entry is asked for at
            // the scan's stop.
            page.send(R"({"type":"tune","kHz":"9400"})");
            page.send(R"({"type":"logEntry"})");
        } else if (type == "logEntry") {
            page.send(saveOf(m, 0));
        } else if (type == "logSaved" || type == "logRefused") {
            // The scan is stopped after the save is answered either way, ending the test's wait.
            page.send(R"({"type":"scanStop"})");
        }
    });
    // A scan from 6000 to 6010 in steps of 5 with a long dwell; its first stop is 6000 kHz, where
    // the entry is taken.
    page.send(R"({"type":"scanStart","from":"6000","to":"6010","step":"5","dwell":"15000","loop":false,"signalStop":false,"level":"S9"})");
    // Waits up to 90 seconds for one save and a state showing the scan stopped.
    QTRY_VERIFY_WITH_TIMEOUT(page.count("logSaved") == 1
                                 && !page.last("state").value("scan").toObject().value("running").toBool(), 90000);
    // The tune sent during the scan was refused because the scan owns the frequency.
    QVERIFY(page.last("error").value("message").toString().contains("A scan owns the frequency"));
    QCOMPARE(page.count("logEntry"), 1);
    const QJsonObject fields = page.last("logEntry").value("fields").toObject();
    // The entry took the scan's frequency, and the station on the air there.
    QCOMPARE(fields.value("frequency").toString(), QString("6000.00"));
    QCOMPARE(fields.value("station").toString(), QString("R Habana Cuba"));
    const QList<LogEntry> entries = logged();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().frequencyKhz, 6000.0);
    QCOMPARE(entries.first().source, QString("schedule"));
    // Only the scan's first stop reached the simulator: the tune was refused and the scan was
    // stopped before moving on.
    QCOMPARE(sentFrequencies(), QStringList{"6000.00"});
}

QTEST_MAIN(WebServerTest)
#include "tst_webserver.moc"
