/*
 * Builds the entry "Log entry" opens with from a LogMoment. filledEntry keeps the moment only to
 * the whole second, rounds the frequency and takes the station texts from the first schedule line
 * on the air through takeLine, or else from the recalled station. It names a recording that
 * recordingFor picks from the moment's recent files. onAirAt supplies the schedule lines and does
 * not pass its error on.
 */
#include "logbook/logfill.h"

#include "audio/recordingname.h"
#include "stations/stationstore.h"

namespace logbook {

void takeLine(LogEntry *entry, const ScheduleLine &line)
{
    // Sets only the station texts, the station number and the source; mode, signal, times and
    // recording stay as the entry had them.
    entry->station = line.name;
    entry->country = line.country;
    entry->language = line.language;
    entry->target = line.target;
    entry->stationNumber = line.number;
    entry->source = sourceSchedule();
}

std::optional<audio::RecordedFile> recordingFor(const QList<audio::RecordedFile> &files, const QDateTime &utc,
                                                double frequencyKhz)
{
    std::optional<audio::RecordedFile> last;
    std::optional<audio::RecordedFile> sameFrequency;
    // Frequencies are compared as whole hundredths of a kHz, so small float differences still
    // match. For example, 9410.004 and 9410.0 both give 941000.
    const qint64 khz = qRound64(frequencyKhz * 100);
    for (const audio::RecordedFile &file : files) {
        // A file begun after the moment (a clock a second behind aside) or
        // ended long before it is not of this entry.
        if (file.start.isValid() && file.start.msecsTo(utc) < -1000)
            continue;
        // A file that ended 61 s before utc (61000 > 60000 ms) is skipped, while one that ended 60
        // s before is kept. A file with no valid end, such as one still being written, is never
        // skipped here.
        if (file.end.isValid() && file.end.msecsTo(utc) > RecordingAfterMs)
            continue;
        // With ">=", a later file in the list wins over one with the same start.
        if (!last || file.start >= last->start)
            last = file;
        if (qRound64(file.kHz * 100) == khz && (!sameFrequency || file.start >= sameFrequency->start))
            sameFrequency = file;
    }
    // The same-frequency file wins even when another file started later; the latest file of any
    // frequency is only the fallback.
    return sameFrequency ? sameFrequency : last;
}

LogEntry filledEntry(const LogMoment &moment, const QList<ScheduleLine> &onAir)
{
    LogEntry e;
    e.start = moment.utc.toUTC();
    // Drops the milliseconds, so the entry's start is whole seconds.
    e.start.setTime(QTime(e.start.time().hour(), e.start.time().minute(), e.start.time().second()));
    e.frequencyKhz = roundedFrequency(moment.frequencyKhz);
    e.mode = moment.mode;
    if (moment.dbOverS9)
        e.signal = signalText(*moment.dbOverS9);
    e.profile = moment.profile;
    e.receiver = moment.receiver;
    // noSchedule depends on onAir alone, so it stays true even when the recalled station fills the
    // station.
    e.noSchedule = onAir.isEmpty();
    e.source = sourceTyped();
    if (!onAir.isEmpty()) {
        takeLine(&e, onAir.first());
    } else if (moment.recalledNumber && !moment.recalledName.trimmed().isEmpty()) {
        e.station = moment.recalledName.trimmed();
        e.stationNumber = moment.recalledNumber;
        e.source = sourceStation();
    }
    // The match uses the moment's own utc and unrounded frequency, not the trimmed start or the
    // rounded frequency.
    if (const std::optional<audio::RecordedFile> file = recordingFor(moment.recordings, moment.utc, moment.frequencyKhz))
        e.recording = recordingText(file->path, audio::recordingsFolder(moment.profile));
    return e;
}

QList<ScheduleLine> onAirAt(const StationStore &store, const LogMoment &moment)
{
    QSqlError error;
    return onAirLines(store, moment.utc, moment.frequencyKhz, OnAirToleranceKhz, &error);
}

} // namespace logbook
