/*
 * Cuts the clip rectangle, bounded to the strip, out of the strip and scales it to size without
 * keeping aspect; the pixmap is null when either is empty.
 */
#include "ui/pictureclip.h"

QPixmap PictureClip::clipped(const QSize &size) const
{
    const QRect area = m_clip.intersected(m_strip.rect());
    if (area.isEmpty() || size.isEmpty())
        return QPixmap();
    const QImage cut = m_strip.copy(area);
    if (cut.size() == size)
        return QPixmap::fromImage(cut);
    return QPixmap::fromImage(cut.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
