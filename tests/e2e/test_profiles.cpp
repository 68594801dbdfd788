// Several receivers on one desktop: the built program under a real X server
// as two named profiles at once, each against a receiver simulator of its
// own, driven with real key presses and clicks.

#include "controls.h"
#include "desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace e2e;

namespace {

// Ends a child process that is still running: asked first, so that the
// program releases its port's lock file and the simulator its link.
void end(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

struct Receiver {
    Receiver() = default;
    Receiver(Receiver &&) = default;
    Receiver &operator=(Receiver &&) = default;
    ~Receiver() { end(process.get()); }
    std::unique_ptr<QProcess> process;
    QString link;   // the simulator's device, a link to its pseudo-terminal
    QString log;
};

struct Copy {
    Copy() = default;
    Copy(Copy &&) = default;
    Copy &operator=(Copy &&) = default;
    ~Copy() { end(process.get()); }
    std::unique_ptr<QProcess> process;
    QString window;
    QString stderrText() { return QString::fromLocal8Bit(process->readAllStandardError()); }
};

// Profiles rx1 and rx2, each on a receiver of its own, their windows side
// by side.
struct TwoProfiles {
    Receiver first;
    Receiver second;
    Copy rx1;
    Copy rx2;
};

quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString caption(const QString &profile)
{
    return QStringLiteral("MAREND V7712 [%1]").arg(profile);
}

} // namespace

class ProfilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void twoProfilesSideBySide();
    void secondStartRaisesTheRunningCopy();
    void sameDeviceNamesTheHolder();
    void sameNetworkPortSaysSoAndRunsOn();

private:
    Receiver startReceiver(const QString &name);
    // The profile's per-user store maps COM1 to the receiver; ini, when
    // given, is its VELM.INI.
    void prepareProfile(const QString &profile, const Receiver &receiver, const QByteArray &ini = {});
    std::unique_ptr<QProcess> launch(const QString &profile);
    // Starts the profile and waits for its window; left is where the
    // window is moved, so that two windows do not cover each other.
    Copy start(const QString &profile, int left);
    // Both windows up (a window shows once its load, network port
    // included, is done); false when one did not appear.
    bool startTwoProfiles(TwoProfiles &two, const QByteArray &ini = {});
    QString profileFile(const QString &profile, const QString &name) const;
    QString iniValue(const QString &file, const QString &key) const;
    void tune(const Copy &copy, const QString &kHz);

    Desktop m_desktop;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_exe;
};

void ProfilesTest::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
}

void ProfilesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // One copy of the program with its files beside it, as in a folder of
    // its own: the profiles' folders are created there.
    m_exe = m_dir->filePath(QStringLiteral("marend"));
    QVERIFY(QFile::copy(QStringLiteral(MAREND_EXE), m_exe));
}

void ProfilesTest::cleanup()
{
    m_dir.reset();
}

Receiver ProfilesTest::startReceiver(const QString &name)
{
    Receiver receiver;
    receiver.link = m_dir->filePath(name + QStringLiteral("-tty"));
    receiver.log = m_dir->filePath(name + QStringLiteral(".log"));
    receiver.process = std::make_unique<QProcess>();
    receiver.process->start(QStringLiteral(MAREND_RECEIVER_SIM),
                            {QStringLiteral("--link"), receiver.link, QStringLiteral("--log"), receiver.log});
    receiver.process->waitForStarted(5000);
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(receiver.link) && !deadline.hasExpired())
        QTest::qWait(20);
    return receiver;
}

void ProfilesTest::prepareProfile(const QString &profile, const Receiver &receiver, const QByteArray &ini)
{
    const QString store = m_dir->filePath(QStringLiteral("config/MAREND/profiles/") + profile);
    QVERIFY(QDir().mkpath(store));
    QFile conf(store + QStringLiteral("/MAREND.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("[Ports]\nCOM1=" + receiver.link.toUtf8() + "\n");
    if (ini.isEmpty())
        return;
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("profiles/") + profile)));
    QFile file(profileFile(profile, QStringLiteral("VELM.INI")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
}

std::unique_ptr<QProcess> ProfilesTest::launch(const QString &profile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_desktop.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->start(m_exe, {QStringLiteral("--profile"), profile});
    return process;
}

Copy ProfilesTest::start(const QString &profile, int left)
{
    Copy copy;
    copy.process = launch(profile);
    if (!copy.process->waitForStarted(5000))
        return copy;
    copy.window = m_desktop.waitForWindow(caption(profile));
    if (!copy.window.isEmpty())
        m_desktop.xdotool({QStringLiteral("windowmove"), copy.window, QString::number(left), QStringLiteral("0")});
    return copy;
}

bool ProfilesTest::startTwoProfiles(TwoProfiles &two, const QByteArray &ini)
{
    two.first = startReceiver(QStringLiteral("first"));
    two.second = startReceiver(QStringLiteral("second"));
    prepareProfile(QStringLiteral("rx1"), two.first, ini);
    prepareProfile(QStringLiteral("rx2"), two.second, ini);
    two.rx1 = start(QStringLiteral("rx1"), 0);
    if (two.rx1.window.isEmpty())
        return false;
    two.rx2 = start(QStringLiteral("rx2"), 460);
    return !two.rx2.window.isEmpty();
}

QString ProfilesTest::profileFile(const QString &profile, const QString &name) const
{
    return m_dir->filePath(QStringLiteral("profiles/%1/%2").arg(profile, name));
}

QString ProfilesTest::iniValue(const QString &file, const QString &key) const
{
    for (const QString &line : readFile(file).split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(key + QLatin1Char('=')))
            return line.trimmed().mid(key.size() + 1);
    }
    return QStringLiteral("<missing>");
}

