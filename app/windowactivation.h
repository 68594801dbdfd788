#pragma once

#include <QString>

// Brings the top-level window whose title is exactly title to the front and
// gives it the input focus: through the window manager when one answers,
// otherwise by raising it directly. Returns false when there is no X display
// or no such window; nothing else happens then.
bool activateWindowByTitle(const QString &title);

// The same for the top-level window with this X window id (a widget's
// winId()).
bool activateWindowById(unsigned long id);
