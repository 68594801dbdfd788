#pragma once

#include <QPoint>
#include <QPointF>
#include <QtGlobal>

// How the listener's hand becomes tuning steps: wheel notches, keys in the
// display and a drag around the knob. Each rule answers with a signed count
// of steps (positive: up); the window takes them through the tuning value.
namespace tuning {

// One notch of an ordinary mouse wheel, in Qt's eighths of a degree.
constexpr int WheelNotch = 120;
// The knob's artwork turns 45 degrees from frame to frame.
constexpr double DegreesPerKnobFrame = 45.0;
// Page Up and Page Down take this many steps at once.
constexpr int PageSteps = 10;

// The wheel's turn as one signed number, positive when the wheel's top
// moves away from the hand (or a sideways wheel moves right), whatever the
// desktop's "natural scrolling" makes of the delta.
int wheelDelta(QPoint angleDelta, bool inverted);

// Wheel deltas to whole notches. A touchpad sends a notch in many small
// pieces: they are kept until they make a whole one. A turn the other way
// drops what was kept of the last direction.
class WheelSteps
{
public:
    // Adds a delta (wheelDelta); returns the whole notches it completes.
    int add(int delta);
    int kept() const { return m_kept; }

private:
    int m_kept = 0;
};

// The steps a key takes in the frequency display: Up and Down one, Page Up
// and Page Down ten; 0 for any other key (a Qt::Key).
int keySteps(int key);

// A drag around the knob: the angle the pointer sweeps about the knob's
// centre, one step per knob frame (45 degrees), clockwise up. Points close
// to the centre say nothing about the direction and are passed over, and
// the drag begins only once the pointer has left the press point by
// startDistance, so a click that wobbles takes no steps.
class KnobDrag
{
public:
    KnobDrag(QPointF centre, double radius, QPointF pressedAt, int startDistance);
    // The pointer moved to point; returns the whole frames swept since the
    // last frame taken (positive clockwise).
    int moveTo(QPointF point);
    bool started() const { return m_started; }

private:
    QPointF m_centre;
    double m_deadRadius;
    QPointF m_pressedAt;
    int m_startDistance;
    bool m_started = false;
    bool m_haveLast = false;
    double m_lastAngle = 0;   // degrees
    double m_swept = 0;       // degrees not yet taken as frames
};

} // namespace tuning
