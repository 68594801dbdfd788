// Hamlib's own clients against the built program: rigctl with rig model 2
// (NET rigctl), python3-hamlib, rigctld chained behind the port, and
// rigctlcom, the bridge that gives programs which speak a transceiver's
// serial protocol a port of their own. Each opens the control port, reads
// the state dump and tunes the receiver simulator through the program. The
// program runs offscreen from a directory of its own, with VELM.INI naming
// a free port and a per-user store that maps COM1 to the simulator.

#include "tests/support/receiversim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// Starts the program once for all tests and keeps it running, so each test and data row sees the
// frequency the one before it left; several rows below depend on that order. The receiver
// simulator logs each frequency command the program sends it, and the tests count and match those
// lines.
class RigctlClientTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandLines_data();
    void commandLines();
    void clientsTakeTurns();
    void pythonBindings_data();
    void pythonBindings();
    void chainedRigctld();
    void serialBridgeAnswersItsFirstQueries();

private:
    // Result of one rigctl run: whether it exited within 20 s, its exit code, and its stdout and
    // stderr merged.
    struct Run
    {
        bool finished = false;
        int exitCode = -1;
        QString output;
    };
    // Runs rigctl as rig model 2 against the program's port with the given commands appended.
    Run rigctl(const QStringList &commands);

    // Asks the system for an unused local port by listening on port 0; the probe closes on return,
    // leaving the port for another process to bind.
    static quint16 freePort();

    // Path of rigctl found on PATH in initTestCase.
    QString m_rigctl;
    QTemporaryDir m_dir;
    testsupport::ReceiverSim m_sim;
    // Started in initTestCase and stopped in cleanupTestCase; every test talks to this one
    // process.
    QProcess m_program;
    // Chosen the same way as freePort and written into VELM.INI as RIGCTL_PORT.
    quint16 m_port = 0;
};

