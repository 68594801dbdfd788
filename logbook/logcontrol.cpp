/*
 * Builds a log entry from what the program reads at this moment and saves a form's texts as a new
 * entry. momentOf gathers the reading, the recalled station's record number, the current profile
 * and the stored receiver model into a LogMoment. fillEntry passes that moment to logbook::onAirAt
 * and logbook::filledEntry through the two virtual accessors. saveEntry checks the chosen line,
 * parses the texts against the filled entry and adds the result through a LogStore.
 */
#include "logbook/logcontrol.h"

#include "app/numbers.h"
#include "app/profile.h"
#include "link/hamlibrules.h"
#include "logbook/logfill.h"
#include "logbook/logstore.h"
#include "stations/stationstore.h"

namespace logbook {

LogMoment momentOf(const WindowReading &reading)
{
    LogMoment moment;
    moment.utc = reading.utc;
    moment.frequencyKhz = num::val(reading.frequencyText);
    moment.mode = reading.mode.value_or(QString());
    moment.dbOverS9 = reading.dbOverS9;
    // The record number is kept only when the tag yields one greater than zero; otherwise
    // recalledNumber stays unset.
    if (const std::optional<qint64> number = StationStore::recordNumber(reading.recalledTag); number && *number > 0)
        moment.recalledNumber = number;
    moment.recalledName = reading.recalledName;
    moment.recordings = reading.recordings;
    moment.profile = profile::current();
    const int model = hamlib::receiverModel(hamlib::storedReceiverText());
    // Model 0 is named "built-in"; any other model, say 2, gives "Hamlib model 2".
    moment.receiver = model == 0 ? QStringLiteral("built-in") : QStringLiteral("Hamlib model %1").arg(model);
    return moment;
}

} // namespace logbook

LogFilling LogControl::fillEntry()
{
    const LogMoment moment = logbook::momentOf(logReading());
    LogFilling filling;
    filling.onAir = logbook::onAirAt(logStations(), moment);
    filling.entry = logbook::filledEntry(moment, filling.onAir);
    return filling;
}

std::optional<qint64> LogControl::saveEntry(const LogFilling &filled, const LogFields &fields, int line,
                                            QString *reason)
{
    // -1 means no line chosen. Any other index must lie inside onAir before at() is used, so with
    // three lines on the air, 3 or -2 is refused.
    if (line < -1 || line >= filled.onAir.size()) {
        *reason = QStringLiteral("Station: no such line on the air");
        return std::nullopt;
    }
    // A chosen line replaces the starting choice; with -1, startingChoice decides and may give
    // none.
    const std::optional<LogEntry> choice = line >= 0
        ? std::optional<LogEntry>(logbook::withLine(filled.entry, filled.onAir.at(line)))
        : logbook::startingChoice(filled.entry, filled.onAir);
    LogEntry base = filled.entry;
    base.number = 0;   // always a new entry
    const std::optional<LogEntry> entry = logbook::entryFromFields(base, fields, choice, reason);
    if (!entry)
        return std::nullopt;
    LogStore log(logStations());
    QSqlError error;
    const std::optional<qint64> number = log.add(*entry, &error);
    // The engine's own text is preferred; Qt's generic text is used only when the engine gave
    // none.
    if (!number)
        *reason = QStringLiteral("Not saved: ") + (error.databaseText().isEmpty() ? error.text() : error.databaseText());
    return number;
}
