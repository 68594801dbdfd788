#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>

// A strip image from which rectangles are cut and scaled to a target size.
class PictureClip
{
public:
    void setPicture(const QImage &strip) { m_strip = strip; }
    const QImage &picture() const { return m_strip; }

    void setClipHeight(int height) { m_clip.setHeight(height); }
    void setClipWidth(int width) { m_clip.setWidth(width); }
    void setClipX(int x) { m_clip.moveLeft(x); }
    void setClipY(int y) { m_clip.moveTop(y); }
    QRect clip() const { return m_clip; }

    // The clip rectangle cut out of the strip and scaled to size.
    QPixmap clipped(const QSize &size) const;

private:
    QImage m_strip;
    QRect m_clip{0, 0, 0, 0};
};
