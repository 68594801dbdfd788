// The scan's hold on a signal, asked of a probe: when it holds, when it goes
// on by itself, and what "Stop scan" and "Continue" do meanwhile; and the
// receiver's level as a probe.

#include "tuning/signalprobe.h"

#include <QTest>

#include <deque>

namespace {

// Answers from a script: the first answer at the end of the dwell, then
// one per question while held (the last one repeats).
class ScriptedProbe : public tuning::SignalProbe
{
public:
    // here is the verdict at the end of the dwell; still is the script of later verdicts.
    ScriptedProbe(bool here, std::deque<bool> still) : m_here(here), m_still(std::move(still)) {}
    bool signalHere() override { return m_here; }
    // Counts every question; an empty script answers false, and the last entry is never popped, so
    // it keeps repeating.
    bool signalStill() override
    {
        ++asked;
        const bool answer = m_still.empty() ? false : m_still.front();
        if (m_still.size() > 1)
            m_still.pop_front();
        return answer;
    }
    // A short interval keeps each held row to a fraction of a second.
    double askEverySeconds() const override { return 0.01; }
    int asked = 0;

private:
    bool m_here;
    std::deque<bool> m_still;
};

} // namespace

class TestSignalProbe : public QObject
{
    Q_OBJECT

private slots:
    void hold_data();
    void hold();
    void receiverLevel_data();
    void receiverLevel();
};

void TestSignalProbe::hold_data()
{
    QTest::addColumn<bool>("here");
    QTest::addColumn<QList<bool>>("still");
    QTest::addColumn<double>("resume");
    QTest::addColumn<int>("stopAfterWaits");       // "Stop scan" after so many waits (0: never)
    QTest::addColumn<int>("continueAfterWaits");   // "Continue" after so many waits (0: never)
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("heldAtAll");

    // With no signal at the end of the dwell, the scan goes on and neither callback runs.
    QTest::newRow("no_signal") << false << QList<bool>{} << 0.05 << 0 << 0 << true << false;
    QTest::newRow("signal_goes_then_resumes") << true << QList<bool>{true, true, false} << 0.05 << 0 << 0 << true << true;
    // A signal that comes back during the quiet spell still ends in the scan going on by itself.
    QTest::newRow("signal_back_restarts_quiet") << true << QList<bool>{false, true, false} << 0.05 << 0 << 0 << true << true;
    // "Stop scan" while held makes the hold report false, which ends the scan.
    QTest::newRow("stopped_while_held") << true << QList<bool>{true} << 0.05 << 3 << 0 << false << true;
    QTest::newRow("continue_while_held") << true << QList<bool>{true} << 0.05 << 0 << 3 << true << true;
    // With a resume time of zero the probe is never asked again (checked below); only "Continue"
    // releases the hold, here after five waits.
    QTest::newRow("resume_zero_only_continue") << true << QList<bool>{false} << 0.0 << 0 << 5 << true << true;
}

void TestSignalProbe::hold()
{
    QFETCH(bool, here);
    QFETCH(QList<bool>, still);
    QFETCH(double, resume);
    QFETCH(int, stopAfterWaits);
    QFETCH(int, continueAfterWaits);
    QFETCH(bool, result);
    QFETCH(bool, heldAtAll);

    ScriptedProbe probe(here, std::deque<bool>(still.begin(), still.end()));
    bool scanning = true;
    bool held = false;
    int waits = 0, holds = 0, moves = 0;
    // The four controls are the wait, "still scanning?", "still held?" and "set held"; the wait is
    // where the scripted "Stop scan" and "Continue" happen, counted in waits.
    const tuning::ScanHoldControls scan{
        [&](double seconds) {
            // qWait lets events run; qMax keeps a wait that truncates to 0 ms at 1 ms.
            QTest::qWait(qMax(1, int(seconds * 1000)));
            ++waits;
            if (waits == stopAfterWaits)
                scanning = false;
            if (waits == continueAfterWaits)
                held = false;
        },
        [&] { return scanning; }, [&] { return held; }, [&](bool h) { held = h; }};
    // The two callbacks are counted: one for taking hold of a signal, one for moving on.
    QCOMPARE(tuning::holdWhileSignal(probe, resume, scan, [&] { ++holds; }, [&] { ++moves; }), result);
    // Each callback runs exactly once when the scan held, and never when it did not.
    QCOMPARE(holds, heldAtAll ? 1 : 0);
    QCOMPARE(moves, heldAtAll ? 1 : 0);
    QVERIFY(!held);   // the pause button reads "Pause" again
    if (resume == 0)
        QCOMPARE(probe.asked, 0);
}

void TestSignalProbe::receiverLevel_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<std::optional<int>>("reading");
    QTest::addColumn<bool>("holds");
    QTest::newRow("failed_reading") << QStringLiteral("S9") << std::optional<int>() << false;
    QTest::newRow("below") << QStringLiteral("S9") << std::optional<int>(-6) << false;
    QTest::newRow("at_level") << QStringLiteral("S9") << std::optional<int>(0) << true;
    QTest::newRow("above") << QStringLiteral("S7") << std::optional<int>(20) << true;
}

void TestSignalProbe::receiverLevel()
{
    QFETCH(QString, chosen);
    QFETCH(std::optional<int>, reading);
    QFETCH(bool, holds);
    int reads = 0;
    // The reading lambda counts its reads and hands back the scripted level; 0.5 is the interval
    // the probe reports as askEverySeconds.
    tuning::ReceiverLevelProbe probe(tuning::SignalStopSettings::fromTexts(QStringLiteral("1"), chosen, QStringLiteral("3")),
                                     [&] { ++reads; return reading; }, 0.5);
    // Both questions read the level once each and give the same verdict: a failed reading never
    // holds, and with "S9" a reading of 0 holds while -6 does not.
    QCOMPARE(probe.signalHere(), holds);
    QCOMPARE(probe.signalStill(), holds);
    QCOMPARE(reads, 2);
    QCOMPARE(probe.askEverySeconds(), 0.5);
}

QTEST_GUILESS_MAIN(TestSignalProbe)
#include "tst_signalprobe.moc"
