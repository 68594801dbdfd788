#pragma once

#include "logbook/logentry.h"

#include <QList>
#include <QString>

#include <optional>

struct ScheduleLine;

// The fields of "Log entry" as texts, wherever they are typed: the
// dialog's boxes or the browser page's form.
struct LogFields
{
    QString utc;
    QString end;
    QString frequency;
    QString mode;
    QString station;
    QString country;
    QString language;
    QString target;
    QString site;
    QString sinpo;
    QString signal;
    QString remarks;
    QString recording;   // the file the audio named; only ever cleared
};

namespace logbook {

// A moment as the form shows it: "2026-12-13 15:24:13" (empty: none).
QString formTime(const QDateTime &utc);
// The texts a form starts with for an entry.
LogFields fieldsOf(const LogEntry &entry);
// A schedule line as the station field offers it: name, language, target, time.
QString lineText(const ScheduleLine &line);

// The station texts the operator starts from: a stored entry's own, else
// the entry when its station came from a line on the air (onAir holds it)
// or a station record, none otherwise.
std::optional<LogEntry> startingChoice(const LogEntry &filled, const QList<ScheduleLine> &onAir);
// The filled entry with the station texts of one offered line.
LogEntry withLine(const LogEntry &filled, const ScheduleLine &line);

// The entry the fields make of base, or nullopt with the reason ("SINPO:
// ..."). The station keeps the choice's source and record while its text
// is the choice's; texts the operator changed are his own ("typed").
std::optional<LogEntry> entryFromFields(const LogEntry &base, const LogFields &fields,
                                        const std::optional<LogEntry> &choice, QString *reason);

} // namespace logbook
