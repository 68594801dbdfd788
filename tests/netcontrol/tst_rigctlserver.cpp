// The control port of the real main window over loopback sockets, against
// the receiver simulator on a pseudo-terminal: tuning from the network
// takes the typed-frequency path, errors change nothing, a scan keeps the
// frequency, and abusive clients leave the window running and serving.

#include "netcontrol/rigctlconnection.h"
#include "netcontrol/rigctlserver.h"
#include "tests/support/bussim.h"
#include "tests/support/mainwindowfixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs the event loop (the window's and the clients') until done() holds.
bool waitUntil(const std::function<bool()> &done, int msecs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > msecs)
            return false;
        QTest::qWait(2);
    }
    return true;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A client in this process. It moves only while the event loop runs, like
// the window itself, so every wait here runs the loop.
class Client
{
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    QByteArray received()
    {
        m_received += m_socket.readAll();
        return m_received;
    }
    // Sends request and returns what came back once it holds lines line
    // ends (or whatever came within the deadline).
    QByteArray ask(const QByteArray &request, int lines)
    {
        m_received.clear();
        send(request);
        waitUntil([&] { return received().count('\n') >= lines; });
        return received();
    }
    bool waitForEnd(const QByteArray &end, int msecs = 10000)
    {
        return waitUntil([&] { return received().endsWith(end); }, msecs);
    }
    bool isClosed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

// A client on a bare socket, for what Qt's own socket does not do: never
// read (with a small receive buffer, so that replies back up quickly), or
// close only its sending side.
class RawClient
{
public:
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connectTo(quint16 port, int receiveBuffer = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS)
            return false;
        return waitUntil([this] {
            pollfd p{m_fd, POLLOUT, 0};
            return ::poll(&p, 1, 0) == 1;
        });
    }
    // What the socket took of bytes; -1 once the window has dropped us.
    qint64 sendSome(const QByteArray &bytes)
    {
        const ssize_t sent = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    void shutdownSending() { ::shutdown(m_fd, SHUT_WR); }
    // Everything up to the window's end of the connection.
    bool readToEnd(QByteArray *received)
    {
        return waitUntil([&] {
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got > 0)
                received->append(buffer, got);
            return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        });
    }

private:
    int m_fd = -1;
};

// A client for a thread of its own, while the test's thread is the window's
// and may be held by a frequency command: blocking calls, each with a
// deadline.
class BlockingClient
{
public:
    ~BlockingClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    void send(const QByteArray &bytes) { ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL); }
    // What has come so far, without waiting.
    QByteArray received()
    {
        readFor(0);
        return m_received;
    }
    // Sends request and returns its answer of lines lines (or what came by the deadline).
    QByteArray ask(const QByteArray &request, int lines, int msecs = 10000)
    {
        m_received.clear();
        send(request);
        QElapsedTimer clock;
        clock.start();
        while (m_received.count('\n') < lines && clock.elapsed() < msecs)
            readFor(int(msecs - clock.elapsed()));
        return m_received;
    }

private:
    void readFor(int msecs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, qMax(0, msecs)) != 1)
            return;
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            m_received.append(buffer, got);
    }

    int m_fd = -1;
    QByteArray m_received;
};

} // namespace

class RigctlServerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void portIsOffUnlessConfigured_data();
    void portIsOffUnlessConfigured();
    void listensOnLoopbackByDefault();
    void setFrequencyTunesAsTypingDoes();
    void sameFrequencyIsSentOnlyWhenNotOnLine_data();
    void sameFrequencyIsSentOnlyWhenNotOnLine();
    void refusedFrequencySendsNothing_data();
    void refusedFrequencySendsNothing();
    void receiverStateBecomesErrorCode_data();
    void receiverStateBecomesErrorCode();
    void pipelinedAndCompoundLines();
    void clientsShareOneReceiver();
    void quitClosesOnlyThatClient();
    void clientClosingItsSendingSideGetsItsAnswers();
    void windowTurnsBetweenTunings();
    void silentReceiverHoldsOnlyItsOwnClient();
    void scanKeepsTheFrequencyAndGetsGoOn();

    void megabyteLineIsRefused();
    void binaryGarbageLeavesThePortWorking();
    void clientThatNeverReadsIsDropped();
    void hundredClientsAtOnce();
    void clientsVanishingMidReply();

