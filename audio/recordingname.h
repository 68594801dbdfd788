#pragma once

#include <QDateTime>
#include <QString>

// Where recordings go and what they are called.
namespace audio {

// What a recording is of: its file name and tags come from it.
struct RecordingSubject
{
    double kHz = 0;
    QString station;    // the on-air line's station, else the recalled one; may be empty
    QString mode;       // "AM", "USB", ...; may be empty
    QString receiver;   // the receiver's name
};

// "2026-12-13T152413Z_6070.00_Radio_Free.flac": the UTC start, the
// frequency in kHz with two decimals, the station with every character that
// is unsafe in a file name replaced by "_" (without a station the name ends
// after the frequency).
QString recordingFileName(const QDateTime &startUtc, const RecordingSubject &subject);
// The station text as it stands in a file name: letters (any script),
// digits, "-", "." and "+" stay; everything else, and a leading dot, becomes
// "_"; runs of "_" are one; at most 80 characters.
QString fileNameSafe(const QString &station);

// The tags: TITLE the station, DATE the UTC start (ISO 8601), COMMENT
// frequency, mode and receiver ("6070.00 kHz AM, Built-in receiver").
QString recordingDate(const QDateTime &startUtc);
QString recordingComment(const RecordingSubject &subject);

// The profile's recordings folder: $XDG_DATA_HOME/MAREND/recordings (by
// default ~/.local/share/MAREND/recordings), profiles/NAME/recordings inside
// it for a named profile. Not created here.
QString recordingsFolder();
// The recordings folder of a profile by its name ("" the default one).
QString recordingsFolder(const QString &profile);

} // namespace audio
