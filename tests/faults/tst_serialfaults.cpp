// The main window when the receiver's line fails: the receiver simulator
// hangs up (or is killed) while the window is idle, while a frequency
// command waits for its acknowledgement, and in the middle of a scan; and a
// receiver that floods the line with bytes. After each failure the window
// must not crash or spin, must say "OFF LINE" in status panel 1, and must
// work again once the receiver is back under the same device name and
// COM_INIT has run through the options dialog's OK. A flood must not make
// the window unresponsive or its memory grow.

#include "options/frmoptions.h"
#include "link/serialport.h"
#include "tests/faults/processprobe.h"
#include "tests/support/mainwindowfixture.h"
#include "tests/support/portmapping.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <thread>

#include <sys/types.h>

using faults::processCpuSeconds;
using faults::residentKiB;

namespace {

const QString OnLine = QStringLiteral("ON LINE");
const QString OffLine = QStringLiteral("OFF LINE");
// CPU time allowed over one second of wall time after a failure: an idle
// window uses next to nothing, a spinning one the whole second.
constexpr double SpinLimitSeconds = 0.3;
// Resident memory a flood may add: the port keeps a bounded read buffer; a
// growing one takes hundreds of megabytes within a second or two.
constexpr qint64 FloodGrowthLimitKiB = 16 * 1024;

} // namespace

class SerialFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hangUpWhileIdle();
    void killedDuringFrequencyCommand();
    void hangUpDuringScan();
    void floodWhileIdle();
    void floodDuringScan();

private:
    void load(const QString &from = QStringLiteral("10000"), const QString &to = QStringLiteral("20000"),
              const QString &dwell = QStringLiteral("50"));
    // CPU seconds the process uses over one second of waiting in the event loop.
    double cpuOverOneSecond();
    // The receiver back under the same name, COM_INIT through the options
    // dialog's OK, and a typed frequency acknowledged.
    void receiverComesBack();
    void during(int delayMs, std::function<void()> fn)
    {
        QTimer::singleShot(delayMs, Qt::PreciseTimer, m_fx->form(), std::move(fn));
    }
    // Runs fn once, from the event loop, as soon as done() holds.
    void whenTrue(std::function<bool()> done, std::function<void()> fn)
    {
        auto *poll = new QTimer(m_fx->form());
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, m_fx->form(), [poll, done = std::move(done), fn = std::move(fn)] {
            if (!done())
                return;
            poll->stop();
            poll->deleteLater();
            fn();
        });
        poll->start();
    }
    QPushButton *button(const char *name) { return m_fx->control<QPushButton>(QLatin1String(name)); }

    MainWindowFixture *m_fx = nullptr;
    QString m_link;
};

void SerialFaultsTest::init()
{
    m_fx = new MainWindowFixture;
    m_link = m_fx->path(QStringLiteral("receiver"));
    QString error;
    QVERIFY2(m_fx->setUp(&error, {QStringLiteral("--link"), m_link}), qPrintable(error));
    // The stable name, as a USB adapter's udev link would be.
    testsupport::mapPort(1, m_link);
}

void SerialFaultsTest::cleanup()
{
    delete m_fx;
    m_fx = nullptr;
}

void SerialFaultsTest::load(const QString &from, const QString &to, const QString &dwell)
{
    // A long acknowledgement timeout: a wait for a dead device would show.
    m_fx->writeIni(QStringLiteral("TIMEOUT"), QStringLiteral("20000"));
    m_fx->writeIni(QStringLiteral("FRQ"), QStringLiteral("15000"));
    m_fx->writeIni(QStringLiteral("FRQ_FROM"), from);
    m_fx->writeIni(QStringLiteral("FRQ_TO"), to);
    m_fx->writeIni(QStringLiteral("SCAN_STEP"), QStringLiteral("1000"));
    m_fx->writeIni(QStringLiteral("SCAN_DWELL"), dwell);
    m_fx->load();
    QVERIFY(m_fx->form()->MSComm1().portOpen());
    QCOMPARE(m_fx->panel1(), OnLine);
}

double SerialFaultsTest::cpuOverOneSecond()
{
    const double start = processCpuSeconds();
    QTest::qWait(1000);
    return processCpuSeconds() - start;
}

