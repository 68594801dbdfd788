/*
 * Turns the hand's use of the knob widget and the frequency line edit into the window's click and
 * step callbacks. The constructor installs the object as an event filter on both widgets, and
 * eventFilter sees their events before they do. Wheel events from either control share one
 * WheelSteps, so part-notches from both add up. A left or right press on the knob starts a
 * KnobDrag that mouse moves feed until the release drops it. Keys reach keySteps only from the
 * display.
 */
#include "tuning/tuninginput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

TuningInput::TuningInput(QWidget *knob, QLineEdit *display, KnobClick click, Steps steps, QObject *parent)
    : QObject(parent),
      m_knob(knob),
      m_display(display),
      m_click(std::move(click)),
      m_steps(std::move(steps))
{
    m_knob->installEventFilter(this);
    m_display->installEventFilter(this);
}

bool TuningInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_knob && watched != m_display)
        return false;
    auto *control = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::Wheel) {
        if (!control->isEnabled())
            return true;
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Example: two touchpad deltas of 60 give 0 notches and then 1, because WheelSteps keeps
        // the first 60 until a whole 120 is reached.
        const int notches = m_wheel.add(tuning::wheelDelta(wheel->angleDelta(), wheel->inverted()));
        // One notch, one step: each notch is its own step, as clicks are.
        for (int i = 0; i < qAbs(notches); ++i)
            m_steps(notches > 0 ? 1 : -1);
        return true;
    }
    if (watched == m_knob)
        return knobEvent(event);
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Plain keys only (the keypad's arrows too): Shift+Up and the like
        // keep what the field makes of them.
        const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
        // Shift+Up leaves Shift in held, so steps is 0 and the line edit keeps the key; the
        // keypad's Up carries only KeypadModifier, which is masked off.
        const int steps = held == Qt::NoModifier ? tuning::keySteps(key->key()) : 0;
        if (steps == 0)
            return false;
        m_steps(steps);
        return true;
    }
    return false;
}

bool TuningInput::knobEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!m_knob->isEnabled())
            return true;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
            const QRectF area = m_knob->contentsRect();
            // The dead radius is a fifth of half the smaller side: a 100 by 80 contents rect gives
            // radius 40 and dead radius 8. An earlier drag is replaced.
            m_drag.emplace(area.center(), qMin(area.width(), area.height()) / 2.0, mouse->position(),
                           QApplication::startDragDistance());
        }
        // The click may let queued events run; the drag is in place first.
        m_click(mouse->button());
        return true;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Moves with no drag, on a disabled knob or with neither button held are consumed but take
        // no steps.
        if (!m_drag || !m_knob->isEnabled() || !(mouse->buttons() & (Qt::LeftButton | Qt::RightButton)))
            return true;
        const int frames = m_drag->moveTo(mouse->position());
        for (int i = 0; i < qAbs(frames); ++i)
            m_steps(frames > 0 ? 1 : -1);
        return true;
    }
    case QEvent::MouseButtonRelease:
        // After the release, moves take nothing until the next press starts a new drag.
        m_drag.reset();
        return true;
    default:
        return false;
    }
}
