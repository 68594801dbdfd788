// Tuning by knob, spinner arrows and step presets, and the reset command,
// on the main window against the receiver simulator.

#include "link/serialport.h"
#include "tests/support/mainwindowfixture.h"
#include "ui/updown.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QRadioButton>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

namespace {
// turned() wraps knob positions over eight frames of FrameStep; the second modulo keeps negative
// results in range: turned(0, -2) = ((0 - 248) % 992 + 992) % 992 = 744, and turned(868, 2) = 1116
// % 992 = 124.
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
    void tunedByHand_data();
    void tunedByHand();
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
    void act(const QString &action);
    UpDown *tuning() { return m_fx->control<UpDown>("UpDown1"); }

    // Built in init() and deleted in cleanup(), so every test function and data row starts on a
    // fresh window and simulator.
    MainWindowFixture *m_fx = nullptr;
};

void KnobTest::init()
{
    m_fx = new MainWindowFixture;
    QString error;
    // setUp() fills error on failure, which QVERIFY2 shows as the reason.
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
}

void KnobTest::cleanup()
{
    delete m_fx;
    m_fx = nullptr;
}

// Waiting for the load's single frequency command sets the baseline: later checks count commands
// as 1 plus those the test caused.
void KnobTest::loadAt(const QString &frq)
{
    m_fx->writeIni("FRQ", frq);
    m_fx->load();
    QTRY_COMPARE(m_fx->sim().commands().size(), 1);
}

void KnobTest::clickKnob(Qt::MouseButton button)
{
    // Press and release at one point inside the knob picture make one click.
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

    // "10001.00" is 10001000 Hz, whose eight BCD digits go on the wire as "10 00 10 00".
    QTest::newRow("left steps up") << "10000" << int(Qt::LeftButton) << "10001.00" << "C2 14 10 00 10 00" << 2;
    QTest::newRow("right steps down") << "10000" << int(Qt::RightButton) << "9999.00" << "C2 14 09 99 90 00" << -2;
    // A refused click still turns the knob one frame but sends nothing and leaves the display
    // alone.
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
    // Read after loading, so only this click's turning is compared.
    const int knob = m_fx->form()->knobX();
    clickKnob(Qt::MouseButton(button));
    QCOMPARE(m_fx->field("FRQDISP")->text(), shown);
    QCOMPARE(m_fx->form()->knobX(), turned(knob, frames));
    if (wire.isEmpty()) {
        // Still only the load's command.
        QCOMPARE(m_fx->sim().commands().size(), 1);
    } else {
        // QTRY: the command reaches the simulator after the click returns; startsWith, because the
        // log line may go on past the bytes.
        QTRY_COMPARE(m_fx->sim().commands().size(), 2);
        QVERIFY(m_fx->sim().commands().last().startsWith("FRQ " + wire));
    }
}

// What the listener's hand does, one action a word:
//   dclick:L / dclick:R   two clicks on the knob within the double-click time,
//                         as the desktop delivers them (press, then double click)
//   wheel:<control>:<delta>  a wheel event of that many eighths of a degree
//   key:<key>[:shift]     a key in the frequency display
//   drag:<L|R>:<a>,<b>,.. press at angle a on the knob, move through the
//                         others (degrees clockwise from the right), release
//   lock                  the tuning controls locked, as during a scan
void KnobTest::act(const QString &action)
{
    // part.value() yields an empty string for a missing part, so "key:Up" has no shift and "lock"
    // no button.
    const QStringList part = action.split(u':');
    auto *knob = m_fx->control<QLabel>("Picture1");
    const QPoint centre = knob->contentsRect().center();
    // Anything but "R" means the left button; for wheel and key actions part 1 is not a button and
    // this value goes unused.
    const Qt::MouseButton button = part.value(1) == QLatin1String("R") ? Qt::RightButton : Qt::LeftButton;
    if (part[0] == QLatin1String("dclick")) {
        QWindow *window = m_fx->form()->windowHandle();
        // Sent to the window at the knob's centre in form coordinates, so the press and double
        // click reach the label through the window.
        QTest::mouseDClick(window, button, {}, knob->mapTo(m_fx->form(), centre));
    } else if (part[0] == QLatin1String("wheel")) {
        auto *control = m_fx->control<QWidget>(part[1]);
        const QPointF at = control->rect().center();
        // part[2] is the vertical angle delta: 120 is one notch, and the pixel delta stays zero.
        // The event is sent straight to the control named in part 1.
        QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, part[2].toInt()), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(control, &wheel);
    } else if (part[0] == QLatin1String("key")) {
        static const QHash<QString, Qt::Key> keys{{"Up", Qt::Key_Up}, {"Down", Qt::Key_Down},
                                                   {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown}};
        auto *display = m_fx->field("FRQDISP");
        // Focus first, so the key goes to the display.
        display->setFocus();
        // A name missing from keys gives Qt::Key 0.
        QTest::keyClick(display, keys.value(part[1]),
                        part.value(2) == QLatin1String("shift") ? Qt::ShiftModifier : Qt::NoModifier);
    } else if (part[0] == QLatin1String("drag")) {
        QList<QPoint> path;
        for (const QString &angle : part[2].split(u',')) {
            // Points lie 50 px from the centre; screen y grows downward, so positive angles run
            // clockwise, e.g. 90 degrees lands at centre + (0, 50).
            const double rad = angle.toDouble() * M_PI / 180.0;
            path << centre + QPoint(qRound(50 * std::cos(rad)), qRound(50 * std::sin(rad)));
        }
        QTest::mousePress(knob, button, {}, path.first());
        for (int i = 1; i < path.size(); ++i)
            QTest::mouseMove(knob, path[i]);
        QTest::mouseRelease(knob, button, {}, path.last());
    } else if (part[0] == QLatin1String("lock")) {
        m_fx->form()->SCAN_BLOKADA(1);
    }
}

