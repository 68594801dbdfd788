/*
 * Tests SerialPort against pseudo-terminals served by ReceiverSim, whose device startSim maps to
 * port number SimPort so that SerialPort reaches it through devicePath. Data-driven slots pair a
 * _data table with a slot that fetches each row, while the slots named qt... check a raw
 * QSerialPort directly. initTestCase isolates the user store once and init clears it before every
 * slot. Error cases run through errorOf and compare the VbError code it yields. Write counts come
 * from the kernel's per-thread counter, read by threadWriteCalls.
 */
#include "app/vberror.h"
#include "link/serialport.h"
#include "tests/support/portmapping.h"
#include "tests/support/receiversim.h"

#include "tests/support/vberrorof.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ReceiverSim;

using testsupport::errorOf;

namespace {

// Port number the tests map to the simulator's device; as devicePath shows, an unmapped 5 would
// resolve to /dev/ttyS4.
constexpr qint16 SimPort = 5;

// Write system calls made by this thread so far (the kernel's count).
qint64 threadWriteCalls()
{
    // The syscw line counts only the calling thread's write calls, so writes made by other threads
    // do not disturb the differences compared below.
    QFile io(QStringLiteral("/proc/thread-self/io"));
    // Returns -1 when the file cannot be read; callers check for a non-negative value before using
    // the count.
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // For example, "syscw: 1234" gives mid(6) " 1234", which is trimmed and parsed to 1234.
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    }
    // A file without a syscw line also yields -1.
    return -1;
}

} // namespace

// SerialPort over real pseudo-terminals, with the receiver simulator on the
// other end; also the QSerialPort behaviours it is built around, so that a Qt
// update that changes one of them shows up here.
class TestSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void parseSettings_data();
    void parseSettings();
    void devicePath();

    void rejectedProperties_data();
    void rejectedProperties();
    void openErrors_data();
    void openErrors();
    void alreadyOpen();
    void portHeldByAnotherPort();
    void openFailureReasons_data();
    void openFailureReasons();
    void permissionDeniedNamesTheGroup();
    void closedPortOperations_data();
    void closedPortOperations();
    void dtrOnPseudoTerminal();
    void qtSettersOnlyStoreUntilOpen();
    void qtPseudoTerminalRefusesFramingOnceOpen();
    void qtTakesOneAndHalfStopBits();

    void outputOneWritePerByte();
    void qtMergesWritesWithoutFlush();
    void inputTakesEverythingWaiting();
    void waitForInputSeesBytesAlreadyWaiting();
    void waitForInputTimesOut();

    void qtSpinsOnLostDevice();
    void deviceLostInEventLoop();
    void deviceLostDuringWait();

private:
    // Starts the simulator and maps SimPort to it.
    bool startSim(ReceiverSim &sim, const QStringList &arguments = {});
};

// Without a running simulator there is no device to map, so the mapping is skipped and false is
// returned; callers then print sim.errorText().
bool TestSerialPort::startSim(ReceiverSim &sim, const QStringList &arguments)
{
    if (!sim.start(arguments))
        return false;
    testsupport::mapPort(SimPort, sim.devicePath());
    return true;
}

void TestSerialPort::initTestCase()
{
    testsupport::isolateUserStore();
}

// Runs before every slot, so each slot starts from an empty user store whatever earlier slots put
// there.
void TestSerialPort::init()
{
    testsupport::clearUserStore();
}

