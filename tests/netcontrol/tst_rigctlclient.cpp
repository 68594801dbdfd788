// Hamlib's own client against the built program: rigctl with rig model 2
// (NET rigctl) opens the control port, reads the state dump and tunes the
// receiver simulator through the program. The program runs offscreen from a
// directory of its own, with VELM.INI naming a free port and a per-user
// store that maps COM1 to the simulator.

#include "tests/support/receiversim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

class RigctlClientTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandLines_data();
    void commandLines();
    void clientsTakeTurns();

private:
    struct Run
    {
        bool finished = false;
        int exitCode = -1;
        QString output;
    };
    Run rigctl(const QStringList &commands);

    QString m_rigctl;
    QTemporaryDir m_dir;
    testsupport::ReceiverSim m_sim;
    QProcess m_program;
    quint16 m_port = 0;
};

void RigctlClientTest::initTestCase()
{
    m_rigctl = QStandardPaths::findExecutable(QStringLiteral("rigctl"));
    QVERIFY2(!m_rigctl.isEmpty(), "Hamlib's rigctl is missing: install libhamlib-utils (scripts/deps.sh does)");
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));

    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        m_port = probe.serverPort();
    }
    QFile ini(m_dir.filePath(QStringLiteral("VELM.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[MAREND]\nRIGCTL_PORT=" + QByteArray::number(m_port) + "\nTIMEOUT=500\n");
    ini.close();
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("config/MAREND"))));
    QFile conf(m_dir.filePath(QStringLiteral("config/MAREND/MAREND.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("[Ports]\nCOM1=" + m_sim.devicePath().toUtf8() + "\n");
    conf.close();

    const QString exe = m_dir.filePath(QStringLiteral("marend"));
    QVERIFY(QFile::copy(QStringLiteral(MAREND_EXE), exe));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    m_program.start(exe, {});
    QVERIFY(m_program.waitForStarted(5000));

    // The port opens at the end of the window's load.
    QVERIFY(m_sim.waitForLog(QStringLiteral("FRQ C2 14 00 01 00 00 10.00 kHz")));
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
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_rigctl, QStringList{QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                                        QStringLiteral("127.0.0.1:%1").arg(m_port)} + commands);
    Run run;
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

    QTest::newRow("set_freq") << QStringList{"F", "14230000"} << QString() << "FRQ C2 14 14 23 00 00 14230.00 kHz";
    QTest::newRow("get_freq") << QStringList{"f"} << "14230000\n" << QString();
    QTest::newRow("set and get") << QStringList{"F", "7050000", "f"} << "7050000\n"
                                 << "FRQ C2 14 07 05 00 00 7050.00 kHz";
    QTest::newRow("long names") << QStringList{"set_freq", "9500000", "get_freq"} << "9500000\n"
                                << "FRQ C2 14 09 50 00 00 9500.00 kHz";
    QTest::newRow("fractional hertz") << QStringList{"F", "14230006.5", "f"} << "14230010\n"
                                      << "FRQ C2 14 14 23 00 10 14230.01 kHz";
    QTest::newRow("lowest") << QStringList{"F", "10000", "f"} << "10000\n" << "FRQ C2 14 00 01 00 00 10.00 kHz";
    QTest::newRow("below range") << QStringList{"F", "5000"} << "~Invalid parameter" << QString();
    QTest::newRow("above range") << QStringList{"F", "30000010"} << "~Invalid parameter" << QString();
    QTest::newRow("mode") << QStringList{"m"} << "USB\n2400\n" << QString();
    QTest::newRow("vfo") << QStringList{"v"} << "VFOA\n" << QString();
    QTest::newRow("ptt") << QStringList{"t"} << "0\n" << QString();
    QTest::newRow("transmit refused") << QStringList{"T", "1"} << "~Feature not available" << QString();
}

void RigctlClientTest::commandLines()
{
    QFETCH(QStringList, commands);
    QFETCH(QString, output);
    QFETCH(QString, received);

    const int sent = m_sim.commands().size();
    const Run run = rigctl(commands);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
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
    QCOMPARE(m_program.state(), QProcess::Running);
}

void RigctlClientTest::clientsTakeTurns()
{
    // Two clients at once, as a logger and a tracker would run.
    QProcess first, second;
    const QStringList common{QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                             QStringLiteral("127.0.0.1:%1").arg(m_port)};
    first.start(m_rigctl, common + QStringList{"F", "7000000", "f", "f", "f"});
    second.start(m_rigctl, common + QStringList{"f", "f", "f"});
    QVERIFY(first.waitForFinished(20000));
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(first.readAllStandardOutput(), QByteArray("7000000\n7000000\n7000000\n"));
    const QList<QByteArray> seen = second.readAllStandardOutput().split('\n');
    QCOMPARE(seen.size(), 4);
    for (const QByteArray &line : seen.mid(0, 3))
        QVERIFY2(line == "7000000" || line == "10000", line.constData());
    QVERIFY(m_sim.waitForLog(QStringLiteral("FRQ C2 14 07 00 00 00 7000.00 kHz")));
}

QTEST_GUILESS_MAIN(RigctlClientTest)
#include "tst_rigctlclient.moc"
