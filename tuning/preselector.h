#pragma once

#include "link/automation.h"

#include <QChar>
#include <QString>

#include <functional>

// The preselector update: the rules that turn the frequency display into the
// preselector's frequency text, and the update that runs after every
// frequency command and drives the preselector server "HARMOSTAT.FRQ_SET"
// (methods SET_PRE_CHANNEL and PUT_FRQ, texts in and out).
namespace tuning {

extern const QString PreselectorProgId;

// The texts of LBL_PRESELECTOR_STATUS, blanks included.
extern const QString PreselectorASetting;    // "PRESELECTOR A :       SETTING"
extern const QString PreselectorAError;      // "PRESELECTOR A :       ERROR "
extern const QString PreselectorBSetting;    // "PRESELECTOR B :       SETTING"
extern const QString PreselectorBError;      // "PRESELECTOR B :       ERROR "
extern const QString PreselectorSetting;     // "PRESELECTOR :       SETTING"
extern const QString PreselectorError;       // "PRESELECTOR :       ERROR "
extern const QString PreselectorNotPresent;  // "PRESELECTOR :       NOT  PRESENT "

// The preselector's frequency text for a display of f kHz: "01000,0" up to
// 1000, "29999,9" from 30000 on (both always with a comma), otherwise f with
// the pattern "00000.0" (a 5 in the second decimal rounds up) and the given
// decimal separator. So 29999.95 and above, below 30000, give "30000" plus
// separator plus "0".
QString preselectorFrequencyText(double f, QChar decimalSeparator);

// Where the update finds its server and how long it waits for it.
struct PreselectorBinding
{
    QString progId = PreselectorProgId;
    int timeoutMs = AutomationObject::DefaultTimeoutMs;
    QChar decimalSeparator;   // null: the platform's ("," or ".", num::platformDecimalSeparator)
};

// One update, PRESELECTOR_SET of the main window:
//  1. nothing unless checkState (CHK_PRESELECTOR's value) is exactly 1;
//  2. creates the server's first object;
//  3. reads "PRESELECTORnr" (section "MAREND", default "0") from iniFile anew,
//     as a lenient number;
//  4. nr 0: SET_PRE_CHANNEL("A"), nr 1: SET_PRE_CHANNEL("B"), each answer "OK"
//     or "ERROR" (exact) setting that channel's text; nr 2: ends here; any
//     other nr: no channel call;
//  5.-7. builds the frequency text from displayText (FRQDISP's text, read
//     leniently), creates the second object and calls PUT_FRQ(text); "OK" and
//     "ERROR" set the frequency's texts;
//  an error in 2 to 4 ends the update with the label unchanged; an error
//  from 5 on sets PreselectorNotPresent. Any other answer leaves the label as
//  it is. Nothing is raised to the caller.
// Each creation and call waits at most binding.timeoutMs and processes no
// events meanwhile, so a hung server holds the window for about that long,
// once per update.
void updatePreselector(int checkState, const QString &iniFile, const QString &displayText,
                       const std::function<void(const QString &)> &setLabel,
                       const PreselectorBinding &binding = {});

} // namespace tuning
