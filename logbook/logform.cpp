/*
 * Converts between a LogEntry and the texts of the log form. fieldsOf and formTime give the texts
 * a form starts with, and lineText gives the station field's offers. startingChoice and withLine
 * choose the station texts the operator starts from. entryFromFields checks the edited texts and
 * lays them over a base entry. It keeps the chosen source and station number only while the
 * station text equals the choice's.
 */
#include "logbook/logform.h"

#include "logbook/logfill.h"
#include "stations/schedule.h"

#include <QStringList>

namespace logbook {

QString formTime(const QDateTime &utc)
{
    // Converts to UTC first, so a local time shows as its UTC moment. An invalid time gives empty
    // text, which entryFromFields accepts as "no end".
    return utc.isValid() ? utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

LogFields fieldsOf(const LogEntry &entry)
{
    LogFields f;
    f.utc = formTime(entry.start);
    f.end = formTime(entry.end);
    f.frequency = frequencyText(entry.frequencyKhz);
    f.mode = entry.mode;
    f.station = entry.station;
    f.country = entry.country;
    f.language = entry.language;
    f.target = entry.target;
    f.site = entry.site;
    f.sinpo = entry.sinpo;
    f.signal = entry.signal;
    f.remarks = entry.remarks;
    f.recording = entry.recording;
    return f;
}

QString lineText(const ScheduleLine &line)
{
    // The name always comes first, even when empty, and empty parts are left out. For example,
    // name "Voice", language "French", empty target and time "1500-1600" give "Voice, French,
    // 1500-1600".
    QStringList parts{line.name};
    for (const QString &part : {line.language, line.target, line.time}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral(", "));
}

std::optional<LogEntry> startingChoice(const LogEntry &filled, const QList<ScheduleLine> &onAir)
{
    // A stored entry's station is where it came from until it is changed.
    if (filled.number > 0)
        return filled;
    // A schedule source counts only while there are lines on the air to offer. A station-record
    // source counts on its own.
    if ((!onAir.isEmpty() && filled.source == sourceSchedule()) || filled.source == sourceStation())
        return filled;
    return std::nullopt;
}

LogEntry withLine(const LogEntry &filled, const ScheduleLine &line)
{
    LogEntry e = filled;
    takeLine(&e, line);
    return e;
}

std::optional<LogEntry> entryFromFields(const LogEntry &base, const LogFields &fields,
                                        const std::optional<LogEntry> &choice, QString *reason)
{
    // Copying base keeps what the form has no field for: number, profile, receiver, QSL dates and
    // noSchedule.
    LogEntry e = base;
    e.start = timeFromText(fields.utc);
    // The checks run in order and stop at the first failure, so reason names one field only.
    if (!e.start.isValid()) {
        *reason = QStringLiteral("UTC: \"%1\" is no time (YYYY-MM-DD HH:MM:SS)").arg(fields.utc);
        return std::nullopt;
    }
    e.end = timeFromText(fields.end);
    // A blank end is allowed and means no end; only non-blank text that is not a time is rejected.
    if (!fields.end.trimmed().isEmpty() && !e.end.isValid()) {
        *reason = QStringLiteral("UTC end: \"%1\" is no time (YYYY-MM-DD HH:MM:SS)").arg(fields.end);
        return std::nullopt;
    }
    bool ok = false;
    // Text that does not parse, zero and negative values are all rejected after rounding.
    e.frequencyKhz = roundedFrequency(fields.frequency.trimmed().toDouble(&ok));
    if (!ok || e.frequencyKhz <= 0) {
        *reason = QStringLiteral("Frequency: \"%1\" is no frequency in kHz").arg(fields.frequency);
        return std::nullopt;
    }
    e.sinpo = fields.sinpo.trimmed();
    const QString problem = sinpoProblem(e.sinpo);
    if (!problem.isEmpty()) {
        *reason = QStringLiteral("SINPO: ") + problem;
        return std::nullopt;
    }
    e.mode = fields.mode.trimmed();
    e.station = fields.station.trimmed();
    e.country = fields.country.trimmed();
    e.language = fields.language.trimmed();
    e.target = fields.target.trimmed();
    e.site = fields.site.trimmed();
    e.signal = fields.signal.trimmed();
    e.remarks = fields.remarks.trimmed();
    e.recording = fields.recording.trimmed();
    // The comparison is exact on the trimmed text, so any edit, even of case alone, makes the
    // station "typed" and drops its station number.
    if (choice && e.station == choice->station) {
        e.source = choice->source;
        e.stationNumber = choice->stationNumber;
    } else {
        e.source = sourceTyped();
        e.stationNumber.reset();
    }
    return e;
}

} // namespace logbook
