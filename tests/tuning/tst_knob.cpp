// Tuning by knob, spinner arrows and step presets, and the reset command,
// on the main window against the receiver simulator.

#include "link/serialport.h"
#include "tests/support/mainwindowfixture.h"
#include "ui/updown.h"

#include <QLabel>
#include <QRadioButton>
#include <QPushButton>
#include <QTest>

namespace {
constexpr int FrameStep = 124;
constexpr int Cycle = FrameStep * 8;
int turned(int from, int frames) { return ((from + frames * FrameStep) % Cycle + Cycle) % Cycle; }
}

class KnobTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void knobClicks_data();
    void knobClicks();
    void presetSetsStep();
    void stepField_data();
    void stepField();
    void stepSpinnerWritesField();
    void tuningArrowsStepAndStopAtTheEnd();
    void resetSendsTwoBytes();
    void resetOnClosedPortDoesNothing();

private:
    void loadAt(const QString &frq);
    void clickKnob(Qt::MouseButton button);
    UpDown *tuning() { return m_fx->control<UpDown>("UpDown1"); }

    MainWindowFixture *m_fx = nullptr;
};

void KnobTest::init()
{
    m_fx = new MainWindowFixture;
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
}

void KnobTest::cleanup()
{
    delete m_fx;
    m_fx = nullptr;
}

void KnobTest::loadAt(const QString &frq)
{
    m_fx->writeIni("FRQ", frq);
    m_fx->load();
    QTRY_COMPARE(m_fx->sim().commands().size(), 1);
}

void KnobTest::clickKnob(Qt::MouseButton button)
{
    QTest::mousePress(m_fx->control<QLabel>("Picture1"), button, {}, QPoint(60, 60));
    QTest::mouseRelease(m_fx->control<QLabel>("Picture1"), button, {}, QPoint(60, 60));
}

void KnobTest::knobClicks_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("wire");   // empty: nothing sent
    QTest::addColumn<int>("frames");

    QTest::newRow("left steps up") << "10000" << int(Qt::LeftButton) << "10001.00" << "C2 14 10 00 10 00" << 2;
    QTest::newRow("right steps down") << "10000" << int(Qt::RightButton) << "9999.00" << "C2 14 09 99 90 00" << -2;
    QTest::newRow("refused above the top") << "29999.5" << int(Qt::LeftButton) << "29999.50" << "" << 1;
    QTest::newRow("refused below the bottom") << "10.5" << int(Qt::RightButton) << "10.50" << "" << -1;
    QTest::newRow("middle does nothing") << "10000" << int(Qt::MiddleButton) << "10000.00" << "" << 0;
}

void KnobTest::knobClicks()
{
    QFETCH(QString, start);
    QFETCH(int, button);
    QFETCH(QString, shown);
    QFETCH(QString, wire);
    QFETCH(int, frames);
    loadAt(start);
    const int knob = m_fx->form()->knobX();
    clickKnob(Qt::MouseButton(button));
    QCOMPARE(m_fx->field("FRQDISP")->text(), shown);
    QCOMPARE(m_fx->form()->knobX(), turned(knob, frames));
    if (wire.isEmpty()) {
        QCOMPARE(m_fx->sim().commands().size(), 1);
    } else {
        QTRY_COMPARE(m_fx->sim().commands().size(), 2);
        QVERIFY(m_fx->sim().commands().last().startsWith("FRQ " + wire));
    }
}

void KnobTest::presetSetsStep()
{
    loadAt("10000");
    QVERIFY(m_fx->control<QRadioButton>("FRQSTEPDEFAULT_1")->isChecked());   // "1 KHz" at start
    const struct { const char *name; const char *step; } presets[] = {
        {"FRQSTEPDEFAULT_0", "900"}, {"FRQSTEPDEFAULT_2", "10"},
        {"FRQSTEPDEFAULT_3", "1"}, {"FRQSTEPDEFAULT_1", "100"}};
    for (const auto &preset : presets) {
        QTest::mouseClick(m_fx->control<QRadioButton>(preset.name), Qt::LeftButton);
        QCOMPARE(m_fx->field("FRQ_STEP")->text(), QString(preset.step));
        QCOMPARE(tuning()->increment(), QString(preset.step).toInt());
    }
    QTest::mouseClick(m_fx->control<QRadioButton>("FRQSTEPDEFAULT_0"), Qt::LeftButton);
    clickKnob(Qt::LeftButton);
    QCOMPARE(m_fx->field("FRQDISP")->text(), QString("10009.00"));
    // A typed step leaves the last preset marked.
    m_fx->field("FRQ_STEP")->setText("250");
    QVERIFY(m_fx->control<QRadioButton>("FRQSTEPDEFAULT_0")->isChecked());
}

void KnobTest::stepField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("increment");

    QTest::newRow("2.50 kHz") << "250" << 250;
    QTest::newRow("half to even down") << "2.5" << 2;
    QTest::newRow("half to even up") << "3.5" << 4;
    QTest::newRow("largest") << "99999" << 99999;
    QTest::newRow("zero keeps") << "0" << 100;
    QTest::newRow("empty keeps") << "" << 100;
    QTest::newRow("negative keeps") << "-5" << 100;
    QTest::newRow("letters keep") << "abc" << 100;
    QTest::newRow("beyond 32 bits keeps") << "9e20" << 100;
}

void KnobTest::stepField()
{
    QFETCH(QString, typed);
    QFETCH(int, increment);
    loadAt("10000");
    m_fx->field("FRQ_STEP")->setText(typed);
    QCOMPARE(tuning()->increment(), increment);
}

void KnobTest::stepSpinnerWritesField()
{
    loadAt("10000");
    m_fx->control<UpDown>("UpDown3")->stepUp();
    QCOMPARE(m_fx->field("FRQ_STEP")->text(), QString("101"));
    QCOMPARE(tuning()->increment(), 101);
}

void KnobTest::tuningArrowsStepAndStopAtTheEnd()
{
    loadAt("29998");
    tuning()->stepUp();
    QCOMPARE(m_fx->field("FRQDISP")->text(), QString("29999.00"));
    QTRY_VERIFY(m_fx->sim().commands().last().startsWith("FRQ C2 14 29 99 90 00"));
    m_fx->field("FRQ_STEP")->setText("900");
    tuning()->stepUp();   // stops at the top of the range
    QCOMPARE(m_fx->field("FRQDISP")->text(), QString("30000.00"));
    QTRY_VERIFY(m_fx->sim().commands().last().startsWith("FRQ C2 14 30 00 00 00"));
}

void KnobTest::resetSendsTwoBytes()
{
    loadAt("10000");
    const QString status = m_fx->panel1();
    QTest::mouseClick(m_fx->control<QPushButton>("MANUAL_BUTTON"), Qt::LeftButton);
    QVERIFY(m_fx->sim().waitForLog("RESET C2 00"));
    QCOMPARE(m_fx->sim().commands().size(), 2);
    QCOMPARE(m_fx->panel1(), status);
}

void KnobTest::resetOnClosedPortDoesNothing()
{
    loadAt("10000");
    m_fx->form()->MSComm1().setPortOpen(false);
    QTest::mouseClick(m_fx->control<QPushButton>("MANUAL_BUTTON"), Qt::LeftButton);
    QVERIFY(m_fx->dialogs().shown.isEmpty());
    QVERIFY(m_fx->form()->isVisible());
    QCOMPARE(m_fx->sim().commands().size(), 1);
}

QTEST_MAIN(KnobTest)
#include "tst_knob.moc"