private:
    MAREND_FRM *loadWithPort();
    RigctlServer *server() const { return m_fx->form()->findChild<RigctlServer *>(); }
    void verifyStillServing();
    static qint64 perClientBound()
    {
        return RigctlConnection::MaxPendingOutput + RigctlConnection::ReadChunk + rigctl::MaxLineLength;
    }

    MainWindowFixture *m_fx = nullptr;
    quint16 m_port = 0;
};

void RigctlServerTest::init()
{
    m_fx = new MainWindowFixture;
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
    m_port = freePort();
    QVERIFY(m_port != 0);
}

void RigctlServerTest::cleanup()
{
    delete m_fx;
    m_fx = nullptr;
}

MAREND_FRM *RigctlServerTest::loadWithPort()
{
    m_fx->writeIni("RIGCTL_PORT", QString::number(m_port));
    MAREND_FRM *form = m_fx->load();
    // The start-up frequency has gone out before the port serves anyone.
    waitUntil([this] { return !m_fx->sim().commands().isEmpty(); });
    return form;
}

// A new client tunes and reads, and the operator's typed entry still works.
void RigctlServerTest::verifyStillServing()
{
    QTRY_VERIFY(server()->bufferedBytes() <= perClientBound() * RigctlServer::MaxClients);
    Client client;
    QVERIFY(client.connectTo(m_port));
    QCOMPARE(client.ask("F 12345000\n", 1), QByteArray("RPRT 0\n"));
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 12 34 50 00 12345.00 kHz"));
    m_fx->typeFrequency("7000", true);
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 07 00 00 00 7000.00 kHz"));
    QCOMPARE(client.ask("f\n", 1), QByteArray("7000000\n"));
}

void RigctlServerTest::portIsOffUnlessConfigured_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("address");

    QTest::newRow("absent") << QString() << QString();
    QTest::newRow("zero") << "0" << QString();
    QTest::newRow("not a number") << "rigctl" << QString();
    QTest::newRow("address not an address") << "<port>" << "radio.example";
}

void RigctlServerTest::portIsOffUnlessConfigured()
{
    QFETCH(QString, port);
    QFETCH(QString, address);
    if (!port.isNull())
        m_fx->writeIni("RIGCTL_PORT", port == "<port>" ? QString::number(m_port) : port);
    if (!address.isNull())
        m_fx->writeIni("RIGCTL_ADDRESS", address);
    m_fx->load();
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 00 01 00 00 10.00 kHz"));
    QVERIFY(!server());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(!probe.waitForConnected(2000));
}