void TestSerialPort::parseSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");

    // Each valid row gives the text and the four fields parseSettings must fill; enum values go in
    // as int so that one column type serves every enum.
    QTest::newRow("default") << "2400,n,8,1" << true << 2400 << int(QSerialPort::NoParity)
                             << int(QSerialPort::Data8) << int(QSerialPort::OneStop);
    QTest::newRow("blanks and upper case") << " 9600 , E , 7 , 2 " << true << 9600
                                           << int(QSerialPort::EvenParity)
                                           << int(QSerialPort::Data7) << int(QSerialPort::TwoStop);
    QTest::newRow("odd, 5 bits") << "1200,o,5,1" << true << 1200 << int(QSerialPort::OddParity)
                                 << int(QSerialPort::Data5) << int(QSerialPort::OneStop);
    QTest::newRow("mark") << "4800,m,6,1" << true << 4800 << int(QSerialPort::MarkParity)
                          << int(QSerialPort::Data6) << int(QSerialPort::OneStop);
    QTest::newRow("space, 1.5 stop") << "19200,S,8,1.5" << true << 19200
                                     << int(QSerialPort::SpaceParity) << int(QSerialPort::Data8)
                                     << int(QSerialPort::OneAndHalfStop);
    // Invalid rows carry zeros in the four field columns; parseSettings returns before reading
    // them.
    const auto invalid = [](const char *name, const char *text) {
        QTest::newRow(name) << text << false << 0 << 0 << 0 << 0;
    };
    invalid("unknown parity, 9 bits, 7 stop", "2400,x,9,7");
    invalid("a word", "fast");
    invalid("empty", "");
    invalid("three parts", "2400,n,8");
    invalid("five parts", "2400,n,8,1,x");
    invalid("zero baud", "0,n,8,1");
    invalid("negative baud", "-2400,n,8,1");
    invalid("baud with a fraction", "2400.5,n,8,1");
    // 99999999999 exceeds the qint32 range of the baud field, so the text must be refused rather
    // than wrap around.
    invalid("baud too large", "99999999999,n,8,1");
    invalid("4 data bits", "2400,n,4,1");
    invalid("3 stop bits", "2400,n,8,3");
    invalid("parity word", "2400,none,8,1");
    invalid("semicolons", "2400;n;8;1");
}

void TestSerialPort::parseSettings()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);

    SerialPort::LineSettings line;
    // For invalid texts only the return value is checked; what line holds after a refusal is not
    // tested.
    QCOMPARE(SerialPort::parseSettings(text, &line), valid);
    if (!valid)
        return;
    QTEST(line.baudRate, "baud");
    QTEST(int(line.parity), "parity");
    QTEST(int(line.dataBits), "dataBits");
    QTEST(int(line.stopBits), "stopBits");
}

