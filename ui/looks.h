#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QPushButton>
#include <QString>

class QApplication;
class QLabel;
class QWidget;

// How the program's windows look, beyond the places and texts of their
// controls: type, check marks, readable disabled captions.
namespace looks {

// The contrast ratio of two colours as the Web Content Accessibility
// Guidelines define it: 1 (the same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// Disabled captions must stay readable (a locked control is still read):
// at least this ratio against what is behind them.
constexpr double MinimumDisabledContrast = 3.0;

// The palette with each disabled text colour (window, button and field
// text) moved towards the enabled one just far enough to reach
// MinimumDisabledContrast against its own background and against each of
// backgrounds (pictures that captions are drawn on). It stays as light as
// that allows, so a locked control still looks locked.
QPalette withReadableDisabledText(QPalette palette, const QList<QColor> &backgrounds = {});

// The program's type (8-point Liberation Sans, metric-compatible with the
// layout's dialog type), small check marks and readable disabled captions,
// on the whole application. pictureFace is the colour of the background
// picture that captions of the main window lie on.
void applyProgramLook(QApplication &app, const QColor &pictureFace);

// A caption made wide enough for its text in the current type, its left
// edge, top and height kept: a unit caption right of its field.
void widenToText(QLabel *caption);
void widenToText(QWidget *checkOrOptionButton);

} // namespace looks

// A push button that shows a caption too long for it cut at the end with
// an ellipsis ("Rádio Clube do…") instead of cut off at both edges. text()
// stays the whole caption.
class ElidingButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    // The caption as it is drawn.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int textRoom() const;
};
