#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>

// The program's own pictures, drawn with QPainter at run time (no stored
// images). Each function returns a fresh image of the stated size; the
// caller wraps it into a Picture with a description where its identity or
// its accessible name matters.
namespace artwork {

constexpr QSize BackgroundSize(230, 231);
constexpr QSize PlugSize(32, 32);
constexpr QSize TrafficLightsSize(39, 32);

// The grey of the background's face, which captions of the main window lie on.
QColor faceColor();

// The main window's background, 230 x 231: a grey face with raised panels
// and the sunken wells that the frequency display (10, 22, 177 x 33) and the
// tuning knob (10, 76, 125 x 121) sit in; the captions "FREQUENCY" and "KHz"
// above the display, "-  TUNE  +" above the knob and "Step x10[Hz]" under
// the step field (138, 186, 41 x 19), in 8-point sans serif.
QImage background();

// Port held by this program: a green plug pushed into its green socket,
// cables leaving left and right, 32 x 32 on a transparent ground.
QImage plugJoined();

// Port handed back: a red plug with its two pins bared, pulled away from
// its red socket with a visible gap between them, 32 x 32, transparent
// ground.
QImage plugSeparated();

// Three small traffic lights side by side, 39 x 32 on a transparent ground:
// the left one shows red, the middle one amber, the right one green.
QImage trafficLights();

// The application icon, size x size on a transparent ground: the grey face
// of the main window with the frequency display's well and, below it, the
// tuning knob with its finger dimple at the top.
QImage applicationIcon(int size);
// The same at the sizes a desktop asks for.
QIcon applicationIcon();

} // namespace artwork