void TestSerialPort::devicePath()
{
    // Unmapped ports count from 1: port n is /dev/ttyS(n-1), so 1 gives ttyS0 and 99 gives ttyS98.
    QCOMPARE(SerialPort::devicePath(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(SerialPort::devicePath(99), QStringLiteral("/dev/ttyS98"));
    // A mapping overrides that one port only; port 2 keeps its default path.
    testsupport::mapPort(1, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(SerialPort::devicePath(1), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(SerialPort::devicePath(2), QStringLiteral("/dev/ttyS1"));
    // Unmapping restores the default, so this slot leaves no mapping behind.
    testsupport::unmapPort(1);
    QCOMPARE(SerialPort::devicePath(1), QStringLiteral("/dev/ttyS0"));
}

void TestSerialPort::rejectedProperties_data()
{
    QTest::addColumn<qint16>("port");         // set when settings is null
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("error");

    // Rows with a null settings string set the port and the others set the settings, so each row
    // exercises one setter.
    QTest::newRow("port 0") << qint16(0) << QString() << int(VbError::InvalidPortNumber);
    QTest::newRow("negative port") << qint16(-3) << QString() << int(VbError::InvalidPortNumber);
    QTest::newRow("settings 2400,x,9,7") << qint16(0) << "2400,x,9,7"
                                         << int(VbError::InvalidPropertyValue);
    QTest::newRow("settings fast") << qint16(0) << "fast" << int(VbError::InvalidPropertyValue);
}

void TestSerialPort::rejectedProperties()
{
    QFETCH(qint16, port);
    QFETCH(QString, settings);
    QFETCH(int, error);

    SerialPort serial;
    // Valid values are stored first, so the checks after the refused call can show that nothing
    // changed.
    serial.setCommPort(3);
    serial.setSettings(QStringLiteral("4800,e,7,2"));
    // errorOf runs the lambda, and its result is compared as the VbError code.
    QCOMPARE(errorOf([&] {
                 if (settings.isNull())
                     serial.setCommPort(port);
                 else
                     serial.setSettings(settings);
             }),
             error);
    // A refused value leaves the property as it was.
    QCOMPARE(serial.commPort(), qint16(3));
    QCOMPARE(serial.settings(), QStringLiteral("4800,e,7,2"));
}

void TestSerialPort::openErrors_data()
{
    QTest::addColumn<qint16>("port");
    QTest::addColumn<QString>("mapping");     // "sim": the simulator's device
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("error");

    // Port 99 has no mapping, so it resolves to /dev/ttyS98, which this row expects to be absent.
    QTest::newRow("unmapped port, no such device")
        << qint16(99) << QString() << "2400,n,8,1" << int(VbError::DeviceNotAvailable);
    QTest::newRow("mapped to a missing device")
        << SimPort << "/nonexistent/ttyUSB7" << "2400,n,8,1" << int(VbError::DeviceNotAvailable);
    // /dev/null exists and opens but is no terminal, so the open must still fail as unavailable.
    QTest::newRow("mapped to a file that is no terminal")
        << SimPort << "/dev/null" << "2400,n,8,1" << int(VbError::DeviceNotAvailable);
    // The simulator's real pseudo-terminal with 1.5 stop bits: QSerialPort accepts this (see
    // qtTakesOneAndHalfStopBits), so the refusal must come from SerialPort itself.
    QTest::newRow("1.5 stop bits") << SimPort << "sim" << "2400,n,8,1.5"
                                   << int(VbError::CannotSetCommState);
}

void TestSerialPort::openErrors()
{
    QFETCH(qint16, port);
    QFETCH(QString, mapping);
    QFETCH(QString, settings);
    QFETCH(int, error);

    ReceiverSim sim;
    // "sim" starts the simulator and maps SimPort to it, an empty mapping leaves the port
    // unmapped, and any other text maps the row's port to that path.
    if (mapping == u"sim")
        QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    else if (!mapping.isEmpty())
        testsupport::mapPort(port, mapping);

    SerialPort serial;
    serial.setCommPort(port);
    serial.setSettings(settings);
    QCOMPARE(errorOf([&] { serial.setPortOpen(true); }), error);
    // A failed open leaves the port closed.
    QVERIFY(!serial.portOpen());
}

void TestSerialPort::alreadyOpen()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    SerialPort serial;
    serial.setCommPort(SimPort);
    serial.setPortOpen(true);
    QVERIFY(serial.portOpen());

    // Both a second open and a port change while open are refused, and neither one disturbs the
    // open port.
    QCOMPARE(errorOf([&] { serial.setPortOpen(true); }), int(VbError::PortAlreadyOpen));
    QCOMPARE(errorOf([&] { serial.setCommPort(6); }), int(VbError::PortAlreadyOpen));
    QCOMPARE(serial.commPort(), SimPort);
    QVERIFY(serial.portOpen());

    serial.setPortOpen(false);
    QVERIFY(!serial.portOpen());
    // Closing a closed port is harmless; the port opens again.
    serial.setPortOpen(false);
    serial.setPortOpen(true);
    QVERIFY(serial.portOpen());
}

void TestSerialPort::portHeldByAnotherPort()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    // A second handle on the same device, opened through QSerialPort directly.
    QSerialPort holder;
    holder.setPortName(sim.devicePath());
    QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));

    SerialPort serial;
    serial.setCommPort(SimPort);
    // While holder has the device open, SerialPort reports it as unavailable instead of sharing
    // it.
    QCOMPARE(errorOf([&] { serial.setPortOpen(true); }), int(VbError::DeviceNotAvailable));
    QVERIFY(!serial.portOpen());

    // Once the holder closes, the same SerialPort object opens without being recreated.
    holder.close();
    serial.setPortOpen(true);
    QVERIFY(serial.portOpen());
}

// Every failed open says once why, in words an operator can act on: the
// missing device, the file that is no terminal, and a port whose lock file
// another live process holds, naming that program and its PID.
void TestSerialPort::openFailureReasons_data()
{
    QTest::addColumn<QString>("mapping");   // "sim": the simulator's device
    QTest::addColumn<QByteArray>("lock");   // lock file contents, %1 the holder's PID
    QTest::addColumn<QString>("expected");  // %1 device, %2 PID, %3 lock file

    QTest::newRow("no such device") << "/nonexistent/ttyUSB7" << QByteArray()
                                    << "cannot open %1: no such device";
    QTest::newRow("no terminal") << "/dev/null" << QByteArray() << "cannot open %1: not a serial device";
    QTest::newRow("lock file of a live program")
        << "sim" << QByteArray("%1\nsleep\n%2\n")
        << "cannot open %1: in use by sleep (PID %2, lock file %3)";
}

