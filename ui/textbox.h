#pragma once

#include <QCheckBox>
#include <QtGlobal>

class QLineEdit;

// Behaviour of the classic text and check boxes that Qt's own controls
// lack; each is a small rule that a window applies to its controls.
namespace textbox {

// A typing limit that holds for the operator only: the program may put a
// longer text into the field (from the settings file, a station, itself)
// and it stays whole; typing or pasting may not make the text longer than
// limit, nor longer than it already is. Shortening a long text is allowed.
void setTypingLimit(QLineEdit *field, int limit);

// Whether a field that gains the focus for this reason selects its text:
// yes when the operator comes to it from another control (Tab, a click, an
// access key, the program moving the focus) or the window is shown and
// gives it the focus first; no when the field gets back the focus it lost
// with its window (another window was activated, a popup opened), so the
// cursor stays where the operator left it. lostWithWindow: the field's
// last focus loss was one for which losesFocusWithWindow() is true.
bool selectsTextOnFocus(Qt::FocusReason reason, bool lostWithWindow);
bool losesFocusWithWindow(Qt::FocusReason reason);

// The check state an operator's click leads to: ticked becomes not ticked
// and anything else (not ticked, greyed) ticked. A greyed state can be
// restored by the program but never chosen by a click.
Qt::CheckState nextClickedState(Qt::CheckState state);

} // namespace textbox

// A check box that can show the greyed state the program restores, while
// a click toggles only between ticked and not ticked.
class TwoStateCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override;
};
