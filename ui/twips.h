#pragma once

#include <QRect>
#include <cmath>

// Positions and sizes of the windows are kept in twips: 15 twips to a pixel.
constexpr int TwipsPerPixel = 15;
inline int twips(int value) { return int(std::lround(value / double(TwipsPerPixel))); }
inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}
