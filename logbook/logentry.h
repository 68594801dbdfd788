#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

// One reception in the log (table LOG): what was heard, when, where and how
// well. Texts are kept as typed; an empty text is no value.
struct LogEntry
{
    qint64 number = 0;        // the row's Number; 0 before it is saved
    QDateTime start;          // UTC, to the second
    QDateTime end;            // UTC; invalid when not given
    double frequencyKhz = 0;  // kHz with two decimals
    QString mode;             // the receiver's mode name ("USB", "AM")
    QString station;
    QString country;
    QString language;
    QString target;
    QString site;             // transmitter site
    QString sinpo;            // five digits (SINPO), three (SIO) or empty
    QString signal;           // as read: "S7 (-12 dB)"; empty when none was read
    QString remarks;
    QString profile;          // the profile that heard it ("" the default one)
    QString receiver;         // the receiver model that heard it
    std::optional<qint64> stationNumber;   // the station record it came from
    QString source;           // where the station texts came from: schedule, station, typed
    bool noSchedule = false;  // nothing was on the air at this frequency then
    QDate qslSent;
    QDate qslReceived;
    // The recording of what was heard: a FLAC file's name in the recordings
    // folder of the entry's profile, or a full path when it lies elsewhere
    // (logbook::recordingText); empty when none.
    QString recording;

    bool operator==(const LogEntry &o) const;
    bool operator!=(const LogEntry &o) const { return !(*this == o); }
};

namespace logbook {

// Where the station texts of an entry came from.
inline QString sourceSchedule() { return QStringLiteral("schedule"); }
inline QString sourceStation() { return QStringLiteral("station"); }
inline QString sourceTyped() { return QStringLiteral("typed"); }

// What the entry dialog shows when nothing is on the air at the frequency.
inline QString noScheduleText() { return QStringLiteral("no schedule line"); }

// Why a SINPO text cannot be stored, or an empty text when it can: empty
// (no report), five digits (SINPO) or three (SIO), each 1 to 5. Blanks
// around it are allowed.
QString sinpoProblem(const QString &text);
// Whether a SINPO text is still on its way to a valid one while typing
// (a prefix of one).
bool sinpoIntermediate(const QString &text);

// A moment as LOG holds it: ISO 8601 UTC with seconds, "2026-12-13T15:24:13Z".
QString timeText(const QDateTime &utc);
// The moment of such a text (also without the "Z", or with a "T" or a blank);
// invalid when it is none.
QDateTime timeFromText(const QString &text);
// A frequency as LOG holds it: kHz rounded to two decimals.
double roundedFrequency(double khz);
// The frequency as the log shows and writes it: "9420.00".
QString frequencyText(double khz);

// The signal as read: S-units and dB over S9 ("S7 (-12 dB)", "S9+10 (+10 dB)").
QString signalText(int dbOverS9);

// Text without accents and case: what the log's text filter and the
// matching of a re-import compare ("Rádio Éire" and "RADIO EIRE" agree).
QString folded(const QString &text);
// Text in printable ASCII: accents dropped, a few letters spelt out
// ("ß" as "ss", "Ø" as "O"), anything else as "?". Line breaks stay.
QString asciiText(const QString &text);

// Whether two entries are the same reception: UTC starts in the same
// minute, frequencies within half a kHz, and stations that agree folded.
bool sameReception(const LogEntry &a, const LogEntry &b);

// A recording's file as LOG holds it: its name relative to the recordings
// folder of the entry's profile when it lies inside it (so that it is found
// again after the profile's data folder moved), else its full path.
QString recordingText(const QString &path, const QString &recordingsFolder);
// The full path of a recording as LOG holds it (recordingText).
QString recordingPath(const QString &text, const QString &recordingsFolder);

} // namespace logbook