void TestSerialPort::openFailureReasons()
{
    QFETCH(QString, mapping);
    QFETCH(QByteArray, lock);
    QFETCH(QString, expected);

    ReceiverSim sim;
    // For the simulator row the device is its pseudo-terminal path; otherwise the mapping text
    // itself is the device named in the message.
    QString device = mapping;
    if (mapping == u"sim") {
        QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
        device = sim.devicePath();
    } else {
        testsupport::mapPort(SimPort, mapping);
    }
    QProcess holder;
    QString lockFile;
    // Only the lock row starts a holder; for the other rows holder never starts, and their
    // templates do not use its processId.
    if (!lock.isEmpty()) {
        // A live process whose PID goes into the lock file, so that the lock looks held.
        holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(holder.waitForStarted(5000));
        // The name is the device path without its first five characters, with slashes turned into
        // underscores: /dev/pts/3 gives /var/lock/LCK..pts_3.
        lockFile = QStringLiteral("/var/lock/LCK..") + device.mid(5).replace(u'/', u'_');
        QFile file(lockFile);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(lockFile));
        // The first arg fills %1 with the holder's PID and the second fills %2 with this host's
        // name, giving the PID, the program name sleep and the host on three lines.
        file.write(QString::fromLatin1(lock).arg(holder.processId()).arg(QSysInfo::machineHostName()).toLatin1());
    }
    // Removes the lock file on every exit from the slot, including a failed check that returns
    // early.
    const auto removeLock = qScopeGuard([&] {
        if (!lockFile.isEmpty())
            QFile::remove(lockFile);
    });

    SerialPort serial;
    // Spying on both signals shows how often each one fires, not only which error code the call
    // raised.
    QSignalSpy failed(&serial, &SerialPort::openFailed);
    QSignalSpy opened(&serial, &SerialPort::opened);
    serial.setCommPort(SimPort);
    QCOMPARE(errorOf([&] { serial.setPortOpen(true); }), int(VbError::DeviceNotAvailable));
    QCOMPARE(failed.count(), 1);
    // The signal's first argument is the message; the template's placeholders are filled with the
    // same device, PID and lock file used above.
    QCOMPARE(failed.at(0).at(0).toString(),
             QString(expected)
                 .replace(QStringLiteral("%1"), device)
                 .replace(QStringLiteral("%2"), QString::number(holder.processId()))
                 .replace(QStringLiteral("%3"), lockFile));
    QCOMPARE(opened.count(), 0);

    // Each further attempt says it again; once the holder has gone, the
    // port opens and says so.
    QCOMPARE(errorOf([&] { serial.setPortOpen(true); }), int(VbError::DeviceNotAvailable));
    QCOMPARE(failed.count(), 2);
    // Without a lock file there is no holder to remove, so the device stays unopenable and the
    // slot ends here.
    if (lock.isEmpty())
        return;
    // Killing and reaping the holder leaves its PID dead, so the lock file no longer blocks the
    // open.
    holder.kill();
    holder.waitForFinished(3000);
    serial.setPortOpen(true);
    QVERIFY(serial.portOpen());
    QCOMPARE(opened.count(), 1);
    // The successful open adds no further openFailed signal.
    QCOMPARE(failed.count(), 2);
    // Closed before the scope guard removes the lock file.
    serial.setPortOpen(false);
}