void KnobTest::tunedByHand_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("shown");
    // Counts only commands after the load's.
    QTest::addColumn<int>("sent");     // frequency commands after the start's
    QTest::addColumn<int>("frames");   // knob frames turned, clockwise positive

    // A click turns the knob twice (the step, then the click); the others
    // turn it once per step taken.
    QTest::newRow("six quick left clicks")
        << "10000" << QStringList{"dclick:L", "dclick:L", "dclick:L"} << "10006.00" << 6 << 12;
    // Three double-click actions deliver six clicks: six steps of 1 kHz down, two frames each, so
    // -12.
    QTest::newRow("six quick right clicks")
        << "10000" << QStringList{"dclick:R", "dclick:R", "dclick:R"} << "9994.00" << 6 << -12;
    QTest::newRow("wheel over the knob") << "10000" << QStringList{"wheel:Picture1:120"} << "10001.00" << 1 << 1;
    QTest::newRow("wheel over the display")
        << "10000" << QStringList{"wheel:FRQDISP:-120", "wheel:FRQDISP:-120"} << "9998.00" << 2 << -2;
    QTest::newRow("two notches at once") << "10000" << QStringList{"wheel:Picture1:240"} << "10002.00" << 2 << 2;
    // Three pieces of 40 add up to one 120 notch: one step and one command.
    QTest::newRow("touchpad pieces")
        << "10000" << QStringList{"wheel:FRQDISP:40", "wheel:FRQDISP:40", "wheel:FRQDISP:40"} << "10001.00" << 1 << 1;
    QTest::newRow("Up") << "10000" << QStringList{"key:Up"} << "10001.00" << 1 << 1;
    QTest::newRow("Down") << "10000" << QStringList{"key:Down"} << "9999.00" << 1 << -1;
    // Ten steps go out as one command and turn the knob one frame.
    QTest::newRow("Page Up: ten steps at once") << "10000" << QStringList{"key:PageUp"} << "10010.00" << 1 << 1;
    QTest::newRow("Page Down") << "10000" << QStringList{"key:PageDown"} << "9990.00" << 1 << -1;
    QTest::newRow("Shift+Up stays the field's") << "10000" << QStringList{"key:Up:shift"} << "10000.00" << 0 << 0;
    QTest::newRow("drag clockwise") << "10000" << QStringList{"drag:L:0,30,60,90,120,150"} << "10004.00" << 4 << 5;
    QTest::newRow("drag back with the right button")
        << "10000" << QStringList{"drag:R:0,-30,-60,-90,-120,-150"} << "9996.00" << 4 << -5;
    // A wobble of a degree counts as a plain click: one step, two frames.
    QTest::newRow("wobbling click") << "10000" << QStringList{"drag:L:0,1,-1,0"} << "10001.00" << 1 << 2;
    // 29999.5 + 1 would pass 30000.00, the top that tuningArrowsStepAndStopAtTheEnd reaches; the
    // wheel refuses the step instead of stopping at the end.
    QTest::newRow("wheel refused at the top") << "29999.5" << QStringList{"wheel:Picture1:120"} << "29999.50" << 0 << 0;
    QTest::newRow("Page Down refused at the bottom") << "15" << QStringList{"key:PageDown"} << "15.00" << 0 << 0;
    // The lock comes first, so every later action is ignored.
    QTest::newRow("locked while scanning")
        << "10000" << QStringList{"lock", "wheel:Picture1:120", "wheel:FRQDISP:120", "dclick:L"} << "10000.00" << 0 << 0;
}

// Every way of the hand tunes through the tuning value: display, knob and
// bytes on the wire, one command per step (ten steps of Page Up: one).
void KnobTest::tunedByHand()
{
    QFETCH(QString, start);
    QFETCH(QStringList, actions);
    QFETCH(QString, shown);
    QFETCH(int, sent);
    QFETCH(int, frames);
    loadAt(start);
    const int knob = m_fx->form()->knobX();
    for (const QString &action : actions)
        act(action);
    QTRY_COMPARE(m_fx->sim().commands().size(), 1 + sent);
    QCOMPARE(m_fx->field("FRQDISP")->text(), shown);
    QCOMPARE(m_fx->form()->knobX(), turned(knob, frames));
    // The last command carries the frequency shown: eight BCD digits of hertz.
    const QString hz = QStringLiteral("%1").arg(qRound64(shown.toDouble() * 1000), 8, 10, QLatin1Char('0'));
    QString wire = QStringLiteral("FRQ C2 14");
    for (int i = 0; i < 8; i += 2)
        wire += u' ' + hz.mid(i, 2);
    QVERIFY2(m_fx->sim().commands().last().startsWith(wire), qPrintable(m_fx->sim().commands().last()));
}

