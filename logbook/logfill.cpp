#include "logbook/logfill.h"

#include "stations/stationstore.h"

namespace logbook {

void takeLine(LogEntry *entry, const ScheduleLine &line)
{
    entry->station = line.name;
    entry->country = line.country;
    entry->language = line.language;
    entry->target = line.target;
    entry->stationNumber = line.number;
    entry->source = sourceSchedule();
}

LogEntry filledEntry(const LogMoment &moment, const QList<ScheduleLine> &onAir)
{
    LogEntry e;
    e.start = moment.utc.toUTC();
    e.start.setTime(QTime(e.start.time().hour(), e.start.time().minute(), e.start.time().second()));
    e.frequencyKhz = roundedFrequency(moment.frequencyKhz);
    e.mode = moment.mode;
    if (moment.dbOverS9)
        e.signal = signalText(*moment.dbOverS9);
    e.profile = moment.profile;
    e.receiver = moment.receiver;
    e.noSchedule = onAir.isEmpty();
    e.source = sourceTyped();
    if (!onAir.isEmpty()) {
        takeLine(&e, onAir.first());
    } else if (moment.recalledNumber && !moment.recalledName.trimmed().isEmpty()) {
        e.station = moment.recalledName.trimmed();
        e.stationNumber = moment.recalledNumber;
        e.source = sourceStation();
    }
    return e;
}

QList<ScheduleLine> onAirAt(const StationStore &store, const LogMoment &moment)
{
    QSqlError error;
    return onAirLines(store, moment.utc, moment.frequencyKhz, OnAirToleranceKhz, &error);
}

} // namespace logbook