void SerialFaultsTest::receiverComesBack()
{
    QVERIFY2(m_fx->sim().start({QStringLiteral("--link"), m_link}), qPrintable(m_fx->sim().errorText()));
    // The options dialog is modal: press its OK from inside its own loop.
    bool pressed = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *dialog = qobject_cast<frmOptions *>(QApplication::activeModalWidget())) {
            poll.stop();
            pressed = true;
            dialog->cmdOK()->click();
        }
    });
    poll.start();
    m_fx->form()->CMD_Einstellungen_Click();
    poll.stop();
    QVERIFY(pressed);
    QVERIFY(m_fx->form()->MSComm1().portOpen());

    m_fx->typeFrequency(QStringLiteral("7100"), true);
    QCOMPARE(m_fx->panel1(), OnLine);
    QVERIFY2(m_fx->sim().waitForLog(QStringLiteral("FRQ C2 14 07 10 00 00 7100.00 kHz")),
             qPrintable(m_fx->sim().errorText()));
}

void SerialFaultsTest::hangUpWhileIdle()
{
    load();
    QVERIFY2(m_fx->sim().control(QStringLiteral("hangup")), qPrintable(m_fx->sim().errorText()));
    QVERIFY(m_fx->sim().waitForFinished());

    // The port notices in the event loop and closes, the status says so at
    // once, and nothing spins after.
    QTRY_VERIFY(!m_fx->form()->MSComm1().portOpen());
    QCOMPARE(m_fx->panel1(), OffLine);
    const double cpu = cpuOverOneSecond();
    QVERIFY2(cpu < SpinLimitSeconds, qPrintable(QStringLiteral("%1 s CPU in 1 s").arg(cpu)));

    QElapsedTimer clock;
    clock.start();
    m_fx->typeFrequency(QStringLiteral("7000"), true);
    QVERIFY2(clock.elapsed() < 10000, "waited for an acknowledgement from a dead device");
    QCOMPARE(m_fx->panel1(), OffLine);
    qInfo("idle hang-up: %.3f s CPU in the second after, next command %lld ms", cpu, clock.elapsed());

    receiverComesBack();
}

void SerialFaultsTest::killedDuringFrequencyCommand()
{
    load();
    // The receiver takes its time to answer; it dies while the window waits
    // in the kernel, blocked, so the kill comes from another thread.
    QVERIFY(m_fx->sim().control(QStringLiteral("delay 5000")));
    const pid_t pid = pid_t(m_fx->sim().processId());
    std::thread killer([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGKILL);
    });
    QElapsedTimer clock;
    clock.start();
    m_fx->typeFrequency(QStringLiteral("7000"), true);
    const qint64 waited = clock.elapsed();
    killer.join();
    QVERIFY(m_fx->sim().waitForFinished());

    QVERIFY2(waited < 10000, qPrintable(QStringLiteral("the command took %1 ms").arg(waited)));
    QCOMPARE(m_fx->panel1(), OffLine);
    QVERIFY(!m_fx->form()->MSComm1().portOpen());
    const double cpu = cpuOverOneSecond();
    QVERIFY2(cpu < SpinLimitSeconds, qPrintable(QStringLiteral("%1 s CPU in 1 s").arg(cpu)));
    qInfo("killed during a command: it returned after %lld ms, %.3f s CPU in the second after",
          waited, cpu);

    receiverComesBack();
}

void SerialFaultsTest::hangUpDuringScan()
{
    load();
    double cpu = -1;
    QString panelDuringScan;
    bool scanningAfterLoss = false;
    int sentBeforeLoss = 0;
    // Steps of the scan, not moments: the line goes once the scan has sent
    // two commands of its own, and the second is measured once the window
    // has seen the loss.
    whenTrue([&] { return m_fx->sim().commands().size() >= 3; }, [&] {
        sentBeforeLoss = int(m_fx->sim().commands().size());
        QVERIFY(m_fx->sim().control(QStringLiteral("hangup")));
        whenTrue([&] { return m_fx->panel1() == OffLine; }, [&] {
            const double start = processCpuSeconds();
            during(1000, [&, start] {
                cpu = processCpuSeconds() - start;
                panelDuringScan = m_fx->panel1();
                scanningAfterLoss = m_fx->form()->isScanning();
                QTest::mouseClick(button("SCAN_STOP"), Qt::LeftButton);
            });
        });
    });
    QTest::mouseClick(button("SCAN_START"), Qt::LeftButton);   // returns when the scan ends
    QVERIFY(m_fx->sim().waitForFinished());

    QVERIFY2(sentBeforeLoss > 1, "the scan had not started before the hang-up");
    QVERIFY(scanningAfterLoss);
    QCOMPARE(panelDuringScan, OffLine);
    // A scan over a dead line steps at its dwell; a spinning one burns the
    // whole second.
    QVERIFY2(cpu >= 0 && cpu < SpinLimitSeconds, qPrintable(QStringLiteral("%1 s CPU in 1 s").arg(cpu)));
    QVERIFY(button("SCAN_START")->isVisible());
    QVERIFY(!m_fx->form()->MSComm1().portOpen());
    qInfo("hang-up during a scan: %.3f s CPU in a second of scanning after it", cpu);

    receiverComesBack();
}

