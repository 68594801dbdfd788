/*
 * Measures colour contrast by the Web Content Accessibility Guidelines rule, lifts disabled text
 * colours until they are readable, and installs the program-wide type, check-mark size and
 * palette. applyProgramLook hands the application palette to withReadableDisabledText, which
 * searches blended colours with blend and contrastRatio, and contrastRatio rests on luminance. The
 * two widenToText overloads only ever grow a widget to fit its text. ElidingButton draws a
 * right-elided copy of its caption in the room its style leaves, while text() keeps the whole
 * caption.
 */
#include "ui/looks.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace looks {

namespace {

// Relative luminance from 0 (black) to 1 (white): each sRGB channel in 0..1 is linearised, then
// weighted, with green counting most.
double luminance(const QColor &color)
{
    auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor blend(const QColor &from, const QColor &to, double share)
{
    auto mix = [&](float a, float b) { return a + (b - a) * share; };
    const QColor f = from.toRgb(), t = to.toRgb();
    return QColor::fromRgbF(mix(f.redF(), t.redF()), mix(f.greenF(), t.greenF()), mix(f.blueF(), t.blueF()));
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The +0.05 keeps the ratio finite for black. White on black gives (1 + 0.05) / (0 + 0.05) =
    // 21. Swapping a and b gives the same ratio.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette withReadableDisabledText(QPalette palette, const QList<QColor> &backgrounds)
{
    // Each text role is paired with the background it is drawn on.
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> roles[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::Text, QPalette::Base},
    };
    // Each step moves the candidate 1/40 = 0.025 of the way to the enabled colour. Step 0 is the
    // disabled colour unchanged, so a role that already passes keeps its colour.
    constexpr int Steps = 40;
    for (const auto &[textRole, backgroundRole] : roles) {
        // A fresh copy per role, so that one role's own background is never checked against
        // another role's text.
        QList<QColor> behind = backgrounds;
        behind << palette.color(QPalette::Disabled, backgroundRole);
        const QColor disabled = palette.color(QPalette::Disabled, textRole);
        const QColor enabled = palette.color(QPalette::Active, textRole);
        for (int step = 0; step <= Steps; ++step) {
            const QColor candidate = blend(disabled, enabled, double(step) / Steps);
            const bool readable = std::all_of(behind.begin(), behind.end(), [&](const QColor &b) {
                return contrastRatio(candidate, b) >= MinimumDisabledContrast;
            });
            // At the last step the candidate equals the enabled colour. It is taken even if it
            // still fails, so each role always gets a colour.
            if (readable || step == Steps) {
                palette.setColor(QPalette::Disabled, textRole, candidate);
                break;
            }
        }
    }
    return palette;
}

void applyProgramLook(QApplication &app, const QColor &pictureFace)
{
    // The layout was made for 8-point dialog type; a metric-compatible sans
    // serif keeps the captions inside their boxes.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    QApplication::setFont(font);
    // Small check marks, as on the layout's original platform, so the
    // captions beside them keep their full width.
    app.setStyleSheet(QStringLiteral(
        "QCheckBox, QRadioButton { spacing: 3px; }"
        "QCheckBox::indicator, QRadioButton::indicator { width: 11px; height: 11px; }"));
    // The picture's colour joins the backgrounds, so disabled captions on the main window's
    // picture also reach the minimum contrast.
    QApplication::setPalette(withReadableDisabledText(QApplication::palette(), {pictureFace}));
}

void widenToText(QLabel *caption)
{
    // Text advance plus whatever the frame and margins take. For example, text of 60 px in a 50 px
    // label with a 46 px contents rect needs 64 px.
    const int needed = caption->fontMetrics().horizontalAdvance(caption->text())
        + caption->width() - caption->contentsRect().width();
    // The widget only grows: a wider caption is never narrowed.
    if (needed > caption->width())
        caption->resize(needed, caption->height());
}

void widenToText(QWidget *checkOrOptionButton)
{
    // The size hint already includes the indicator, the 3 px spacing from the style sheet and the
    // caption.
    const int needed = checkOrOptionButton->sizeHint().width();
    if (needed > checkOrOptionButton->width())
        checkOrOptionButton->resize(needed, checkOrOptionButton->height());
}

} // namespace looks

int ElidingButton::textRoom() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // Room the current style leaves for the caption inside the button's frame and padding.
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // A pixel on either side, so the ellipsis does not touch the frame.
    return contents.width() - 2;
}

QString ElidingButton::shownText() const
{
    // Mnemonic ampersands are handled as markers rather than measured as text.
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRoom(), Qt::TextShowMnemonic);
}

void ElidingButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the drawn text is replaced; text() and the accessible caption keep the full string.
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}
