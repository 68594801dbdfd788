/*
 * Checks the receiver simulator end to end: each test starts a ReceiverSim, opens the device it
 * reports through RawLine, writes bytes, then compares what the simulator logged or sent back.
 * Each slot that has a matching _data table runs once per row, so every row gets its own
 * simulator. Settings are changed mid-run through ReceiverSim::control, while start-up and
 * shutdown behaviour is checked by running ReceiverSim::program directly under QProcess. Inside a
 * test the order matters: start the simulator, open the line, write, then wait for the log entry
 * or read the answer.
 */
#include "tests/support/receiversim.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using testsupport::ReceiverSim;

namespace {

// The program's side of the line, opened by hand: raw, no Qt in between, so
// what the simulator decodes is exactly the bytes written here.
class RawLine
{
public:
    // O_NONBLOCK keeps open and later writes from waiting on the device, and O_NOCTTY keeps it
    // from becoming the test's controlling terminal. isOpen reports only whether open succeeded;
    // if tcgetattr fails, the descriptor stays in whatever mode it had.
    explicit RawLine(const QString &path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        // Raw mode turns off echo, line buffering and character translation, so no byte is altered
        // or held back waiting for a line end.
        if (m_fd >= 0 && tcgetattr(m_fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~RawLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    // True only when the whole buffer goes out in a single call. A short write and a -1 both count
    // as failure, and there is no retry.
    bool write(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Everything that arrives until count bytes are there or msecs passed.
    QByteArray read(int count, int msecs)
    {
        QByteArray received;
        QDeadlineTimer deadline(msecs);
        while (received.size() < count && !deadline.hasExpired()) {
            pollfd fd{m_fd, POLLIN, 0};
            // The remaining time shrinks on each pass, so several partial arrivals still share one
            // msecs budget.
            if (::poll(&fd, 1, int(deadline.remainingTime())) <= 0)
                break;
            char buf[64];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            received.append(buf, int(n));
        }
        return received;
    }

private:
    // -1 means the open failed; isOpen and the destructor both test for it.
    int m_fd = -1;
};

} // namespace

// The receiver simulator itself: what it decodes from the wire, what it
// answers, and how it starts and ends. The link tests rely on all of it.
class TestReceiverSim : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void replies_data();
    void replies();
    void controlLines();
    void kenwoodAnswers_data();
    void kenwoodAnswers();
    void linkFollowsTheRun();
    void stdinEndKeepsRunning_data();
    void stdinEndKeepsRunning();
    void rejectsBadArguments_data();
    void rejectsBadArguments();
};

// Each row lists every log entry expected, in order: a kind, the bytes as hex, then the decoded
// value when there is one. A leading byte that starts no command is logged on its own, and
// decoding picks up again at the next C2. A truncated command is logged as UNKNOWN with all of its
// bytes.
void TestReceiverSim::decodes_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("frequency") << QByteArray::fromHex("C21415000500")
                               << QStringList{"FRQ C2 14 15 00 05 00 15000.50 kHz"};
    QTest::newRow("lowest") << QByteArray::fromHex("C21400010000")
                            << QStringList{"FRQ C2 14 00 01 00 00 10.00 kHz"};
    QTest::newRow("hertz digit set") << QByteArray::fromHex("C21412345678")
                                     << QStringList{"FRQ C2 14 12 34 56 78 12345.678 kHz"};
    QTest::newRow("not BCD") << QByteArray::fromHex("C2141A000000")
                             << QStringList{"FRQ C2 14 1A 00 00 00 invalid BCD"};
    QTest::newRow("reset") << QByteArray::fromHex("C200") << QStringList{"RESET C2 00"};
    QTest::newRow("stray byte, then a command")
        << QByteArray::fromHex("33C200") << QStringList{"UNKNOWN 33", "RESET C2 00"};
    QTest::newRow("unknown opcode") << QByteArray::fromHex("C299C200")
                                    << QStringList{"UNKNOWN C2 99", "RESET C2 00"};
    QTest::newRow("two commands in one write")
        << QByteArray::fromHex("C200C21430000000")
        << QStringList{"RESET C2 00", "FRQ C2 14 30 00 00 00 30000.00 kHz"};
    QTest::newRow("command cut off") << QByteArray::fromHex("C21414")
                                     << QStringList{"UNKNOWN C2 14 14"};
}

// --silent keeps reply bytes off the line. Waiting for the last expected entry means the earlier
// ones are logged too. The exact comparison then fails on any extra, missing or reordered entry.
void TestReceiverSim::decodes()
{
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, log);

