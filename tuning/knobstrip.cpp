#include "tuning/knobstrip.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

// The window's face colour: the frames are cut out and shown on it.
const QColor Face(0xc0, 0xc0, 0xc0);

// Where frame k shows the dimple, in degrees counter-clockwise from
// 3 o'clock. Eight 45-degree steps clockwise with frame 6 exactly at the top
// would put frame 0 exactly at 3 o'clock; the whole set is turned 7.5 degrees
// further clockwise so that frame 0 sits visibly below the right-hand side
// while frame 6 still reads as the top.
constexpr double DimpleOffsetDegrees = -7.5;
double dimpleAngle(int frame)
{
    return DimpleOffsetDegrees - 45.0 * frame;
}

QPointF polar(const QPointF &centre, double radius, double degrees)
{
    const double rad = degrees * M_PI / 180.0;
    return centre + QPointF(radius * std::cos(rad), -radius * std::sin(rad));
}

void drawFrame(QPainter &p, int frame)
{
    const QPointF c(KnobFrameWidth / 2.0, KnobFrameHeight / 2.0);
    const double skirt = 55.0;   // knurled outer ring
    const double cap = 43.0;     // flat top
    const double angle = dimpleAngle(frame);

    p.fillRect(QRectF(0, 0, KnobFrameWidth, KnobFrameHeight), Face);
    p.setRenderHint(QPainter::Antialiasing);

    // Drop shadow to the lower right, the light coming from the upper left.
    QRadialGradient shadow(c + QPointF(3, 4), skirt + 4);
    shadow.setColorAt(0.85, QColor(0, 0, 0, 110));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(c + QPointF(3, 4), skirt + 4, skirt + 4);

    // Skirt: dark metal, lit from the upper left.
    QLinearGradient skirtShade(c - QPointF(skirt, skirt), c + QPointF(skirt, skirt));
    skirtShade.setColorAt(0.0, QColor(0x8a, 0x8a, 0x8a));
    skirtShade.setColorAt(0.5, QColor(0x3a, 0x3a, 0x3a));
    skirtShade.setColorAt(1.0, QColor(0x10, 0x10, 0x10));
    p.setBrush(skirtShade);
    p.setPen(QPen(QColor(0x08, 0x08, 0x08), 1.0));
    p.drawEllipse(c, skirt, skirt);

    // Knurling: grooves that turn with the knob, so the rim moves too.
    for (int i = 0; i < 48; ++i) {
        const double a = angle + i * 7.5;
        const double light = 0.5 + 0.5 * std::cos((a - 135.0) * M_PI / 180.0);
        p.setPen(QPen(QColor::fromRgbF(0.0, 0.0, 0.0, 0.25 + 0.45 * (1.0 - light)), 1.2));
        p.drawLine(polar(c, cap + 3.5, a), polar(c, skirt - 1.0, a));
    }

    // Bevel between skirt and cap: a light ring below, dark above, so the
    // cap reads as raised.
    QConicalGradient bevel(c, 135.0);
    bevel.setColorAt(0.0, QColor(0xd8, 0xd8, 0xd8));
    bevel.setColorAt(0.5, QColor(0x18, 0x18, 0x18));
    bevel.setColorAt(1.0, QColor(0xd8, 0xd8, 0xd8));
    p.setPen(Qt::NoPen);
    p.setBrush(bevel);
    p.drawEllipse(c, cap + 3.0, cap + 3.0);

    // Cap: near black with a soft sheen towards the upper left.
    QRadialGradient capShade(c - QPointF(cap * 0.45, cap * 0.5), cap * 1.6);
    capShade.setColorAt(0.0, QColor(0x5c, 0x5c, 0x60));
    capShade.setColorAt(0.55, QColor(0x28, 0x28, 0x2b));
    capShade.setColorAt(1.0, QColor(0x12, 0x12, 0x14));
    p.setBrush(capShade);
    p.drawEllipse(c, cap, cap);

    // Finger dimple: a hollow, so shaded the other way round from the cap
    // (dark at its upper left, a lit lip at its lower right).
    const QPointF d = polar(c, cap - 15.0, angle);
    const double dr = 9.5;
    QRadialGradient hollow(d - QPointF(dr * 0.35, dr * 0.35), dr * 1.4);
    hollow.setColorAt(0.0, QColor(0x05, 0x05, 0x06));
    hollow.setColorAt(0.6, QColor(0x1c, 0x1c, 0x1f));
    hollow.setColorAt(1.0, QColor(0x6a, 0x6a, 0x70));
    p.setBrush(hollow);
    p.setPen(QPen(QColor(0x02, 0x02, 0x02), 1.0));
    p.drawEllipse(d, dr, dr);
    p.setPen(QPen(QColor(0xa8, 0xa8, 0xb0), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(d.x() - dr, d.y() - dr, 2 * dr, 2 * dr), 200 * 16, 140 * 16);
}

} // namespace

QImage makeKnobStrip()
{
    QImage strip(KnobStripWidth, KnobFrameHeight, QImage::Format_RGB32);
    strip.fill(Face);
    QPainter stripPainter(&strip);
    for (int k = 0; k < KnobFrameCount; ++k) {
        // Each frame is drawn whole on its own and then laid down in order,
        // so the column a frame shares with its right neighbour is the
        // neighbour's (plain background on both).
        QImage frame(KnobFrameWidth, KnobFrameHeight, QImage::Format_RGB32);
        QPainter p(&frame);
        drawFrame(p, k);
        p.end();
        stripPainter.drawImage(KnobFrameStep * k, 0, frame);
    }
    return strip;
}

int nextKnobX(int x, int rightleft)
{
    if (rightleft < 1) {
        x -= KnobFrameStep;
        if (x < 0)
            x = KnobLastFrameX;
    } else {
        x += KnobFrameStep;
        if (x > KnobLastFrameX)
            x = 0;
    }
    return x;
}