void SerialFaultsTest::floodWhileIdle()
{
    load();
    // Settle first, so the measure is the flood's and not the first paint's.
    QTest::qWait(200);
    const qint64 before = residentKiB();
    QVERIFY(m_fx->sim().control(QStringLiteral("flood 55")));
    const double cpuStart = processCpuSeconds();
    QTest::qWait(2000);
    const double cpu = processCpuSeconds() - cpuStart;
    const qint64 after = residentKiB();
    QVERIFY(m_fx->sim().control(QStringLiteral("flood off")));
    const QStringList log = m_fx->sim().log();
    qInfo("idle flood: %s, resident %lld -> %lld KiB, %.2f s CPU in 2 s",
          qPrintable(log.filter(QStringLiteral("FLOOD STOPPED")).value(0)), before, after, cpu);
    QVERIFY2(after - before < FloodGrowthLimitKiB,
             qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(after - before)));

    // The window still answers, and the next command drops the babble.
    m_fx->typeFrequency(QStringLiteral("7100"), true);
    QVERIFY2(m_fx->sim().waitForLog(QStringLiteral("FRQ C2 14 07 10 00 00 7100.00 kHz")),
             qPrintable(m_fx->sim().errorText()));
}

void SerialFaultsTest::floodDuringScan()
{
    load(QStringLiteral("10000"), QStringLiteral("20000"), QStringLiteral("100"));
    QTest::qWait(200);
    const qint64 before = residentKiB();
    // A receiver that babbles acknowledgements: every command "succeeds", so
    // the scan steps on, reading the flood between the steps.
    QVERIFY(m_fx->sim().control(QStringLiteral("flood 02")));

    // The window's responsiveness: a 50 ms timer must tick between the
    // scan's steps (a frozen window would not tick at all until the scan
    // ends). The scan is stopped from that timer once it has seen the scan
    // step on four times, so the count of steps does not depend on how fast
    // the machine is. The longest gap between ticks is only reported.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int sentAtStart = -1;
    int lastSeen = -1;
    int stepsSeenByTicks = 0;
    qint64 atStop = -1;
    int sentDuringScan = 0;
    QTimer tick;
    tick.setInterval(50);
    connect(&tick, &QTimer::timeout, this, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
        const int sent = int(m_fx->sim().commands().size());
        if (sentAtStart < 0)
            sentAtStart = sent;
        if (sent != lastSeen) {
            if (lastSeen >= 0)
                ++stepsSeenByTicks;
            lastSeen = sent;
        }
        if (stepsSeenByTicks >= 4 && atStop < 0) {
            atStop = residentKiB();
            sentDuringScan = sent - sentAtStart;
            QTest::mouseClick(button("SCAN_STOP"), Qt::LeftButton);
        }
    });
    during(0, [&] {
        sinceTick.start();
        tick.start();
    });
    QTest::mouseClick(button("SCAN_START"), Qt::LeftButton);
    tick.stop();
    QVERIFY(m_fx->sim().control(QStringLiteral("flood off")));
    const qint64 after = residentKiB();
    qInfo("flood during scan: %s, %d steps, longest event gap %lld ms, resident %lld -> %lld -> %lld KiB",
          qPrintable(m_fx->sim().log().filter(QStringLiteral("FLOOD STOPPED")).value(0)),
          sentDuringScan, longestGap, before, atStop, after);

    QVERIFY(button("SCAN_START")->isVisible());
    QVERIFY2(stepsSeenByTicks >= 4 && sentDuringScan > 3,
             "the scan did not step on during the flood, or the window did not turn between its steps");
    QVERIFY2(atStop - before < FloodGrowthLimitKiB && after - before < FloodGrowthLimitKiB,
             qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(qMax(atStop, after) - before)));
}

QTEST_MAIN(SerialFaultsTest)
#include "tst_serialfaults.moc"