void RigctlServerTest::listensOnLoopbackByDefault()
{
    loadWithPort();
    QVERIFY(server());
    QVERIFY(server()->isListening());
    QCOMPARE(server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(server()->serverPort(), m_port);
}

void RigctlServerTest::setFrequencyTunesAsTypingDoes()
{
    testsupport::BusSim preselector(testsupport::BusSim::Preselector);
    QVERIFY2(preselector.start(), qPrintable(preselector.errorText()));
    m_fx->writeIni("PRESELECTOR", "1");
    m_fx->writeIni("PRESELECTORnr", "5");   // frequency only
    MAREND_FRM *form = loadWithPort();
    const QString sep = QLocale().decimalPoint();
    QVERIFY(preselector.waitForLog("CALL PUT_FRQ 01000,0"));
    const int knobBefore = form->knobX();

    Client client;
    QVERIFY(client.connectTo(m_port));
    QCOMPARE(client.ask("F 14230000\n", 1), QByteArray("RPRT 0\n"));
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 14 23 00 00 14230.00 kHz"));
    QCOMPARE(m_fx->field("FRQDISP")->text(), QString("14230.00"));
    QCOMPARE(m_fx->panel1(), QString("ON LINE"));
    QCOMPARE(form->lastLinkState(), qint16(ReceiverLink::OnLine));
    QVERIFY(form->knobX() != knobBefore);
    QVERIFY(preselector.waitForLog("CALL PUT_FRQ 14230" + sep + "0"));

    QCOMPARE(client.ask("f\n", 1), QByteArray("14230000\n"));
    QCOMPARE(client.ask("+\\get_freq\n", 3), QByteArray("get_freq:\nFrequency: 14230000\nRPRT 0\n"));

    // Fractional hertz go to the receiver's 10 Hz step.
    QCOMPARE(client.ask("\\set_freq 7050004.9\n", 1), QByteArray("RPRT 0\n"));
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 07 05 00 00 7050.00 kHz"));
    QCOMPARE(client.ask("F 7050006\n", 1), QByteArray("RPRT 0\n"));
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 07 05 00 10 7050.01 kHz"));
    QCOMPARE(client.ask("f\n", 1), QByteArray("7050010\n"));
}

void RigctlServerTest::sameFrequencyIsSentOnlyWhenNotOnLine_data()
{
    QTest::addColumn<QString>("behaviour");   // the simulator's control line; empty: acknowledges
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("sent");            // commands for the one frequency

    QTest::newRow("on line") << QString() << QByteArray("RPRT 0\n") << 1;
    QTest::newRow("off line") << "silent" << QByteArray("RPRT -5\n") << 2;
}

void RigctlServerTest::sameFrequencyIsSentOnlyWhenNotOnLine()
{
    // As a satellite tracker does: the same frequency again and again.
    QFETCH(QString, behaviour);
    QFETCH(QByteArray, reply);
    QFETCH(int, sent);

    m_fx->writeIni("TIMEOUT", "200");
    loadWithPort();
    if (!behaviour.isEmpty())
        QVERIFY(m_fx->sim().control(behaviour));
    Client client;
    QVERIFY(client.connectTo(m_port));
    const int before = m_fx->sim().commands().size();
    QCOMPARE(client.ask("F 7050000\n", 1), reply);
    QCOMPARE(client.ask("F 7050004\n", 1), reply);
    // A command of the second would have gone out before this one.
    QCOMPARE(client.ask("F 7060000\n", 1), reply);
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 07 06 00 00 7060.00 kHz"));
    const QStringList commands = m_fx->sim().commands().mid(before);
    QCOMPARE(commands.size(), sent + 1);
    for (int i = 0; i < sent; ++i)
        QCOMPARE(commands[i], QString("FRQ C2 14 07 05 00 00 7050.00 kHz"));
}

void RigctlServerTest::refusedFrequencySendsNothing_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("below range") << QByteArray("F 5000\n") << QByteArray("RPRT -1\n");
    QTest::newRow("just below range") << QByteArray("F 9999.9\n") << QByteArray("RPRT -1\n");
    QTest::newRow("above range") << QByteArray("F 30000010\n") << QByteArray("RPRT -1\n");
    QTest::newRow("two metres") << QByteArray("\\set_freq 145800000\n") << QByteArray("RPRT -1\n");
    QTest::newRow("not a number") << QByteArray("F 14.230.000\n") << QByteArray("RPRT -1\n");
    QTest::newRow("extended") << QByteArray("+F 1e9\n") << QByteArray("set_freq: 1e9\nRPRT -1\n");
    QTest::newRow("mode") << QByteArray("M USB 2400\n") << QByteArray("RPRT -11\n");
    QTest::newRow("transmit") << QByteArray("T 1\n") << QByteArray("RPRT -11\n");
    QTest::newRow("split") << QByteArray("S 1 VFOB\n") << QByteArray("RPRT -11\n");
    QTest::newRow("unknown") << QByteArray("\\set_conf x y\n") << QByteArray("RPRT -11\n");
}

void RigctlServerTest::refusedFrequencySendsNothing()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    m_fx->writeIni("FRQ", "15000.5");
    loadWithPort();
    Client client;
    QVERIFY(client.connectTo(m_port));
    QCOMPARE(client.ask("f\n", 1), QByteArray("15000500\n"));
    const QStringList before = m_fx->sim().commands();

    QCOMPARE(client.ask(request, reply.count('\n')), reply);
    // One more exchange on the same connection: the refusal has been dealt with.
    QCOMPARE(client.ask("f\n", 1), QByteArray("15000500\n"));
    QCOMPARE(m_fx->sim().commands(), before);
    QCOMPARE(m_fx->field("FRQDISP")->text(), QString("15000.50"));
    QVERIFY(!client.isClosed());
}

