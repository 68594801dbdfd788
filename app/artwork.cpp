#include "app/artwork.h"

#include "tuning/knobstrip.h"

#include <QFont>
#include <QPixmap>
#include <QPainter>
#include <QPainterPath>

namespace artwork {
namespace {

const QColor Face(0xc0, 0xc0, 0xc0);
const QColor Light(0xff, 0xff, 0xff);
const QColor Shadow(0x80, 0x80, 0x80);
const QColor DarkShadow(0x40, 0x40, 0x40);
const QColor Ink(0x00, 0x00, 0x00);

// Classic two-pixel bevels around the rectangle r (outer edge included).
void raised(QPainter &p, const QRect &r)
{
    p.fillRect(r.left(), r.top(), r.width() - 1, 1, Light);
    p.fillRect(r.left(), r.top(), 1, r.height() - 1, Light);
    p.fillRect(r.left(), r.bottom(), r.width(), 1, DarkShadow);
    p.fillRect(r.right(), r.top(), 1, r.height(), DarkShadow);
    p.fillRect(r.left() + 1, r.bottom() - 1, r.width() - 2, 1, Shadow);
    p.fillRect(r.right() - 1, r.top() + 1, 1, r.height() - 2, Shadow);
}

void sunken(QPainter &p, const QRect &r)
{
    p.fillRect(r.left(), r.top(), r.width() - 1, 1, Shadow);
    p.fillRect(r.left(), r.top(), 1, r.height() - 1, Shadow);
    p.fillRect(r.left() + 1, r.top() + 1, r.width() - 3, 1, DarkShadow);
    p.fillRect(r.left() + 1, r.top() + 1, 1, r.height() - 3, DarkShadow);
    p.fillRect(r.left(), r.bottom(), r.width(), 1, Light);
    p.fillRect(r.right(), r.top(), 1, r.height(), Light);
}

// An etched line: a groove that separates parts of one panel.
void etchedLine(QPainter &p, int x1, int x2, int y)
{
    p.fillRect(x1, y, x2 - x1, 1, Shadow);
    p.fillRect(x1, y + 1, x2 - x1, 1, Light);
}

QFont captionFont()
{
    // The program's dialog type: an 8-point sans serif (Arial resolves to
    // its metric-compatible free twin on Linux).
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    font.setBold(true);
    return font;
}

QImage transparentImage(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QColor faceColor()
{
    return Face;
}

QImage background()
{
    QImage image(BackgroundSize, QImage::Format_RGB32);
    image.fill(Face);
    QPainter p(&image);

    const QRect frequencyDisplay(10, 22, 177, 33);
    const QRect knob(10, 76, 125, 121);
    const QRect stepField(138, 186, 41, 19);

    raised(p, QRect(QPoint(0, 0), BackgroundSize));
    // Two panels: the frequency readout, and the tuning controls below it.
    raised(p, QRect(3, 3, 191, 57));
    raised(p, QRect(3, 61, 203, 157));

    sunken(p, frequencyDisplay.adjusted(-2, -2, 2, 2));
    sunken(p, knob.adjusted(-2, -2, 2, 2));
    // The spinner, the step presets and the step field share one groove-
    // bordered area beside the knob.
    etchedLine(p, 138, 203, 98);
    etchedLine(p, 138, 203, 180);

    p.setFont(captionFont());
    p.setPen(Ink);
    const QRect captionRow(frequencyDisplay.left() + 2, 7, frequencyDisplay.width() - 4, 13);
    p.drawText(captionRow, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("FREQUENCY"));
    p.drawText(captionRow, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("KHz"));

    const QRect tuneRow(knob.left() + 4, 62, knob.width() - 8, 12);
    p.drawText(tuneRow, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u2212"));
    p.drawText(tuneRow, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("TUNE"));
    p.drawText(tuneRow, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("+"));

    QFont small = captionFont();
    small.setBold(false);
    p.setFont(small);
    p.drawText(QRect(stepField.left(), stepField.bottom() + 1, 66, 11),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Step x10[Hz]"));
    return image;
}

namespace {

// Drawn without antialiasing on purpose: at 32 pixels crisp, flat shapes
// read better than soft ones.
void cable(QPainter &p, int x1, int x2, int y)
{
    p.fillRect(x1, y - 1, x2 - x1, 3, QColor(0x20, 0x20, 0x20));
    p.fillRect(x1, y - 1, x2 - x1, 1, QColor(0x60, 0x60, 0x60));
}

void body(QPainter &p, const QRect &r, const QColor &colour)
{
    p.fillRect(r, colour);
    p.fillRect(r.left(), r.top(), r.width(), 1, colour.lighter(160));
    p.fillRect(r.left(), r.top(), 1, r.height(), colour.lighter(160));
    p.fillRect(r.left(), r.bottom(), r.width(), 1, colour.darker(250));
    p.fillRect(r.right(), r.top(), 1, r.height(), colour.darker(250));
}

// A grip of ridges across a plug body.
void ridges(QPainter &p, const QRect &r, const QColor &colour)
{
    for (int x = r.left() + 2; x < r.right() - 1; x += 2)
        p.fillRect(x, r.top() + 2, 1, r.height() - 4, colour.darker(170));
}

} // namespace

QImage plugJoined()
{
    QImage image = transparentImage(PlugSize);
    QPainter p(&image);
    const QColor green(0x00, 0xa8, 0x00);

    cable(p, 0, 6, 16);
    cable(p, 26, 32, 16);
    const QRect plug(5, 10, 11, 13);
    const QRect socket(16, 7, 11, 19);
    body(p, socket, green.darker(130));
    body(p, plug, green);
    ridges(p, plug, green);
    // The seam where the plug sits flush in the socket.
    p.fillRect(16, 10, 1, 13, QColor(0x00, 0x40, 0x00));
    return image;
}

QImage plugSeparated()
{
    QImage image = transparentImage(PlugSize);
    QPainter p(&image);
    const QColor red(0xd0, 0x00, 0x00);
    const QColor metal(0xd8, 0xd8, 0xd8);

    cable(p, 0, 3, 16);
    cable(p, 29, 32, 16);
    const QRect plug(2, 10, 9, 13);
    const QRect socket(20, 7, 10, 19);
    body(p, plug, red);
    ridges(p, plug, red);
    // Bared pins pointing at the empty socket.
    for (int y : {12, 19}) {
        p.fillRect(11, y, 5, 2, metal);
        p.fillRect(11, y + 1, 5, 1, QColor(0x70, 0x70, 0x70));
    }
    body(p, socket, red.darker(130));
    // The socket's two holes.
    p.fillRect(20, 12, 2, 2, Ink);
    p.fillRect(20, 19, 2, 2, Ink);
    return image;
}

QImage trafficLights()
{
    QImage image = transparentImage(TrafficLightsSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QColor lit[3] = {QColor(0xff, 0x20, 0x20), QColor(0xff, 0xc0, 0x00),
                           QColor(0x20, 0xe0, 0x20)};
    for (int light = 0; light < 3; ++light) {
        const double left = 13.0 * light + 2.0;
        // Post, then the housing on it.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x50, 0x50, 0x50));
        p.drawRect(QRectF(left + 3.5, 26, 2, 6));
        p.setBrush(QColor(0x18, 0x18, 0x18));
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
        p.drawRoundedRect(QRectF(left + 0.5, 0.5, 8, 26), 2, 2);
        for (int lamp = 0; lamp < 3; ++lamp) {
            const QRectF r(left + 1.5, 1.5 + 8.3 * lamp, 6, 6);
            const QColor on = lit[lamp];
            p.setPen(Qt::NoPen);
            if (lamp == light) {
                p.setBrush(on);
                p.drawEllipse(r);
                p.setBrush(QColor(255, 255, 255, 170));
                p.drawEllipse(QRectF(r.left() + 1.2, r.top() + 1.0, 2, 2));
            } else {
                p.setBrush(on.darker(420));
                p.drawEllipse(r);
            }
        }
    }
    return image;
}

QImage applicationIcon(int size)
{
    // Drawn on a 64-unit square and scaled, so every size shows the same
    // picture; the knob is the program's own knob frame with the dimple on
    // top, smoothly scaled.
    QImage image = transparentImage(QSize(size, size));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(size / 64.0, size / 64.0);

    const QRectF face(2, 2, 60, 60);
    p.setPen(QPen(DarkShadow, 1.5));
    p.setBrush(Face);
    p.drawRoundedRect(face, 7, 7);
    p.setPen(QPen(Light, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(face.adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);

    // The frequency display's well, with a lit readout line.
    const QRectF display(9, 8, 46, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(Shadow);
    p.drawRect(display.adjusted(-1, -1, 1, 1));
    p.setBrush(QColor(0x10, 0x30, 0x10));
    p.drawRect(display);
    p.setBrush(QColor(0x40, 0xe0, 0x40));
    for (int digit = 0; digit < 5; ++digit)
        p.drawRect(QRectF(13 + digit * 8 + (digit > 2 ? 2 : 0), 11.5, 5.5, 6));
    p.drawEllipse(QRectF(36.2, 16.5, 1.6, 1.6));

    static const QImage strip = makeKnobStrip();
    const QImage knob = strip.copy(KnobFrameStep * 6, 0, KnobFrameWidth, KnobFrameHeight);
    p.drawImage(QRectF(15, 24, 34, 34 * KnobFrameHeight / double(KnobFrameWidth)), knob);
    p.end();
    return image;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(applicationIcon(size)));
    return icon;
}

} // namespace artwork
