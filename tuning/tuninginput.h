#pragma once

#include "tuning/tuninggestures.h"

#include <QObject>
#include <Qt>

#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

// The listener's hand on the knob and the frequency display, turned into
// the window's two tuning calls:
// - a press on the knob, and the second press of a double click too (Qt
//   reports it as a double click, not as a press), is a knob click;
// - the wheel over the knob or the display takes one step per notch;
// - Up, Down, Page Up and Page Down in the display take 1 or 10 steps;
// - a drag around the knob with a button held takes one step per frame
//   swept.
// Disabled controls (a scan runs) take nothing.
class TuningInput : public QObject
{
    Q_OBJECT
public:
    using KnobClick = std::function<void(Qt::MouseButton)>;
    using Steps = std::function<void(int steps)>;

    TuningInput(QWidget *knob, QLineEdit *display, KnobClick click, Steps steps, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool knobEvent(QEvent *event);

    QWidget *m_knob;
    QLineEdit *m_display;
    KnobClick m_click;
    Steps m_steps;
    tuning::WheelSteps m_wheel;
    std::optional<tuning::KnobDrag> m_drag;
};