void RigctlServerTest::receiverStateBecomesErrorCode_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("timeout");   // the link's wait for a reply, milliseconds

    // A silent receiver is waited for the short timeout only; an answering
    // one gets a wait far beyond its delay, so that a slow machine never
    // turns its late answer into silence.
    QTest::newRow("silent receiver") << "silent" << QByteArray("RPRT -5\n") << "OFF LINE" << int(ReceiverLink::OffLine)
                                     << "200";
    // Wrong answers are repeated for five seconds, as for every tuning.
    QTest::newRow("wrong answer") << "reply 06;delay 100" << QByteArray("RPRT -8\n") << "ON LINE - ERROR"
                                  << int(ReceiverLink::OnLineError) << "4000";
}

void RigctlServerTest::receiverStateBecomesErrorCode()
{
    QFETCH(QString, behaviour);
    QFETCH(QByteArray, reply);
    QFETCH(QString, panel);
    QFETCH(int, state);
    QFETCH(QString, timeout);

    m_fx->writeIni("TIMEOUT", timeout);
    MAREND_FRM *form = loadWithPort();
    for (const QString &line : behaviour.split(';'))
        QVERIFY(m_fx->sim().control(line));
    Client client;
    QVERIFY(client.connectTo(m_port));
    client.send("F 14230000\n");
    QVERIFY(waitUntil([&] { return client.received().contains('\n'); }, 30000));
    QCOMPARE(client.received(), reply);
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 14 23 00 00 14230.00 kHz"));
    QCOMPARE(m_fx->panel1(), panel);
    QCOMPARE(int(form->lastLinkState()), state);
    // The display shows what was asked for, as after a typed entry.
    QCOMPARE(client.ask("f\n", 1), QByteArray("14230000\n"));
}

void RigctlServerTest::pipelinedAndCompoundLines()
{
    loadWithPort();
    Client client;
    QVERIFY(client.connectTo(m_port));
    client.send("F 7000000\nf\nF 7050000 f\n+f\n\\chk_vfo\n");
    QVERIFY(client.waitForEnd("RPRT 0\n0\n"));
    QCOMPARE(client.received(),
             QByteArray("RPRT 0\n7000000\nRPRT 0\n7050000\nget_freq:\nFrequency: 7050000\nRPRT 0\n0\n"));
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 07 00 00 00 7000.00 kHz"));
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 07 05 00 00 7050.00 kHz"));
}

void RigctlServerTest::clientsShareOneReceiver()
{
    loadWithPort();
    Client logger, tracker, decoder;
    QVERIFY(logger.connectTo(m_port));
    QVERIFY(tracker.connectTo(m_port));
    QVERIFY(decoder.connectTo(m_port));
    QCOMPARE(logger.ask("F 7000000\n", 1), QByteArray("RPRT 0\n"));
    QCOMPARE(decoder.ask("f\n", 1), QByteArray("7000000\n"));
    QCOMPARE(tracker.ask("F 7100000\n", 1), QByteArray("RPRT 0\n"));
    QCOMPARE(logger.ask("f\n", 1), QByteArray("7100000\n"));
    QCOMPARE(server()->clientCount(), 3);
}

void RigctlServerTest::quitClosesOnlyThatClient()
{
    loadWithPort();
    Client leaving, staying;
    QVERIFY(leaving.connectTo(m_port));
    QVERIFY(staying.connectTo(m_port));
    leaving.send("f\nq\nF 7000000\n");
    QVERIFY(waitUntil([&] { return leaving.isClosed(); }));
    QCOMPARE(leaving.received(), QByteArray("10000\nRPRT 0\n"));
    QCOMPARE(staying.ask("f\n", 1), QByteArray("10000\n"));
    QCOMPARE(server()->clientCount(), 1);
}

