#pragma once

#include "logbook/logentry.h"
#include "stations/schedule.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class StationStore;

// What the main window knows at the moment the operator logs: the clock,
// the tuned frequency (during a scan held on a signal: that stop), the
// receiver's mode and signal as read now, and the recalled station.
struct LogMoment
{
    QDateTime utc;
    double frequencyKhz = 0;
    QString mode;                        // empty: the receiver has none
    std::optional<int> dbOverS9;         // none: the receiver reports no level
    std::optional<qint64> recalledNumber;
    QString recalledName;
    QString profile;
    QString receiver;
};

namespace logbook {

// The entry "Log entry" starts with: the moment to the second, the
// frequency, mode and signal, and the station of the first schedule line on
// the air at this frequency (source "schedule"), else the recalled station
// ("station"), else none ("typed"). Without a line on the air the entry is
// marked noSchedule.
LogEntry filledEntry(const LogMoment &moment, const QList<ScheduleLine> &onAir);

// The entry's station texts taken from one schedule line.
void takeLine(LogEntry *entry, const ScheduleLine &line);

// The schedule lines on the air at the moment's frequency (empty on an
// error or without a schedule).
QList<ScheduleLine> onAirAt(const StationStore &store, const LogMoment &moment);

} // namespace logbook
