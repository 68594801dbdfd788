#pragma once

#include <QImage>

// The tuning knob's picture strip: eight frames of a round knob side by side,
// frame k (0..7) the 125 x 121 rectangle whose left edge is at X = 124 * k,
// so neighbouring frames share one column and the strip is 993 pixels wide.
// From frame to frame the finger dimple moves 45 degrees clockwise; frame 0
// shows it a little below the right-hand side, frame 6 at the top.
constexpr int KnobFrameWidth = 125;
constexpr int KnobFrameHeight = 121;
constexpr int KnobFrameStep = KnobFrameWidth - 1;
constexpr int KnobFrameCount = 8;
constexpr int KnobLastFrameX = KnobFrameStep * (KnobFrameCount - 1);  // 868
constexpr int KnobStripWidth = KnobFrameStep * KnobFrameCount + 1;     // 993

// Draws the strip with QPainter; no stored image, no fonts.
QImage makeKnobStrip();

// The X of the frame that follows the frame at x: rightleft >= 1 turns
// clockwise (0, 124, ..., 868, 0), anything less counter-clockwise
// (0, 868, 744, ..., 124, 0).
int nextKnobX(int x, int rightleft);
