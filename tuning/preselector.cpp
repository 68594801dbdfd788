/*
 * Turns the preselector checkbox, the INI channel number and the frequency display into two calls
 * on the preselector server, reporting each answer through the label callback. channelFor picks
 * the channel call from the INI number, and showAnswer maps an exact "OK" or "ERROR" to the
 * matching status text. Each call builds its own AutomationObject inside its own try block. A
 * failure in the channel part therefore ends the update silently, while a failure in the frequency
 * part reports the server as not present.
 */
#include "tuning/preselector.h"

#include "app/inifile.h"
#include "app/numbers.h"
#include "app/vberror.h"


namespace tuning {

const QString PreselectorProgId = QStringLiteral("HARMOSTAT.FRQ_SET");

const QString PreselectorASetting = QStringLiteral("PRESELECTOR A :       SETTING");
const QString PreselectorAError = QStringLiteral("PRESELECTOR A :       ERROR ");
const QString PreselectorBSetting = QStringLiteral("PRESELECTOR B :       SETTING");
const QString PreselectorBError = QStringLiteral("PRESELECTOR B :       ERROR ");
const QString PreselectorSetting = QStringLiteral("PRESELECTOR :       SETTING");
const QString PreselectorError = QStringLiteral("PRESELECTOR :       ERROR ");
const QString PreselectorNotPresent = QStringLiteral("PRESELECTOR :       NOT  PRESENT ");

namespace {

const QString AnswerOk = QStringLiteral("OK");
const QString AnswerError = QStringLiteral("ERROR");

// The preselector's range; the limit texts carry a comma whatever the
// platform's separator.
constexpr double LowestKHz = 1000.0;
constexpr double HighestKHz = 30000.0;
const QString LowestText = QStringLiteral("01000,0");
const QString HighestText = QStringLiteral("29999,9");

enum class Channel { None, A, B, NoUpdate };

Channel channelFor(double nr)
{
    // The comparisons are exact, so a non-integer number such as 0.5 matches none of them and
    // gives None: there is no channel call, but the frequency is still sent.
    if (nr == 0)
        return Channel::A;
    if (nr == 1)
        return Channel::B;
    if (nr == 2)
        return Channel::NoUpdate;
    return Channel::None;
}

void showAnswer(const QString &answer, const QString &setting, const QString &error,
                const std::function<void(const QString &)> &setLabel)
{
    // Any other answer, such as an empty text or "ok" in lower case, leaves the label as it was.
    if (answer == AnswerOk)
        setLabel(setting);
    else if (answer == AnswerError)
        setLabel(error);
}


} // namespace

QString preselectorFrequencyText(double f, QChar decimalSeparator)
{
    // The limits are checked before formatting, so exactly 1000 gives LowestText and exactly 30000
    // gives HighestText, both with a comma and ignoring decimalSeparator.
    if (f <= LowestKHz)
        return LowestText;
    if (f < HighestKHz)
        return num::format(f, QStringLiteral("00000.0"), decimalSeparator);
    return HighestText;
}

void updatePreselector(int checkState, const QString &iniFile, const QString &displayText,
                       const std::function<void(const QString &)> &setLabel,
                       const PreselectorBinding &binding)
{
    // A partially checked value of 2 also ends here.
    if (checkState != 1)
        return;
    // Both showAnswer and the catch below call this wrapper, so an empty setLabel is tolerated
    // everywhere.
    const auto label = [&setLabel](const QString &text) {
        if (setLabel)
            setLabel(text);
    };

    // A server that cannot be created or fails the channel call ends the
    // update silently: the frequency command that ran it is not disturbed.
    try {
        // The server object is created before the INI is read, so a server that cannot be created
        // ends the update before the read.
        const AutomationObject channelObject(binding.progId, binding.timeoutMs);
        const double nr = num::val(INI_READ(QStringLiteral("MAREND"), QStringLiteral("PRESELECTORnr"),
                                            QStringLiteral("0"), iniFile));
        switch (channelFor(nr)) {
        case Channel::A:
            showAnswer(channelObject.callText(QStringLiteral("SET_PRE_CHANNEL"), {QStringLiteral("A")}),
                       PreselectorASetting, PreselectorAError, label);
            break;
        case Channel::B:
            showAnswer(channelObject.callText(QStringLiteral("SET_PRE_CHANNEL"), {QStringLiteral("B")}),
                       PreselectorBSetting, PreselectorBError, label);
            break;
        // Returning from inside the try skips the frequency part entirely; None breaks out instead
        // and goes on to send the frequency.
        case Channel::NoUpdate:
            return;
        case Channel::None:
            break;
        }
    } catch (const VbError &) {
        return;
    }

    try {
        const QChar separator = binding.decimalSeparator.isNull() ? num::platformDecimalSeparator()
                                                                  : binding.decimalSeparator;
        const QString text = preselectorFrequencyText(num::val(displayText), separator);
        // A fresh object is needed because channelObject belonged to the first try block and has
        // already been destroyed.
        const AutomationObject frequencyObject(binding.progId, binding.timeoutMs);
        showAnswer(frequencyObject.callText(QStringLiteral("PUT_FRQ"), {text}), PreselectorSetting,
                   PreselectorError, label);
    } catch (const VbError &) {
        label(PreselectorNotPresent);
    }
}

} // namespace tuning
