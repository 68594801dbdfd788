#include "tuning/tuninggestures.h"

#include <QLineF>
#include <Qt>

#include <cmath>

namespace tuning {

int wheelDelta(QPoint angleDelta, bool inverted)
{
    // A sideways wheel to the right reports a negative x: it turns up, as
    // a slider does.
    const int delta = qAbs(angleDelta.x()) > qAbs(angleDelta.y()) ? -angleDelta.x() : angleDelta.y();
    return inverted ? -delta : delta;
}

int WheelSteps::add(int delta)
{
    if ((delta > 0 && m_kept < 0) || (delta < 0 && m_kept > 0))
        m_kept = 0;
    m_kept += delta;
    const int notches = m_kept / WheelNotch;   // truncates towards zero
    m_kept -= notches * WheelNotch;
    return notches;
}

int keySteps(int key)
{
    switch (key) {
    case Qt::Key_Up: return 1;
    case Qt::Key_Down: return -1;
    case Qt::Key_PageUp: return PageSteps;
    case Qt::Key_PageDown: return -PageSteps;
    default: return 0;
    }
}

KnobDrag::KnobDrag(QPointF centre, double radius, QPointF pressedAt, int startDistance)
    : m_centre(centre),
      m_deadRadius(radius / 5.0),
      m_pressedAt(pressedAt),
      m_startDistance(startDistance)
{
    // Pressed off the centre: the turn is counted from the press point.
    moveTo(pressedAt);
}

int KnobDrag::moveTo(QPointF point)
{
    const QPointF offset = point - m_centre;
    if (std::hypot(offset.x(), offset.y()) < m_deadRadius)
        return 0;
    // Screen y grows downwards, so the angle grows clockwise.
    const double angle = std::atan2(offset.y(), offset.x()) * 180.0 / M_PI;
    if (!m_haveLast) {
        // The first point off the centre sets where the turn starts.
        m_haveLast = true;
        m_lastAngle = angle;
        return 0;
    }
    if (!m_started) {
        // Until the pointer has really left the press point, a wobble
        // neither turns nor moves where the turn starts.
        if (QLineF(m_pressedAt, point).length() < m_startDistance)
            return 0;
        m_started = true;
    }
    double turn = angle - m_lastAngle;
    if (turn > 180.0)
        turn -= 360.0;
    else if (turn <= -180.0)
        turn += 360.0;
    m_lastAngle = angle;
    m_swept += turn;
    // Whole frames towards zero; a sweep a rounding error short of a
    // frame counts as the frame.
    constexpr double Slack = 1e-9;
    const int frames = int(m_swept / DegreesPerKnobFrame + (m_swept > 0 ? Slack : -Slack));
    m_swept -= frames * DegreesPerKnobFrame;
    return frames;
}

} // namespace tuning
