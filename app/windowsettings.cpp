/*
 * Converts between a check box's state and the number the settings keep for it: 0 unticked, 1
 * ticked, 2 greyed.
 */
#include "app/windowsettings.h"

#include "app/numbers.h"

#include <QCheckBox>

namespace windowsettings {

int checkValue(const QCheckBox *box)
{
    switch (box->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
    }
}

void setCheckValue(QCheckBox *box, double stored)
{
    bool ok = false;
    const int value = num::roundToInt32(stored, &ok);
    // Only a stored 2 turns tristate on; any other value leaves the box's tristate setting as it
    // was and picks ticked or unticked.
    if (ok && value == 2) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        box->setCheckState(ok && value == 1 ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace windowsettings