void KnobTest::presetSetsStep()
{
    loadAt("10000");
    QVERIFY(m_fx->control<QRadioButton>("FRQSTEPDEFAULT_1")->isChecked());   // "1 KHz" at start
    // Each preset writes its step into FRQ_STEP and the tuning increment; the list ends back on
    // preset 1.
    const struct { const char *name; const char *step; } presets[] = {
        {"FRQSTEPDEFAULT_0", "900"}, {"FRQSTEPDEFAULT_2", "10"},
        {"FRQSTEPDEFAULT_3", "1"}, {"FRQSTEPDEFAULT_1", "100"}};
    for (const auto &preset : presets) {
        QTest::mouseClick(m_fx->control<QRadioButton>(preset.name), Qt::LeftButton);
        QCOMPARE(m_fx->field("FRQ_STEP")->text(), QString(preset.step));
        QCOMPARE(tuning()->increment(), QString(preset.step).toInt());
    }
    QTest::mouseClick(m_fx->control<QRadioButton>("FRQSTEPDEFAULT_0"), Qt::LeftButton);
    // With preset 0 the step is 900, and one click moves 10000.00 to 10009.00, so the field counts
    // in tens of hertz.
    clickKnob(Qt::LeftButton);
    QCOMPARE(m_fx->field("FRQDISP")->text(), QString("10009.00"));
    // A typed step leaves the last preset marked.
    m_fx->field("FRQ_STEP")->setText("250");
    // Still checked after a typed step.
    QVERIFY(m_fx->control<QRadioButton>("FRQSTEPDEFAULT_0")->isChecked());
}

void KnobTest::stepField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("increment");

    QTest::newRow("2.50 kHz") << "250" << 250;
    // Halves round to even: 2.5 to 2, 3.5 to 4.
    QTest::newRow("half to even down") << "2.5" << 2;
    QTest::newRow("half to even up") << "3.5" << 4;
    QTest::newRow("largest") << "99999" << 99999;
    // Each refused entry keeps 100, the increment left by preset 1 at start.
    QTest::newRow("zero keeps") << "0" << 100;
    QTest::newRow("empty keeps") << "" << 100;
    QTest::newRow("negative keeps") << "-5" << 100;
    QTest::newRow("letters keep") << "abc" << 100;
    // 9e20 lies beyond a 32-bit int.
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
    // One step of the step spinner takes 100 to 101, written to both the field and the increment.
    m_fx->control<UpDown>("UpDown3")->stepUp();
    QCOMPARE(m_fx->field("FRQ_STEP")->text(), QString("101"));
    QCOMPARE(tuning()->increment(), 101);
}

void KnobTest::tuningArrowsStepAndStopAtTheEnd()
{
    loadAt("29998");
    // 29998 + 100 (1 kHz) = 29999.00, i.e. 29999000 Hz on the wire.
    tuning()->stepUp();
    QCOMPARE(m_fx->field("FRQDISP")->text(), QString("29999.00"));
    QTRY_VERIFY(m_fx->sim().commands().last().startsWith("FRQ C2 14 29 99 90 00"));
    m_fx->field("FRQ_STEP")->setText("900");
    // A 900 step (9 kHz) from 29999 would give 30008; the display stops at 30000.00 and that value
    // is sent.
    tuning()->stepUp();   // stops at the top of the range
    QCOMPARE(m_fx->field("FRQDISP")->text(), QString("30000.00"));
    QTRY_VERIFY(m_fx->sim().commands().last().startsWith("FRQ C2 14 30 00 00 00"));
}

void KnobTest::resetSendsTwoBytes()
{
    loadAt("10000");
    // Read before the reset, to check the status text does not change.
    const QString status = m_fx->panel1();
    QTest::mouseClick(m_fx->control<QPushButton>("MANUAL_BUTTON"), Qt::LeftButton);
    QVERIFY(m_fx->sim().waitForLog("RESET C2 00"));
    // The RESET line counts as a command, so 2 means the load's frequency plus the reset.
    QCOMPARE(m_fx->sim().commands().size(), 2);
    QCOMPARE(m_fx->panel1(), status);
}

void KnobTest::resetOnClosedPortDoesNothing()
{
    loadAt("10000");
    // Closing the port before the click; no dialog must be shown, the window must stay open, and
    // only the load's command must reach the simulator.
    m_fx->form()->MSComm1().setPortOpen(false);
    QTest::mouseClick(m_fx->control<QPushButton>("MANUAL_BUTTON"), Qt::LeftButton);
    QVERIFY(m_fx->dialogs().shown.isEmpty());
    QVERIFY(m_fx->form()->isVisible());
    QCOMPARE(m_fx->sim().commands().size(), 1);
}

QTEST_MAIN(KnobTest)
#include "tst_knob.moc"