void RigctlServerTest::clientClosingItsSendingSideGetsItsAnswers()
{
    // As "printf ... | nc -N" does: the commands, then the end of input.
    loadWithPort();
    RawClient client;
    QVERIFY(client.connectTo(m_port));
    const QByteArray request = "F 7000000\nf\n+f\nm\n";
    QCOMPARE(client.sendSome(request), request.size());
    client.shutdownSending();
    QByteArray received;
    QVERIFY(client.readToEnd(&received));
    QCOMPARE(received, QByteArray("RPRT 0\n7000000\nget_freq:\nFrequency: 7000000\nRPRT 0\nUSB\n0\n"));
    QVERIFY(waitUntil([&] { return server()->clientCount() == 0; }));
}

void RigctlServerTest::windowTurnsBetweenTunings()
{
    // Each tuning waits for the silent receiver; the window's own events
    // run between one tuning and the next, not only after the last.
    m_fx->writeIni("TIMEOUT", "200");
    loadWithPort();
    QVERIFY(m_fx->sim().control("silent"));
    Client client;
    QVERIFY(client.connectTo(m_port));
    QString displayWhenTimerRan;
    QTimer::singleShot(50, m_fx->form(), [&] { displayWhenTimerRan = m_fx->field("FRQDISP")->text(); });
    client.send("F 7000000\nF 7010000\nF 7020000\nF 7030000\n");
    QVERIFY(client.waitForEnd("RPRT -5\nRPRT -5\nRPRT -5\nRPRT -5\n"));
    QVERIFY(!displayWhenTimerRan.isEmpty());
    QVERIFY2(displayWhenTimerRan != "7030.00", qPrintable(displayWhenTimerRan));
    QCOMPARE(m_fx->field("FRQDISP")->text(), QString("7030.00"));
}

void RigctlServerTest::silentReceiverHoldsOnlyItsOwnClient()
{
    // The window waits out the silent receiver's timeout without turning
    // its event loop; meanwhile the clients run on a thread of the test.
    // The first client's command has reached the window once the frequency
    // read back is the new one; from then until its answer comes, the other
    // client is answered, and its frequency command is refused as busy.
    m_fx->writeIni("TIMEOUT", "6000");
    loadWithPort();
    QVERIFY(m_fx->sim().control("silent"));

    struct Seen
    {
        bool connected = false;
        bool tuningSeen = false;
        QByteArray reads, busy, busySame;
        QByteArray firstBefore;   // what the first client had by then
        QByteArray firstAnswer;
    } seen;
    std::atomic<bool> done{false};
    std::thread clients([&] {
        BlockingClient first, other;
        seen.connected = first.connectTo(m_port) && other.connectTo(m_port);
        if (seen.connected) {
            first.send("F 7000000\n");
            QElapsedTimer clock;
            clock.start();
            while (!seen.tuningSeen && clock.elapsed() < 10000)
                seen.tuningSeen = other.ask("f\n", 1) == "7000000\n";
            seen.reads = other.ask("v\n\\chk_vfo\n+\\get_freq\n\\dump_state\n",
                                   5 + int(rigctl::stateDump().count('\n')));
            seen.busy = other.ask("F 7100000\n", 1);
            seen.busySame = other.ask("+F 7000000\n", 2);
            seen.firstBefore = first.received();
            seen.firstAnswer = first.ask(QByteArray(), 1, 30000);
        }
        done = true;
    });
    const bool finished = waitUntil([&] { return done.load(); }, 60000);
    clients.join();
    QVERIFY(finished);

    QVERIFY(seen.connected);
    QVERIFY(seen.tuningSeen);
    QCOMPARE(seen.reads, "VFOA\n0\nget_freq:\nFrequency: 7000000\nRPRT 0\n" + rigctl::stateDump());
    QCOMPARE(seen.busy, QByteArray("RPRT -14\n"));
    QCOMPARE(seen.busySame, QByteArray("set_freq: 7000000\nRPRT -14\n"));
    QCOMPARE(seen.firstBefore, QByteArray());
    QCOMPARE(seen.firstAnswer, QByteArray("RPRT -5\n"));
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 07 00 00 00 7000.00 kHz"));
    QCOMPARE(m_fx->panel1(), QString("OFF LINE"));

    // The port takes frequency commands again.
    QVERIFY(m_fx->sim().control("reply 02"));
    Client client;
    QVERIFY(client.connectTo(m_port));
    QCOMPARE(client.ask("F 7100000\n", 1), QByteArray("RPRT 0\n"));
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 07 10 00 00 7100.00 kHz"));
}