void ProfilesTest::tune(const Copy &copy, const QString &kHz)
{
    m_desktop.click(copy.window, FrqDispCentre.x(), FrqDispCentre.y());
    m_desktop.key(QStringLiteral("ctrl+a"));
    m_desktop.type(kHz);
    m_desktop.key(QStringLiteral("Return"));
}

// Each profile tunes only its own receiver, keeps its own VELM.INI and
// settings and owns its own bus name; a station saved in one is recalled in
// the other.
void ProfilesTest::twoProfilesSideBySide()
{
    TwoProfiles two;
    QVERIFY2(startTwoProfiles(two), "a profile's window did not appear");
    const Receiver &first = two.first;
    const Receiver &second = two.second;
    const Copy &rx1 = two.rx1;
    const Copy &rx2 = two.rx2;
    QTRY_VERIFY_WITH_TIMEOUT(readFile(first.log).contains(QStringLiteral("C2 14 00 01 00 00")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(second.log).contains(QStringLiteral("C2 14 00 01 00 00")), 10000);

    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QVERIFY(bus);
    QVERIFY(bus->isServiceRegistered(QStringLiteral("MAREND_rx1.class_mcomm")));
    QVERIFY(bus->isServiceRegistered(QStringLiteral("MAREND_rx2.class_mcomm")));
    QVERIFY(!bus->isServiceRegistered(QStringLiteral("MAREND.class_mcomm")));

    tune(rx1, QStringLiteral("15000"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(first.log).contains(QStringLiteral("C2 14 15 00 00 00")), 10000);
    tune(rx2, QStringLiteral("7000"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(second.log).contains(QStringLiteral("C2 14 07 00 00 00")), 10000);
    QVERIFY(!readFile(second.log).contains(QStringLiteral("C2 14 15 00 00 00")));
    QVERIFY(!readFile(first.log).contains(QStringLiteral("C2 14 07 00 00 00")));

    // Saved while listening on the first receiver...
    m_desktop.click(rx1.window, SaveAsButton.x(), SaveAsButton.y());
    const QString inputBox = m_desktop.waitForWindow(QStringLiteral("MAREND"));
    QVERIFY2(!inputBox.isEmpty(), "the input box did not appear");
    m_desktop.type(QStringLiteral("Shared Station"));
    m_desktop.key(QStringLiteral("Return"));
    QVERIFY(m_desktop.waitForWindowGone(QStringLiteral("MAREND")));

    // ... found and tuned on the second.
    m_desktop.click(rx2.window, DatabaseButton.x(), DatabaseButton.y());
    const QString search = m_desktop.waitForWindow(QStringLiteral("Database"));
    QVERIFY2(!search.isEmpty(), "the search window did not appear");
    m_desktop.click(search, SearchName.x(), SearchName.y());
    m_desktop.key(QStringLiteral("ctrl+a"));
    m_desktop.type(QStringLiteral("shared station"));
    m_desktop.click(search, SearchButton.x(), SearchButton.y());
    m_desktop.click(search, TuneToStation.x(), TuneToStation.y());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(second.log).contains(QStringLiteral("C2 14 15 00 00 00")), 10000);
    QVERIFY(m_desktop.waitForWindowGone(QStringLiteral("Database")));
    tune(rx2, QStringLiteral("7100"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(second.log).contains(QStringLiteral("C2 14 07 10 00 00")), 10000);

    m_desktop.click(rx1.window, ExitCentre.x(), ExitCentre.y());
    m_desktop.click(rx2.window, ExitCentre.x(), ExitCentre.y());
    QVERIFY(rx1.process->waitForFinished(10000));
    QVERIFY(rx2.process->waitForFinished(10000));
    QCOMPARE(rx1.process->exitCode(), 0);
    QCOMPARE(rx2.process->exitCode(), 0);

    // Each profile's fields in its own VELM.INI; none beside the program.
    QCOMPARE(iniValue(profileFile(QStringLiteral("rx1"), QStringLiteral("VELM.INI")), QStringLiteral("FRQ")),
             QStringLiteral("15000.00"));
    QCOMPARE(iniValue(profileFile(QStringLiteral("rx2"), QStringLiteral("VELM.INI")), QStringLiteral("FRQ")),
             QStringLiteral("7100.00"));
    QCOMPARE(iniValue(profileFile(QStringLiteral("rx2"), QStringLiteral("VELM.INI")), QStringLiteral("NAME")),
             QStringLiteral("shared station"));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("VELM.INI"))));
    QVERIFY(!QFile::exists(profileFile(QStringLiteral("rx1"), QStringLiteral("VELM.MDB"))));
    QVERIFY(!QFile::exists(profileFile(QStringLiteral("rx2"), QStringLiteral("VELM.MDB"))));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("config/MAREND/MAREND.conf"))));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("profiles"));
        db.setDatabaseName(m_dir->filePath(QStringLiteral("VELM.MDB")));
        QVERIFY(db.open());
        QSqlQuery query(QStringLiteral("SELECT NAME, FREQUENCY FROM RECEIVE"), db);
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("Shared Station"));
        QCOMPARE(query.value(1).toDouble(), 15000.0);
        QVERIFY(!query.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("profiles"));
}