void RigctlClientTest::initTestCase()
{
    m_rigctl = QStandardPaths::findExecutable(QStringLiteral("rigctl"));
    QVERIFY2(!m_rigctl.isEmpty(), "Hamlib's rigctl is missing: install libhamlib-utils (scripts/deps.sh does)");
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));

    {
        // The probe is scoped so it closes before the program tries to bind the same port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        m_port = probe.serverPort();
    }
    QFile ini(m_dir.filePath(QStringLiteral("VELM.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[MAREND]\nRIGCTL_PORT=" + QByteArray::number(m_port) + "\nTIMEOUT=500\n");
    ini.close();
    // The per-user store lives under XDG_CONFIG_HOME, which the environment below points into
    // m_dir.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("config/MAREND"))));
    QFile conf(m_dir.filePath(QStringLiteral("config/MAREND/MAREND.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("[Ports]\nCOM1=" + m_sim.devicePath().toUtf8() + "\n");
    conf.close();

    const QString exe = m_dir.filePath(QStringLiteral("marend"));
    QVERIFY(QFile::copy(QStringLiteral(MAREND_EXE), exe));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the GUI program start without a display; ForwardedChannels
    // passes its output to the test's own.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    m_program.start(exe, {});
    QVERIFY(m_program.waitForStarted(5000));

    // The port opens at the end of the window's load.
    QVERIFY(m_sim.waitForLog(QStringLiteral("FRQ C2 14 00 01 00 00 10.00 kHz")));
    // Connections are retried for up to 10 s, 500 ms each, and the loop ends early if the program
    // has exited.
    QElapsedTimer clock;
    clock.start();
    bool listening = false;
    while (!listening && clock.elapsed() < 10000 && m_program.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        listening = probe.waitForConnected(500);
    }
    QVERIFY2(listening, "the program does not listen on its control port");
}

void RigctlClientTest::cleanupTestCase()
{
    // Terminate first; kill only if the program has not finished within 5 s.
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        if (!m_program.waitForFinished(5000)) {
            m_program.kill();
            m_program.waitForFinished(3000);
        }
    }
}

RigctlClientTest::Run RigctlClientTest::rigctl(const QStringList &commands)
{
    QProcess process;
    // Merged channels let error texts such as "Invalid parameter" be matched in the output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_rigctl, QStringList{QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                                        QStringLiteral("127.0.0.1:%1").arg(m_port)} + commands);
    Run run;
    // On timeout the process is killed and finished stays false, so the caller prints what output
    // there was.
    run.finished = process.waitForFinished(20000);
    if (!run.finished)
        process.kill();
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

void RigctlClientTest::commandLines_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("output");      // what rigctl prints, or a part of it ("~...")
    QTest::addColumn<QString>("received");    // the simulator's new log line; empty: no command

    // Rows run in order against the same program, so get_freq reads the 14230000 that the set_freq
    // row left.
    QTest::newRow("set_freq") << QStringList{"F", "14230000"} << QString() << "FRQ C2 14 14 23 00 00 14230.00 kHz";
    QTest::newRow("get_freq") << QStringList{"f"} << "14230000\n" << QString();
    QTest::newRow("set and get") << QStringList{"F", "7050000", "f"} << "7050000\n"
                                 << "FRQ C2 14 07 05 00 00 7050.00 kHz";
    QTest::newRow("long names") << QStringList{"set_freq", "9500000", "get_freq"} << "9500000\n"
                                << "FRQ C2 14 09 50 00 00 9500.00 kHz";
    // A tracker sends its frequency again and again; the receiver has it.
    // Only the second frequency goes out.
    QTest::newRow("same frequency again") << QStringList{"F", "9500000", "F", "9520000", "f"} << "9520000\n"
                                          << "FRQ C2 14 09 52 00 00 9520.00 kHz";
    // One VFO: the client knows that it cannot be switched.
    QTest::newRow("the one VFO") << QStringList{"V", "VFOA", "F", "9510000", "v"} << "VFOA\n"
                                 << "FRQ C2 14 09 51 00 00 9510.00 kHz";
    QTest::newRow("no second VFO") << QStringList{"V", "VFOB"} << "~Feature not available" << QString();
    // Worked: 14230006.5 Hz is expected back as 14230010 and sent to the receiver as 14230.01 kHz.
    QTest::newRow("fractional hertz") << QStringList{"F", "14230006.5", "f"} << "14230010\n"
                                      << "FRQ C2 14 14 23 00 10 14230.01 kHz";
    QTest::newRow("lowest") << QStringList{"F", "10000", "f"} << "10000\n" << "FRQ C2 14 00 01 00 00 10.00 kHz";
    // 5000 and 30000010 Hz are expected to be refused, with nothing sent to the receiver.
    QTest::newRow("below range") << QStringList{"F", "5000"} << "~Invalid parameter" << QString();
    QTest::newRow("above range") << QStringList{"F", "30000010"} << "~Invalid parameter" << QString();
    // Queries only: nothing may reach the receiver.
    QTest::newRow("mode") << QStringList{"m"} << "USB\n0\n" << QString();
    QTest::newRow("vfo") << QStringList{"v"} << "VFOA\n" << QString();
    QTest::newRow("ptt") << QStringList{"t"} << "0\n" << QString();
    QTest::newRow("transmit refused") << QStringList{"T", "1"} << "~Feature not available" << QString();
}

void RigctlClientTest::commandLines()
{
    QFETCH(QStringList, commands);
    QFETCH(QString, output);
    QFETCH(QString, received);

    // The simulator's command count before the run; each row must add exactly one command or none.
    const int sent = m_sim.commands().size();
    const Run run = rigctl(commands);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
    // A leading '~' in the expected output asks only for containment; otherwise the whole output
    // must match.
    if (output.startsWith('~'))
        QVERIFY2(run.output.contains(output.mid(1)), qPrintable(run.output));
    else
        QCOMPARE(run.output, output);

    // rigctl has its answer, so the program is done with the command.
    if (received.isEmpty()) {
        QCOMPARE(m_sim.commands().size(), sent);
    } else {
        QVERIFY(m_sim.waitForLog(received));
        QCOMPARE(m_sim.commands().size(), sent + 1);
    }
    // No row may bring the program down.
    QCOMPARE(m_program.state(), QProcess::Running);
}

void RigctlClientTest::clientsTakeTurns()
{
    // Two clients at once, as a logger and a tracker would run.
    QProcess first, second;
    const QStringList common{QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                             QStringLiteral("127.0.0.1:%1").arg(m_port)};
    // The first client sets 7000000 and reads it back three times while the second only reads,
    // both at once.
    first.start(m_rigctl, common + QStringList{"F", "7000000", "f", "f", "f"});
    second.start(m_rigctl, common + QStringList{"f", "f", "f"});
    QVERIFY(first.waitForFinished(20000));
    QVERIFY(second.waitForFinished(20000));
    // The first client's reads follow its own set, so each shows 7000000.
    QCOMPARE(first.readAllStandardOutput(), QByteArray("7000000\n7000000\n7000000\n"));
    const QList<QByteArray> seen = second.readAllStandardOutput().split('\n');
    // Worked: three lines, each ending in a newline, split into 4 parts, the last one empty. Each
    // of the second client's reads may land before or after the first client's set, so it shows
    // 7000000 or the 10000 left by the "lowest" row of commandLines.
    QCOMPARE(seen.size(), 4);
    for (const QByteArray &line : seen.mid(0, 3))
        QVERIFY2(line == "7000000" || line == "10000", line.constData());
    QVERIFY(m_sim.waitForLog(QStringLiteral("FRQ C2 14 07 00 00 00 7000.00 kHz")));
}

quint16 RigctlClientTest::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void RigctlClientTest::pythonBindings_data()
{
    QTest::addColumn<QString>("vfo");
    QTest::addColumn<int>("hz");

    QTest::newRow("VFO A") << "RIG_VFO_A" << 7110000;
    QTest::newRow("current VFO") << "RIG_VFO_CURR" << 7120000;
}

void RigctlClientTest::pythonBindings()
{
    // Debian's interpreter, which python3-hamlib is built for.
    QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python))
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    QFETCH(QString, vfo);
    QFETCH(int, hz);

    // The script prints each call's error_status. get_vfo prints 0 only when the VFO reported is
    // A, and set_vfo to B is expected to report -11, since the program offers one VFO.
    const QString script = QStringLiteral(
        "import sys, Hamlib\n"
        "Hamlib.rig_set_debug(Hamlib.RIG_DEBUG_NONE)\n"
        "rig = Hamlib.Rig(2)\n"
        "rig.set_conf('rig_pathname', sys.argv[1])\n"
        "rig.open()\n"
        "print('open', rig.error_status)\n"
        "vfo = getattr(Hamlib, sys.argv[2])\n"
        "rig.set_freq(vfo, int(sys.argv[3]))\n"
        "print('set_freq', rig.error_status)\n"
        "freq = rig.get_freq(vfo)\n"
        "print('get_freq', rig.error_status, int(freq))\n"
        "print('get_vfo', rig.error_status if rig.get_vfo() == Hamlib.RIG_VFO_A else 'not A')\n"
        "rig.set_vfo(Hamlib.RIG_VFO_B)\n"
        "print('set_vfo B', rig.error_status)\n"
        "rig.close()\n");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Arguments after the script reach it as sys.argv[1] to [3]: the program's address as
    // rig_pathname, the name of a Hamlib VFO constant, and the frequency in Hz.
    process.start(python, {QStringLiteral("-c"), script, QStringLiteral("127.0.0.1:%1").arg(m_port), vfo,
                           QString::number(hz)});
    QVERIFY2(process.waitForFinished(20000), "python3-hamlib did not finish");
    const QString output = QString::fromUtf8(process.readAll());
    // Checked before the full comparison, so a missing module is reported as such and not as an
    // output mismatch.
    QVERIFY2(!output.contains("No module named"), "python3-hamlib is missing (scripts/deps.sh installs it)");
    QCOMPARE(output, QStringLiteral("open 0\nset_freq 0\nget_freq 0 %1\nget_vfo 0\nset_vfo B -11\n").arg(hz));
    // Worked: 7110000 Hz gives the fields 07, 11, 00 and 7110, so the line "FRQ C2 14 07 11 00 00
    // 7110.00 kHz".
    QVERIFY(m_sim.waitForLog(QStringLiteral("FRQ C2 14 %1 %2 %3 00 %4.00 kHz")
                                 .arg(hz / 1000000, 2, 10, QChar('0'))
                                 .arg(hz / 10000 % 100, 2, 10, QChar('0'))
                                 .arg(hz / 100 % 100, 2, 10, QChar('0'))
                                 .arg(hz / 1000)));
}

void RigctlClientTest::chainedRigctld()
{
    // rigctld in front of the program, for clients that only know rigctld.
    const QString rigctld = QStandardPaths::findExecutable(QStringLiteral("rigctld"));
    QVERIFY2(!rigctld.isEmpty(), "Hamlib's rigctld is missing: install libhamlib-utils");
    // rigctld takes a second free port in front: -r points it at the program, -T and -t give its
    // own address and port.
    const quint16 front = freePort();
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::ForwardedChannels);
    daemon.start(rigctld, {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                           QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("-T"),
                           QStringLiteral("127.0.0.1"), QStringLiteral("-t"), QString::number(front)});
    QVERIFY(daemon.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();
    bool listening = false;
    // The same retry loop as in initTestCase, ending early if rigctld exits.
    while (!listening && clock.elapsed() < 10000 && daemon.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, front);
        listening = probe.waitForConnected(500);
    }
    QVERIFY2(listening, "rigctld does not listen");

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // This rigctl talks to rigctld, not to the program directly.
    process.start(m_rigctl, {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                             QStringLiteral("127.0.0.1:%1").arg(front), QStringLiteral("F"),
                             QStringLiteral("7130000"), QStringLiteral("f")});
    const bool finished = process.waitForFinished(20000);
    const QByteArray output = process.readAll();
    // rigctld is stopped before the checks, because a failing QVERIFY returns at once and would
    // leave it running.
    daemon.terminate();
    if (!daemon.waitForFinished(5000)) {
        daemon.kill();
        daemon.waitForFinished(3000);
    }
    QVERIFY2(finished, output.constData());
    // Only get_freq prints; set_freq prints nothing when it succeeds.
    QCOMPARE(output, QByteArray("7130000\n"));
    QVERIFY(m_sim.waitForLog(QStringLiteral("FRQ C2 14 07 13 00 00 7130.00 kHz")));
}