void RigctlServerTest::scanKeepsTheFrequencyAndGetsGoOn()
{
    m_fx->writeIni("FRQ_FROM", "10000");
    m_fx->writeIni("FRQ_TO", "10100");
    m_fx->writeIni("SCAN_STEP", "1000");
    m_fx->writeIni("SCAN_DWELL", "1000");
    loadWithPort();
    Client client;
    QVERIFY(client.connectTo(m_port));

    // The requests arrive during the first dwell; the scan's own wait runs
    // the event loop, and with it the port. Once the answers are in (or
    // after a deadline), the scan is stopped.
    QByteArray duringScan;
    bool answeredWhileScanning = false;
    QTimer::singleShot(100, Qt::PreciseTimer, m_fx->form(),
                       [&] { client.send("F 14230000\nf\n+\\set_freq 7000000\n"); });
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, m_fx->form(), [&] {
        if (client.received().count('\n') < 4 && clock.elapsed() < 5000)
            return;
        watch.stop();
        duringScan = client.received();
        answeredWhileScanning = m_fx->form()->isScanning();
        QTest::mouseClick(m_fx->control<QPushButton>("SCAN_STOP"), Qt::LeftButton);
    });
    watch.start();
    QTest::mouseClick(m_fx->control<QPushButton>("SCAN_START"), Qt::LeftButton);   // returns when the scan has ended

    QVERIFY(answeredWhileScanning);
    QCOMPARE(duringScan, QByteArray("RPRT -9\n10000000\nset_freq: 7000000\nRPRT -9\n"));
    for (const QString &command : m_fx->sim().commands())
        QVERIFY2(command.endsWith(" 10.00 kHz") || command.endsWith(" 10000.00 kHz"), qPrintable(command));

    // Once the scan has ended the port tunes again.
    QVERIFY(!m_fx->form()->isScanning());
    QCOMPARE(client.ask("F 14230000\n", 1), QByteArray("RPRT 0\n"));
    QVERIFY(m_fx->sim().waitForLog("FRQ C2 14 14 23 00 00 14230.00 kHz"));
}

void RigctlServerTest::megabyteLineIsRefused()
{
    loadWithPort();
    Client client;
    QVERIFY(client.connectTo(m_port));
    const QByteArray piece(64 * 1024, 'F');
    qint64 mostHeld = 0;
    for (int i = 0; i < 16; ++i) {
        client.send(piece);
        QTest::qWait(1);
        mostHeld = qMax(mostHeld, server()->bufferedBytes());
    }
    client.send("\nf\n");
    QVERIFY(client.waitForEnd("RPRT -1\n10000\n"));
    QCOMPARE(client.received(), QByteArray("RPRT -1\n10000\n"));
    QVERIFY2(mostHeld <= perClientBound(), qPrintable(QString::number(mostHeld)));
    QCOMPARE(m_fx->sim().commands().size(), 1);
    verifyStillServing();
}

void RigctlServerTest::binaryGarbageLeavesThePortWorking()
{
    loadWithPort();
    Client client;
    QVERIFY(client.connectTo(m_port));
    // Everything but the letters that tune or close the connection.
    QRandomGenerator random(4532);
    QByteArray garbage;
    while (garbage.size() < 256 * 1024) {
        const char byte = char(random.bounded(256));
        if (byte != 'F' && byte != 'q' && byte != 'Q')
            garbage += byte;
    }
    qint64 mostHeld = 0;
    for (qsizetype at = 0; at < garbage.size(); at += 8192) {
        client.send(garbage.mid(at, 8192));
        QTest::qWait(1);
        mostHeld = qMax(mostHeld, server()->bufferedBytes());
    }
    client.send("\n+\\get_freq\n");
    QVERIFY(client.waitForEnd("get_freq:\nFrequency: 10000\nRPRT 0\n", 30000));
    QVERIFY(!client.isClosed());
    QVERIFY2(mostHeld <= perClientBound(), qPrintable(QString::number(mostHeld)));
    QCOMPARE(m_fx->sim().commands().size(), 1);
    verifyStillServing();
}

