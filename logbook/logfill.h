#pragma once

#include "audio/recordinghistory.h"
#include "logbook/logentry.h"
#include "stations/schedule.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class StationStore;

// What the main window knows at the moment the operator logs: the clock,
// the tuned frequency (during a scan held on a signal: that stop), the
// receiver's mode and signal as read now, the recalled station, and the
// files the audio recorded lately (AudioMonitor::recentRecordings()).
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
    QList<audio::RecordedFile> recordings;
};

namespace logbook {

// The entry "Log entry" starts with: the moment to the second, the
// frequency, mode and signal, and the station of the first schedule line on
// the air at this frequency (source "schedule"), else the recalled station
// ("station"), else none ("typed"). Without a line on the air the entry is
// marked noSchedule. It names the recording of the moment (recordingFor),
// relative to the profile's recordings folder.
LogEntry filledEntry(const LogMoment &moment, const QList<ScheduleLine> &onAir);

// How long after a recording ended an entry still names it.
constexpr qint64 RecordingAfterMs = 60 * 1000;

// The file an entry made at utc on a frequency names: among the files being
// written then or ended at most RecordingAfterMs before, the last one that
// holds the frequency, else the last one (a recording split on retuning);
// none when there is none.
std::optional<audio::RecordedFile> recordingFor(const QList<audio::RecordedFile> &files, const QDateTime &utc,
                                                double frequencyKhz);

// The entry's station texts taken from one schedule line.
void takeLine(LogEntry *entry, const ScheduleLine &line);

// The schedule lines on the air at the moment's frequency (empty on an
// error or without a schedule).
QList<ScheduleLine> onAirAt(const StationStore &store, const LogMoment &moment);

} // namespace logbook