void RigctlClientTest::serialBridgeAnswersItsFirstQueries()
{
    // rigctlcom on the control port, its client on the other end of a
    // pseudo-terminal. The client's very first queries must be answered.
    const QString rigctlcom = QStandardPaths::findExecutable(QStringLiteral("rigctlcom"));
    QVERIFY2(!rigctlcom.isEmpty(), "Hamlib's rigctlcom is missing: install libhamlib-utils");
    // The master side stays with the test, and its slave path goes to rigctlcom as the serial port
    // that it serves.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0);
    // The guard closes the master on every return, a failed check included.
    const auto closeMaster = qScopeGuard([master] { ::close(master); });
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    termios raw{};
    QVERIFY(::tcgetattr(master, &raw) == 0);
    ::cfmakeraw(&raw);
    QVERIFY(::tcsetattr(master, TCSANOW, &raw) == 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));

    QProcess reader;   // the frequency the program holds, read by rigctl
    reader.start(m_rigctl, {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                            QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("f")});
    // Reads the frequency the program holds now, so the answer to the bridge's first FA query can
    // be predicted.
    QVERIFY(reader.waitForFinished(20000));
    const qint64 hz = reader.readAllStandardOutput().trimmed().toLongLong();
    QVERIFY(hz > 0);
    QProcess bridge;
    bridge.setProcessChannelMode(QProcess::MergedChannels);
    bridge.start(rigctlcom, {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                             QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("-R"), slave,
                             QStringLiteral("-v")});
    // The guard stops the bridge on every return, terminating it first and killing it only if it
    // has not finished within 5 s.
    const auto stopBridge = qScopeGuard([&bridge] {
        bridge.terminate();
        if (!bridge.waitForFinished(5000)) {
            bridge.kill();
            bridge.waitForFinished(3000);
        }
    });
    // It says so once it has opened the rig and its side of the terminal.
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains("opened for application program") && clock.elapsed() < 20000
           && bridge.state() != QProcess::NotRunning) {
        // Waits at most the rest of the 20 s and at least 1 ms; the loop also ends if the bridge
        // exits.
        bridge.waitForReadyRead(int(qMax<qint64>(1, 20000 - clock.elapsed())));
        said += bridge.readAll();
    }
    QVERIFY2(said.contains("opened for application program"), said.constData());

    // Writes one query to the master and reads until the answer ends in ';', for 10 s at most. A
    // short write, a poll timeout or a failed read returns whatever arrived, possibly nothing.
    auto ask = [master](const QByteArray &query) {
        QByteArray answer;
        if (::write(master, query.constData(), size_t(query.size())) != query.size())
            return answer;
        QElapsedTimer wait;
        wait.start();
        while (!answer.endsWith(';') && wait.elapsed() < 10000) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, int(10000 - wait.elapsed())) != 1)
                break;
            char buffer[256];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            answer.append(buffer, got);
        }
        return answer;
    };
    // Worked: the answer carries the frequency as 11 digits padded with zeros on the left, so
    // 7130000 Hz becomes 00007130000.
    const QByteArray frequency = QByteArray::number(hz).rightJustified(11, '0');

    QCOMPARE(ask("FA;"), "FA" + frequency + ";");
    const QByteArray info = ask("IF;");
    // The IF answer must begin with the same frequency; on failure the bridge's own output is
    // printed with it.
    QVERIFY2(info.startsWith("IF" + frequency) && info.endsWith(';'), qPrintable(info + " / " + said));
    // The set command is expected to get no answer of its own, so the reply read is the FA query's
    // answer with the new frequency.
    QCOMPARE(ask("FA00007140000;FA;"), QByteArray("FA00007140000;"));
    // The set has also gone through the program to the receiver.
    QVERIFY(m_sim.waitForLog(QStringLiteral("FRQ C2 14 07 14 00 00 7140.00 kHz")));
}

QTEST_GUILESS_MAIN(RigctlClientTest)
#include "tst_rigctlclient.moc"
