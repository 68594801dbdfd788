// The rules that turn wheel, keys and drags into tuning steps.

#include "tuning/tuninggestures.h"

#include <QList>
#include <QTest>

#include <cmath>

namespace {

// The knob's centre and radius; the drag points lie on a circle of radius 50, inside it.
const QPointF Centre(60, 60);
constexpr double Radius = 60;

// The point at angle degrees on a circle of the given radius about the
// knob's centre; the angle grows clockwise on the screen.
QPointF onCircle(double degrees, double radius = 50)
{
    const double rad = degrees * M_PI / 180.0;
    // Screen y grows downward, so a growing angle goes clockwise on the screen.
    return Centre + QPointF(radius * std::cos(rad), radius * std::sin(rad));
}

} // namespace

class TuningGesturesTest : public QObject
{
    Q_OBJECT

private slots:
    void wheelDelta_data();
    void wheelDelta();
    void wheelNotches_data();
    void wheelNotches();
    void keySteps_data();
    void keySteps();
    void knobDrag_data();
    void knobDrag();
};

void TuningGesturesTest::wheelDelta_data()
{
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<int>("delta");

    QTest::newRow("away from the hand") << QPoint(0, 120) << false << 120;
    QTest::newRow("towards the hand") << QPoint(0, -120) << false << -120;
    // Natural scrolling flips the sign of the same wheel movement.
    QTest::newRow("natural scrolling") << QPoint(0, -120) << true << 120;
    // With no vertical part, the horizontal part is used with its sign flipped: -120 becomes +120.
    QTest::newRow("sideways right") << QPoint(-120, 0) << false << 120;
    // The vertical part wins when it is larger, so the -10 sideways part is ignored.
    QTest::newRow("mostly vertical") << QPoint(-10, 60) << false << 60;
}

void TuningGesturesTest::wheelDelta()
{
    QFETCH(QPoint, angle);
    QFETCH(bool, inverted);
    QFETCH(int, delta);
    QCOMPARE(tuning::wheelDelta(angle, inverted), delta);
}

void TuningGesturesTest::wheelNotches_data()
{
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<QList<int>>("notches");   // per delta

    QTest::newRow("one notch") << QList<int>{120} << QList<int>{1};
    QTest::newRow("notch by notch") << QList<int>{120, 120, -120} << QList<int>{1, 1, -1};
    QTest::newRow("several in one event") << QList<int>{360, -240} << QList<int>{3, -2};
    // A notch is 120: pieces of 40 add up to one notch on the third, and the fourth leaves a rest
    // of 40.
    QTest::newRow("touchpad pieces") << QList<int>{40, 40, 40, 40} << QList<int>{0, 0, 1, 0};
    // The rest carries over: 90, 180 (one notch, rest 60), 150 (one notch, rest 30), 120 (one
    // notch).
    QTest::newRow("pieces across notches") << QList<int>{90, 90, 90, 90} << QList<int>{0, 1, 1, 1};
    // Turning back drops what was gathered: after 100, -100 starts over from zero, and -130 then
    // gives one notch back.
    QTest::newRow("turned back drops the rest") << QList<int>{100, -100, -30} << QList<int>{0, 0, -1};
    // Each reversal drops the rest, so jitter never reaches a notch.
    QTest::newRow("small jitter takes nothing") << QList<int>{5, -5, 5, -5} << QList<int>{0, 0, 0, 0};
}

void TuningGesturesTest::wheelNotches()
{
    QFETCH(QList<int>, deltas);
    QFETCH(QList<int>, notches);
    tuning::WheelSteps wheel;
    QList<int> taken;
    for (int delta : deltas)
        taken << wheel.add(delta);
    QCOMPARE(taken, notches);
}

void TuningGesturesTest::keySteps_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("steps");

    QTest::newRow("Up") << int(Qt::Key_Up) << 1;
    QTest::newRow("Down") << int(Qt::Key_Down) << -1;
    // Page keys step ten times as far as the arrow keys; other keys give no step.
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 10;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << -10;
    QTest::newRow("Left") << int(Qt::Key_Left) << 0;
    QTest::newRow("digit") << int(Qt::Key_5) << 0;
}

void TuningGesturesTest::keySteps()
{
    QFETCH(int, key);
    QFETCH(int, steps);
    QCOMPARE(tuning::keySteps(key), steps);
}

// A drag is a list of angles (degrees, clockwise from the right) on a
// circle about the centre, after a press at the first of them; a NaN
// angle stands for the centre itself.
void TuningGesturesTest::knobDrag_data()
{
    QTest::addColumn<QList<double>>("path");
    QTest::addColumn<int>("frames");

    // A whole turn gives 8 frames, one per 45 degrees: 44 degrees is short of one, 46 degrees
    // reaches one.
    QTest::newRow("short of a frame") << QList<double>{0, 20, 44} << 0;
    QTest::newRow("one frame clockwise") << QList<double>{0, 20, 46} << 1;
    QTest::newRow("one frame counter-clockwise") << QList<double>{0, -20, -46} << -1;
    QTest::newRow("whole turn clockwise") << QList<double>{0, 60, 120, 180, 240, 300, 360} << 8;
    QTest::newRow("whole turn back") << QList<double>{90, 30, -30, -90, -150, -210, -270} << -8;
    // Passing 180 degrees, where the angle jumps from one side to the other, still counts only the
    // 65 degrees actually turned.
    QTest::newRow("across the left") << QList<double>{150, 175, 185, 215} << 1;
    // Turning back takes the frames back, so the net count is zero.
    QTest::newRow("there and back") << QList<double>{0, 50, 100, 50, 0} << 0;
    // The move near the centre adds nothing, and the drag from 30 to 50 degrees still reaches 50
    // degrees in all, which is one frame.
    QTest::newRow("through the centre says nothing") << QList<double>{0, 30, qQNaN(), 50} << 1;
}

void TuningGesturesTest::knobDrag()
{
    QFETCH(QList<double>, path);
    QFETCH(int, frames);
    // The centre case uses a point just off the centre, so the drag gets a point whose angle it
    // cannot rely on.
    auto at = [](double degrees) { return std::isnan(degrees) ? Centre + QPointF(2, 1) : onCircle(degrees); };
    // The press is at the path's first point; the moves start from the second.
    tuning::KnobDrag drag(Centre, Radius, at(path.first()), 4);
    int taken = 0;
    for (int i = 1; i < path.size(); ++i)
        taken += drag.moveTo(at(path.at(i)));
    QCOMPARE(taken, frames);
}

QTEST_APPLESS_MAIN(TuningGesturesTest)
#include "tst_tuninggestures.moc"
