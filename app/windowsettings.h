#pragma once

#include <QString>

class QCheckBox;

// The main window's own settings in VELM.INI: their section, and a check
// box's value as they keep it.
namespace windowsettings {

inline const QString Section = QStringLiteral("MAREND");

// A check box's value the way the settings keep it: 0 off, 1 on, 2 greyed.
int checkValue(const QCheckBox *box);

// Stored check box values outside 0..2 cannot come from the program; they
// read as unticked rather than stopping the window from loading.
void setCheckValue(QCheckBox *box, double stored);

} // namespace windowsettings