// A device of the group dialout that the user may not open names the group
// to join. Run as an unprivileged user: as root the probe runs as nobody,
// otherwise the test's own pseudo-terminal is made unreadable to its owner
// (whose group, tty, may only write: no group to name).
void TestSerialPort::permissionDeniedNamesTheGroup()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    const QByteArray device = QFile::encodeName(sim.devicePath());
    QProcess probe;
    QString expected;
    // As root the open would succeed whatever the mode, so the probe runs as another user instead.
    if (::geteuid() == 0) {
        const struct group *dialout = ::getgrnam("dialout");
        if (!dialout)
            QSKIP("no group dialout on this system");
        // Owner root, group dialout, mode 0660: only root and members of dialout may open the
        // device.
        QCOMPARE(::chown(device.constData(), 0, dialout->gr_gid), 0);
        QCOMPARE(::chmod(device.constData(), 0660), 0);
        // setpriv runs the program named by PORTOPEN_PROBE as uid and gid 65534 with no
        // supplementary groups, which puts it outside dialout.
        probe.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QStringLiteral(PORTOPEN_PROBE), sim.devicePath()});
        expected = QStringLiteral("cannot open %1: permission denied; add your user to the group "
                                  "dialout and log in again");
    } else {
        // Mode 0 denies the owner too, so the probe, running as this user, is refused.
        QCOMPARE(::chmod(device.constData(), 0), 0);
        probe.start(QStringLiteral(PORTOPEN_PROBE), {sim.devicePath()});
        expected = QStringLiteral("cannot open %1: permission denied");
    }
    // The probe's standard output holds the message; trimming drops the trailing newline before
    // the comparison.
    QVERIFY(probe.waitForFinished(10000));
    QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed(),
             expected.arg(sim.devicePath()));
}

void TestSerialPort::closedPortOperations_data()
{
    QTest::addColumn<int>("operation");
    // The operation number picks the branch in closedPortOperations; 2 falls through to the
    // default branch.
    QTest::newRow("output") << 0;
    QTest::newRow("input") << 1;
    QTest::newRow("received-byte count") << 2;
}

void TestSerialPort::closedPortOperations()
{
    QFETCH(int, operation);
    SerialPort serial;
    // Each operation on a port that was never opened must raise PortNotOpen.
    const int error = errorOf([&] {
        switch (operation) {
        case 0: serial.output(QByteArray(1, '\x02')); break;
        case 1: serial.input(); break;
        default: serial.inBufferCount(); break;
        }
    });
    QCOMPARE(error, int(VbError::PortNotOpen));
    // On a closed port, waitForInput just returns false.
    QVERIFY(!serial.waitForInput(0));
}

void TestSerialPort::dtrOnPseudoTerminal()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));

    // Qt refuses the DTR ioctl on a pseudo-terminal...
    {
        // The raw port lives in this block, so it is closed before SerialPort opens the same
        // device, which portHeldByAnotherPort shows would otherwise fail.
        QSerialPort raw;
        raw.setPortName(sim.devicePath());
        QVERIFY(raw.open(QIODevice::ReadWrite));
        QVERIFY(!raw.setDataTerminalReady(false));
        QCOMPARE(raw.error(), QSerialPort::UnsupportedOperationError);
    }
    // ...which must not keep the port from opening or working.
    for (const bool dtr : {false, true}) {
        SerialPort serial;
        serial.setCommPort(SimPort);
        // DTR is set both before the open and after it, to each value in turn, on the same
        // pseudo-terminal.
        serial.setDTREnable(dtr);
        serial.setPortOpen(true);
        QVERIFY(serial.portOpen());
        serial.setDTREnable(!dtr);
        QCOMPARE(serial.dtrEnable(), !dtr);
        // The output reaching the simulator, as seen in its log, shows that the port works despite
        // the refused DTR call.
        serial.output(QByteArray::fromHex("C200"));
        QVERIFY2(sim.waitForLog(QStringLiteral("RESET C2 00")), qPrintable(sim.errorText()));
    }
}

void TestSerialPort::qtSettersOnlyStoreUntilOpen()
{
    ReceiverSim sim;
    // No mapping is needed, because only the raw QSerialPort touches the device.
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QSerialPort raw;
    raw.setPortName(sim.devicePath());
    // The setter accepts -5 while the port is closed; the bad rate only makes the open fail.
    QVERIFY(raw.setBaudRate(-5));
    QVERIFY(!raw.open(QIODevice::ReadWrite));
    QCOMPARE(raw.error(), QSerialPort::UnsupportedOperationError);
}

void TestSerialPort::qtPseudoTerminalRefusesFramingOnceOpen()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    {
        QSerialPort raw;
        raw.setPortName(sim.devicePath());
        QVERIFY(raw.open(QIODevice::ReadWrite));
        // Changing parity on an already open pseudo-terminal fails in QSerialPort.
        QVERIFY(!raw.setParity(QSerialPort::EvenParity));
    }
    // So the line settings go in before the open, where they pass.
    SerialPort serial;
    serial.setCommPort(SimPort);
    // Applied at open: 9600 baud, even parity, 7 data bits, 2 stop bits.
    serial.setSettings(QStringLiteral("9600,e,7,2"));
    serial.setPortOpen(true);
    QVERIFY(serial.portOpen());
}