void RigctlServerTest::clientThatNeverReadsIsDropped()
{
    loadWithPort();
    RawClient client;
    QVERIFY(client.connectTo(m_port, 4096));
    QVERIFY(waitUntil([&] { return server()->clientCount() == 1; }));

    QByteArray requests;
    for (int i = 0; i < 100; ++i)
        requests += "\\dump_state\n";
    qint64 mostHeld = 0;
    bool refused = false;
    QElapsedTimer clock;
    clock.start();
    while (server()->clientCount() > 0 && clock.elapsed() < 60000) {
        refused = client.sendSome(requests) < 0;
        QTest::qWait(1);
        mostHeld = qMax(mostHeld, server()->bufferedBytes());
    }
    QCOMPARE(server()->clientCount(), 0);
    QVERIFY2(mostHeld <= perClientBound(), qPrintable(QString::number(mostHeld)));
    QVERIFY(waitUntil([&] { return refused || (refused = client.sendSome(requests) < 0); }));
    verifyStillServing();
}

void RigctlServerTest::hundredClientsAtOnce()
{
    loadWithPort();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, m_port);
    }
    auto settled = [&] {
        for (const auto &socket : clients)
            if (socket->state() == QAbstractSocket::ConnectingState
                || socket->state() == QAbstractSocket::HostLookupState)
                return false;
        return true;
    };
    QVERIFY(waitUntil(settled, 20000));
    for (const auto &socket : clients)
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->write("f\n");

    int answered = 0;
    int turnedAway = 0;
    auto count = [&] {
        answered = turnedAway = 0;
        for (const auto &socket : clients) {
            if (socket->bytesAvailable() > 0 && socket->peek(64).endsWith('\n'))
                ++answered;
            else if (socket->state() == QAbstractSocket::UnconnectedState)
                ++turnedAway;
        }
        return answered + turnedAway == 100;
    };
    QVERIFY2(waitUntil(count, 20000), qPrintable(QString("%1 answered, %2 turned away").arg(answered).arg(turnedAway)));
    QCOMPARE(answered, RigctlServer::MaxClients);
    QCOMPARE(server()->clientCount(), RigctlServer::MaxClients);
    for (const auto &socket : clients)
        if (socket->bytesAvailable() > 0)
            QCOMPARE(socket->readAll(), QByteArray("10000\n"));

    // Their places come free as they leave.
    for (const auto &socket : clients)
        socket->disconnectFromHost();
    QVERIFY(waitUntil([&] { return server()->clientCount() == 0; }));
    verifyStillServing();
}

void RigctlServerTest::clientsVanishingMidReply()
{
    loadWithPort();
    QByteArray dumps;
    for (int i = 0; i < 500; ++i)
        dumps += "\\dump_state\n";

    // Gone with replies queued, gone after the first replies, gone with a
    // tuning under way, gone after sending half a line.
    Client aborting, closing, tuning, halfLine;
    QVERIFY(aborting.connectTo(m_port));
    QVERIFY(closing.connectTo(m_port));
    QVERIFY(tuning.connectTo(m_port));
    QVERIFY(halfLine.connectTo(m_port));
    QVERIFY(waitUntil([&] { return server()->clientCount() == 4; }));
    aborting.send(dumps);
    aborting.socket().abort();
    closing.send(dumps);
    QVERIFY(waitUntil([&] { return closing.received().size() > 1000; }));
    closing.socket().disconnectFromHost();
    tuning.send("F 14230000\nf\nf\n");
    tuning.socket().abort();
    halfLine.send("\\dump_st");
    halfLine.socket().disconnectFromHost();

    QVERIFY(waitUntil([&] { return server()->clientCount() == 0; }));
    verifyStillServing();
}

QTEST_MAIN(RigctlServerTest)
#include "tst_rigctlserver.moc"