    ReceiverSim sim;
    QVERIFY2(sim.start({QStringLiteral("--silent")}), qPrintable(sim.errorText()));
    RawLine line(sim.devicePath());
    QVERIFY(line.isOpen());
    QVERIFY(line.write(wire));
    QVERIFY2(sim.waitForLog(log.last()), qPrintable(sim.errorText()));
    QCOMPARE(sim.commands(), log);
}

void TestReceiverSim::replies_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("default") << QStringList() << QByteArray::fromHex("02");
    QTest::newRow("one byte") << QStringList{"--reply", "06"} << QByteArray::fromHex("06");
    QTest::newRow("several bytes") << QStringList{"--reply", "02FF7A"}
                                   << QByteArray::fromHex("02FF7A");
    QTest::newRow("after a delay") << QStringList{"--delay", "50"} << QByteArray::fromHex("02");
    QTest::newRow("silent") << QStringList{"--silent"} << QByteArray();
}

// Waiting for the frequency entry makes sure both commands were decoded before any read. With no
// arguments the expected reply is the single byte 02.
void TestReceiverSim::replies()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, reply);

    ReceiverSim sim;
    QVERIFY2(sim.start(arguments), qPrintable(sim.errorText()));
    RawLine line(sim.devicePath());
    QVERIFY(line.write(QByteArray::fromHex("C200")));
    QVERIFY(line.write(QByteArray::fromHex("C21415000500")));
    QVERIFY2(sim.waitForLog(QStringLiteral("FRQ C2 14 15 00 05 00 15000.50 kHz")),
             qPrintable(sim.errorText()));
    // The reset command is never answered: the first byte is the frequency's,
    // and nothing follows the reply.
    if (!reply.isEmpty())
        QCOMPARE(line.read(reply.size(), 5000), reply);
    // This 200 ms read must come back empty, which catches a second or repeated reply. It runs for
    // the silent row too, where it is the only check.
    QCOMPARE(line.read(1, 200), QByteArray());
}

// Text commands end in ';'. Setting a value produces no answer, so only the read that follows
// contributes to the answer column. --refuse takes a comma-separated list: each refused command is
// answered with "?;" while other commands are answered normally. The control line "refuse none"
// clears a list given on the command line.
void TestReceiverSim::kenwoodAnswers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("controls");   // control lines before the exchange
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");

    const QStringList kenwood{QStringLiteral("--kenwood")};
    QTest::newRow("filter width") << kenwood << QStringList() << QByteArray("FW;") << QByteArray("FW0500;");
    QTest::newRow("filter width set, then read") << kenwood << QStringList() << QByteArray("FW2400;FW;")
                                                 << QByteArray("FW2400;");
    QTest::newRow("auto information is off") << kenwood << QStringList() << QByteArray("AI;") << QByteArray("AI0;");
    QTest::newRow("auto information switched, no answer") << kenwood << QStringList() << QByteArray("AI0;ID;")
                                                          << QByteArray("ID020;");
    QTest::newRow("an unknown command") << kenwood << QStringList() << QByteArray("XX;") << QByteArray("?;");
    QTest::newRow("refused from the start") << kenwood + QStringList{QStringLiteral("--refuse"), QStringLiteral("FW,SM")}
                                            << QStringList() << QByteArray("FW;SM0;MD;")
                                            << QByteArray("?;?;MD3;");
    QTest::newRow("refused by a control line") << kenwood << QStringList{QStringLiteral("refuse FW")}
                                               << QByteArray("FW;") << QByteArray("?;");
    QTest::newRow("refusing no more") << kenwood + QStringList{QStringLiteral("--refuse"), QStringLiteral("FW")}
                                      << QStringList{QStringLiteral("refuse none")} << QByteArray("FW;")
                                      << QByteArray("FW0500;");
}

// Control lines are applied before the line is opened. The answer is read by its expected length,
// then 200 ms of silence must follow.
void TestReceiverSim::kenwoodAnswers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, controls);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);

    ReceiverSim sim;
    QVERIFY2(sim.start(arguments), qPrintable(sim.errorText()));
    for (const QString &line : controls)
        QVERIFY2(sim.control(line), qPrintable(sim.errorText()));
    RawLine line(sim.devicePath());
    QVERIFY(line.write(sent));
    QCOMPARE(line.read(int(answer.size()), 5000), answer);
    QCOMPARE(line.read(1, 200), QByteArray());
}