void TestSerialPort::qtTakesOneAndHalfStopBits()
{
    // Qt opens a port with 1.5 stop bits (and programs 1); SerialPort refuses.
    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QSerialPort raw;
    raw.setPortName(sim.devicePath());
    // QSerialPort accepts OneAndHalfStop and the open succeeds; openErrors checks that SerialPort
    // refuses the same setting.
    raw.setStopBits(QSerialPort::OneAndHalfStop);
    QVERIFY(raw.open(QIODevice::ReadWrite));
}

void TestSerialPort::outputOneWritePerByte()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    SerialPort serial;
    serial.setCommPort(SimPort);
    serial.setPortOpen(true);

    // The first write also wakes the event dispatcher once (one more
    // write, to its eventfd); a reset command first keeps that out of the count.
    serial.output(QByteArray::fromHex("C200"));
    const QByteArray command = QByteArray::fromHex("C21415000500");
    // Counted on this thread only, directly around the one output call.
    const qint64 before = threadWriteCalls();
    QVERIFY(before >= 0);
    serial.output(command);
    // The command holds six bytes, so exactly six write calls are made: one per byte.
    QCOMPARE(threadWriteCalls() - before, qint64(command.size()));

    QVERIFY2(sim.waitForLog(QStringLiteral("FRQ C2 14 15 00 05 00 15000.50 kHz")),
             qPrintable(sim.errorText()));
    // The simulator saw exactly these two commands, in order, and nothing split or merged.
    QCOMPARE(sim.commands(), (QStringList{QStringLiteral("RESET C2 00"),
                                          QStringLiteral("FRQ C2 14 15 00 05 00 15000.50 kHz")}));
}

void TestSerialPort::qtMergesWritesWithoutFlush()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    QSerialPort raw;
    raw.setPortName(sim.devicePath());
    QVERIFY(raw.open(QIODevice::ReadWrite));

    char reset[] = {'\xC2', '\x00'};
    // The reset is written and flushed first, so it stays out of the count below.
    raw.write(reset, 2);
    QVERIFY(raw.flush());
    const QByteArray command = QByteArray::fromHex("C21414230000");
    const qint64 before = threadWriteCalls();
    // Six single-byte writes only fill QSerialPort's buffer; the flush then sends them in one
    // write call, unlike SerialPort's one call per byte.
    for (char byte : command)
        raw.write(&byte, 1);
    QVERIFY(raw.flush());
    QCOMPARE(threadWriteCalls() - before, qint64(1));
    QVERIFY2(sim.waitForLog(QStringLiteral("FRQ C2 14 14 23 00 00 14230.00 kHz")),
             qPrintable(sim.errorText()));
}

void TestSerialPort::inputTakesEverythingWaiting()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    SerialPort serial;
    serial.setCommPort(SimPort);
    serial.setPortOpen(true);
    // A freshly opened port has nothing waiting, and input on it returns an empty array instead of
    // failing.
    QCOMPARE(serial.inBufferCount(), 0);
    QCOMPARE(serial.input(), QByteArray());

    // The simulator sends three bytes from its end.
    QVERIFY2(sim.control(QStringLiteral("send 02FF7A")), qPrintable(sim.errorText()));
    // Wakes on the first byte; the rest may still be in transit.
    QVERIFY(serial.waitForInput(5000));
    // The three bytes went out in one write; wait until all have arrived.
    QElapsedTimer clock;
    clock.start();
    // Polls in 100 ms waits, for up to 5 s, until all three bytes are counted.
    while (serial.inBufferCount() < 3 && clock.elapsed() < 5000)
        serial.waitForInput(100);
    QCOMPARE(serial.inBufferCount(), 3);
    // input drains the whole buffer in one call, which leaves the count at zero.
    QCOMPARE(serial.input().toHex(), QByteArray("02ff7a"));
    QCOMPARE(serial.inBufferCount(), 0);
}