// Starting a profile that runs already (a second click on its menu entry)
// brings the running copy's window to the front and ends with status 0.
void ProfilesTest::secondStartRaisesTheRunningCopy()
{
    TwoProfiles two;
    QVERIFY2(startTwoProfiles(two), "a profile's window did not appear");
    const Receiver &first = two.first;
    const Copy &rx1 = two.rx1;
    const Copy &rx2 = two.rx2;
    m_desktop.click(rx2.window, FrqDispCentre.x(), FrqDispCentre.y());
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.xdotool({QStringLiteral("getwindowfocus")}), rx2.window, 20000);

    const std::unique_ptr<QProcess> again = launch(QStringLiteral("rx1"));
    QVERIFY(again->waitForFinished(30000));
    QCOMPARE(again->exitStatus(), QProcess::NormalExit);
    QCOMPARE(again->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.xdotool({QStringLiteral("getwindowfocus")}), rx1.window, 20000);
    const QString windows = m_desktop.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--name"), QStringLiteral("\\[rx1\\]$")});
    QCOMPARE(windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1);
    QCOMPARE(rx1.process->state(), QProcess::Running);
    // The receiver was not disturbed by the second start.
    QCOMPARE(readFile(first.log).count(QStringLiteral("FRQ C2")), 1);
}

// Two profiles pointed at the same device: the second says which program
// holds it, and runs on.
void ProfilesTest::sameDeviceNamesTheHolder()
{
    Receiver shared = startReceiver(QStringLiteral("shared"));
    prepareProfile(QStringLiteral("rx1"), shared);
    prepareProfile(QStringLiteral("rx2"), shared);
    Copy rx1 = start(QStringLiteral("rx1"), 0);
    QVERIFY(!rx1.window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(shared.log).contains(QStringLiteral("C2 14 00 01 00 00")), 10000);

    Copy rx2 = start(QStringLiteral("rx2"), 460);
    QVERIFY2(!rx2.window.isEmpty(), "the second profile did not run on");
    const QString expected = QStringLiteral("MAREND: cannot open %1: in use by marend (PID %2, lock file ")
                                 .arg(shared.link)
                                 .arg(rx1.process->processId());
    QString said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += rx2.stderrText()).contains(expected), qPrintable(said), 10000);
    QCOMPARE(said.count(QStringLiteral("cannot open")), 1);
    QCOMPARE(readFile(shared.log).count(QStringLiteral("FRQ C2")), 1);
}

// Two profiles with the same network control port: the second says so and
// runs on; the port stays the first's.
void ProfilesTest::sameNetworkPortSaysSoAndRunsOn()
{
    const quint16 port = freeTcpPort();
    TwoProfiles two;
    QVERIFY2(startTwoProfiles(two, "[MAREND]\nRIGCTL_PORT=" + QByteArray::number(port) + "\n"),
             "the second profile did not run on");
    const Receiver &first = two.first;
    const Receiver &second = two.second;
    Copy &rx2 = two.rx2;
    const QString expected = QStringLiteral("MAREND: rigctl port 127.0.0.1:%1: ").arg(port);
    QString said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += rx2.stderrText()).contains(expected), qPrintable(said), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(second.log).contains(QStringLiteral("C2 14 00 01 00 00")), 10000);

    // A network client still reaches the first receiver.
    QProcess rigctl;
    rigctl.start(QStringLiteral("rigctl"), {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                                            QStringLiteral("127.0.0.1:%1").arg(port),
                                            QStringLiteral("F"), QStringLiteral("14230000")});
    QVERIFY(rigctl.waitForFinished(20000));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(first.log).contains(QStringLiteral("C2 14 14 23 00 00")), 10000);
    QVERIFY(!readFile(second.log).contains(QStringLiteral("C2 14 14 23 00 00")));
}

QTEST_GUILESS_MAIN(ProfilesTest)
#include "test_profiles.moc"
