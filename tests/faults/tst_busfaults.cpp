// The scan when the preselector server misbehaves in the middle of it: it
// crashes inside a call, stops answering, answers an error, or answers
// something that is no answer. Runs on a private session bus with the
// preselector simulator as a process. The scan must go on to its end,
// every step's frequency must reach the receiver, no step may wait longer
// than the bounded calls allow (2 s each), and the preselector label must
// say what happened.

#include "tests/support/bussim.h"
#include "tests/support/mainwindowfixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using testsupport::BusSim;

namespace {

const QString Setting = QStringLiteral("PRESELECTOR :       SETTING");
const QString ChannelSetting = QStringLiteral("PRESELECTOR A :       SETTING");
const QString NotPresent = QStringLiteral("PRESELECTOR :       NOT  PRESENT ");
constexpr int Steps = 5;
constexpr int DwellMs = 200;
// One update makes at most two creations and two calls, each bounded by
// 2 s; a step that waited on the bus's own 25 s timeout takes longer than
// that. The limit lies halfway between, so a busy machine is no fault.
constexpr qint64 StepLimitMs = DwellMs + 4 * 2000 + 8000;

} // namespace

class BusFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void preselectorFailsMidScan_data();
    void preselectorFailsMidScan();

private:
    MainWindowFixture *m_fx = nullptr;
};

void BusFaultsTest::init()
{
    m_fx = new MainWindowFixture;
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
}

void BusFaultsTest::cleanup()
{
    delete m_fx;
    m_fx = nullptr;
}

void BusFaultsTest::preselectorFailsMidScan_data()
{
    QTest::addColumn<QStringList>("controls");   // sent to the simulator during the scan
    QTest::addColumn<QString>("label");          // the label after the scan

    QTest::newRow("crash in PUT_FRQ") << QStringList{"crash PUT_FRQ"} << NotPresent;
    QTest::newRow("PUT_FRQ hangs") << QStringList{"hang PUT_FRQ"} << NotPresent;
    QTest::newRow("SET_PRE_CHANNEL hangs") << QStringList{"hang SET_PRE_CHANNEL"} << Setting;
    QTest::newRow("error answer") << QStringList{"error PUT_FRQ"} << NotPresent;
    // The channel call still answers OK; the frequency's answer is ignored.
    QTest::newRow("garbage text") << QStringList{"frq garbage"} << ChannelSetting;
    QTest::newRow("answer of another type")
        << QStringList{"type PUT_FRQ b", "answer PUT_FRQ true"} << NotPresent;
}

void BusFaultsTest::preselectorFailsMidScan()
{
    QFETCH(QStringList, controls);
    QFETCH(QString, label);

    BusSim preselector(BusSim::Preselector);
    QVERIFY2(preselector.start(), qPrintable(preselector.errorText()));
    m_fx->writeIni(QStringLiteral("PRESELECTOR"), QStringLiteral("1"));
    m_fx->writeIni(QStringLiteral("PRESELECTORnr"), QStringLiteral("0"));
    m_fx->writeIni(QStringLiteral("FRQ_FROM"), QStringLiteral("10000"));
    m_fx->writeIni(QStringLiteral("FRQ_TO"), QString::number(10000 + Steps - 1));
    m_fx->writeIni(QStringLiteral("SCAN_STEP"), QStringLiteral("1000"));
    m_fx->writeIni(QStringLiteral("SCAN_DWELL"), QString::number(DwellMs));
    m_fx->load();
    QVERIFY(m_fx->control<QCheckBox>(QStringLiteral("CHK_PRESELECTOR"))->isChecked());
    QTRY_COMPARE(m_fx->control<QLabel>(QStringLiteral("LBL_PRESELECTOR_STATUS"))->text(), Setting);
    const int sentAtStart = int(m_fx->sim().commands().size());

    // Each step shows its frequency first: the time between two displays
    // is one step, dwell and preselector update included.
    QElapsedTimer sinceStep;
    qint64 longestStep = 0;
    QLineEdit *display = m_fx->field(QStringLiteral("FRQDISP"));
    const auto stepTimer = connect(display, &QLineEdit::textChanged, this, [&] {
        if (sinceStep.isValid())
            longestStep = qMax(longestStep, sinceStep.elapsed());
        sinceStep.start();
    });
    bool controlled = false;
    QTimer::singleShot(DwellMs + DwellMs / 2, m_fx->form(), [&] {
        for (const QString &line : controls)
            QVERIFY2(preselector.control(line), qPrintable(preselector.errorText()));
        controlled = true;
    });

    QElapsedTimer scan;
    scan.start();
    QTest::mouseClick(m_fx->control<QPushButton>(QStringLiteral("SCAN_START")), Qt::LeftButton);
    disconnect(stepTimer);

    QVERIFY(controlled);
    QVERIFY(m_fx->control<QPushButton>(QStringLiteral("SCAN_START"))->isVisible());
    QTRY_COMPARE(int(m_fx->sim().commands().size()) - sentAtStart, Steps);
    QCOMPARE(m_fx->sim().commands().last(), QStringLiteral("FRQ C2 14 10 00 40 00 10004.00 kHz"));
    QVERIFY2(longestStep < StepLimitMs,
             qPrintable(QStringLiteral("a step took %1 ms").arg(longestStep)));
    QCOMPARE(m_fx->control<QLabel>(QStringLiteral("LBL_PRESELECTOR_STATUS"))->text(), label);
    qInfo("%lld ms for %d steps, longest step %lld ms", scan.elapsed(), Steps, longestStep);
}

QTEST_MAIN(BusFaultsTest)
#include "tst_busfaults.moc"