void TestSerialPort::waitForInputSeesBytesAlreadyWaiting()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));

    // QSerialPort's own wait wakes only for bytes that arrive during it.
    {
        // Scoped, so the raw port closes before SerialPort opens the same device.
        QSerialPort raw;
        raw.setPortName(sim.devicePath());
        QVERIFY(raw.open(QIODevice::ReadWrite));
        QVERIFY2(sim.control(QStringLiteral("send 02")), qPrintable(sim.errorText()));
        QVERIFY(raw.waitForReadyRead(5000));
        QCOMPARE(raw.bytesAvailable(), qint64(1));
        // The byte is still buffered, yet a second wait returns false after 200 ms.
        QVERIFY(!raw.waitForReadyRead(200));
        QCOMPARE(raw.bytesAvailable(), qint64(1));
    }

    SerialPort serial;
    serial.setCommPort(SimPort);
    serial.setPortOpen(true);
    QVERIFY2(sim.control(QStringLiteral("send 06")), qPrintable(sim.errorText()));
    // Still in the kernel: the wait finds it.
    QVERIFY(serial.waitForInput(5000));
    // Now in the port's buffer: the wait finds it again, at once.
    QCOMPARE(serial.inBufferCount(), 1);
    QElapsedTimer clock;
    clock.start();
    // With a 20 s timeout, returning within 10 s shows that the wait ended because of the buffered
    // byte and not by timing out.
    QVERIFY(serial.waitForInput(20000));
    QVERIFY(clock.elapsed() < 10000);
    QCOMPARE(serial.input(), QByteArray(1, '\x06'));
}

void TestSerialPort::waitForInputTimesOut()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    SerialPort serial;
    serial.setCommPort(SimPort);
    serial.setPortOpen(true);

    QElapsedTimer clock;
    clock.start();
    // No bytes are sent, so the wait runs out.
    QVERIFY(!serial.waitForInput(300));
    const qint64 elapsed = clock.elapsed();
    // The wait lasted at least the 300 ms asked for and stayed under 5 s, so it neither returned
    // early nor hung.
    QVERIFY2(elapsed >= 300 && elapsed < 5000, qPrintable(QString::number(elapsed)));
    // A timeout does not close the port.
    QVERIFY(serial.portOpen());
}

void TestSerialPort::qtSpinsOnLostDevice()
{
    // Left open after a hang-up, QSerialPort reports the error again on
    // every pass of the event loop.
    ReceiverSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QSerialPort raw;
    raw.setPortName(sim.devicePath());
    QVERIFY(raw.open(QIODevice::ReadWrite));
    QSignalSpy errors(&raw, &QSerialPort::errorOccurred);
    // Killing the simulator hangs up its end of the pseudo-terminal.
    sim.kill();
    // More than 100 errors within 10 s show that the error repeats, rather than arriving once.
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() > 100, 10000);
    // QSerialPort does not close the port by itself.
    QVERIFY(raw.isOpen());
}

void TestSerialPort::deviceLostInEventLoop()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    SerialPort serial;
    serial.setCommPort(SimPort);
    serial.setPortOpen(true);
    QSignalSpy lost(&serial, &SerialPort::deviceLost);

    sim.kill();
    // lost.wait runs the event loop, which is where SerialPort has to notice the hang-up.
    QVERIFY(lost.wait(5000));
    QVERIFY(!serial.portOpen());
    // Exactly one deviceLost signal fires, not one per pass as with QSerialPort's repeated errors.
    QCOMPARE(lost.count(), 1);
    // After the loss, the port behaves as if it had been closed.
    QCOMPARE(errorOf([&] { serial.output(QByteArray(1, '\x02')); }),
             int(VbError::PortNotOpen));
}

void TestSerialPort::deviceLostDuringWait()
{
    ReceiverSim sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    SerialPort serial;
    serial.setCommPort(SimPort);
    serial.setPortOpen(true);
    QSignalSpy lost(&serial, &SerialPort::deviceLost);

    // No event loop runs here, so waitForInput itself must notice the hang-up.
    sim.kill();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!serial.waitForInput(20000));
    QVERIFY2(clock.elapsed() < 10000, "the wait did not notice the hang-up");
    QVERIFY(!serial.portOpen());
    // The wait path also reports the loss exactly once and leaves the port closed.
    QCOMPARE(lost.count(), 1);
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