// Each control change applies to the next command, and the same frequency command is written every
// time so only the setting differs.
void TestReceiverSim::controlLines()
{
    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    RawLine line(sim.devicePath());
    const QByteArray command = QByteArray::fromHex("C21414230000");

    QVERIFY2(sim.control(QStringLiteral("reply 0602")), qPrintable(sim.errorText()));
    QVERIFY(line.write(command));
    QCOMPARE(line.read(2, 2000), QByteArray::fromHex("0602"));

    // After "silent", the only byte expected is the one pushed by "send". The 300 ms read proves
    // the command itself got no reply.
    QVERIFY2(sim.control(QStringLiteral("silent")), qPrintable(sim.errorText()));
    QVERIFY2(sim.control(QStringLiteral("send 7A")), qPrintable(sim.errorText()));
    QVERIFY(line.write(command));
    QCOMPARE(line.read(1, 5000), QByteArray::fromHex("7A"));
    QCOMPARE(line.read(1, 300), QByteArray());

    // The 2000 ms window is far longer than the 20 ms delay. Setting a reply again after "silent"
    // makes the simulator answer once more.
    QVERIFY2(sim.control(QStringLiteral("delay 20")), qPrintable(sim.errorText()));
    QVERIFY2(sim.control(QStringLiteral("reply 02")), qPrintable(sim.errorText()));
    QVERIFY(line.write(command));
    QCOMPARE(line.read(1, 2000), QByteArray::fromHex("02"));

    // Each malformed or unknown control line must return false and leave "CONTROL ERROR" followed
    // by the line as the latest log entry.
    for (const char *bad : {"reply 0", "reply zz", "delay soon", "volume 11"}) {
        QVERIFY2(!sim.control(QString::fromLatin1(bad)), bad);
        QCOMPARE(sim.log().last(), QStringLiteral("CONTROL ERROR ") + QLatin1String(bad));
    }

    // "hangup" makes the simulator end on its own, so waitForFinished needs no kill or terminate.
    QVERIFY2(sim.control(QStringLiteral("hangup")), qPrintable(sim.errorText()));
    QVERIFY(sim.waitForFinished());
}

// --link creates a symlink at the given path that points to devicePath. The second run reuses the
// same path and must repoint it at its own device. The final check runs only after both objects
// have gone out of scope.
void TestReceiverSim::linkFollowsTheRun()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("receiver"));
    {
        ReceiverSim first;
        QVERIFY2(first.start({QStringLiteral("--link"), link}), qPrintable(first.errorText()));
        QCOMPARE(QFileInfo(link).symLinkTarget(), first.devicePath());
        first.kill();
        // Killed: the link stays behind, pointing at nothing.
        QVERIFY(QFileInfo(link).isSymLink());

        ReceiverSim second;
        QVERIFY2(second.start({QStringLiteral("--link"), link}), qPrintable(second.errorText()));
        QCOMPARE(QFileInfo(link).symLinkTarget(), second.devicePath());
        QVERIFY(second.terminate());
    }
    // Ended by SIGTERM: the link is removed.
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestReceiverSim::stdinEndKeepsRunning_data()
{
    QTest::addColumn<bool>("exitOnEof");
    QTest::newRow("default") << false;
    QTest::newRow("--exit-on-eof") << true;
}

// waitForReadyRead waits for the program's first output, so stdin is closed only once it is
// running. Without the flag, the 300 ms wait must time out, and the process is then terminated.
// With the flag, it must exit within 10 s with code 0.
void TestReceiverSim::stdinEndKeepsRunning()
{
    QFETCH(bool, exitOnEof);

    QProcess process;
    process.start(ReceiverSim::program(),
                  exitOnEof ? QStringList{QStringLiteral("--exit-on-eof")} : QStringList());
    QVERIFY(process.waitForStarted());
    QVERIFY(process.waitForReadyRead());
    process.closeWriteChannel();
    QCOMPARE(process.waitForFinished(exitOnEof ? 10000 : 300), exitOnEof);
    if (exitOnEof) {
        QCOMPARE(process.exitCode(), 0);
    } else {
        process.terminate();
        QVERIFY(process.waitForFinished());
    }
}

void TestReceiverSim::rejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("odd hex") << QStringList{"--reply", "0"};
    QTest::newRow("no hex") << QStringList{"--reply", "xy"};
    QTest::newRow("negative delay") << QStringList{"--delay", "-1"};
    QTest::newRow("refusing no command") << QStringList{"--kenwood", "--refuse", "F"};
    QTest::newRow("unknown option") << QStringList{"--baud", "2400"};
    QTest::newRow("missing value") << QStringList{"--link"};
}

// Every row must end the program with exit code 2 and nothing written to standard output.
void TestReceiverSim::rejectsBadArguments()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(ReceiverSim::program(), arguments);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

// The tests need no widgets, so they run under a plain QCoreApplication.
QTEST_GUILESS_MAIN(TestReceiverSim)
#include "tst_receiversim.moc"
