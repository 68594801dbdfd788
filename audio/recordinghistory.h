#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The files recorded lately, as the window saw them begin and end: what a
// log entry made during a recording, or shortly after it, names.
namespace audio {

struct RecordedFile
{
    QString path;
    double kHz = 0;      // the frequency the file holds
    QDateTime start;     // UTC
    QDateTime end;       // UTC; invalid while the file is still being written
};

// The frequency a recording's file name gives ("..._6070.00_Station.flac"),
// none for a name of another form.
std::optional<double> recordingKhz(const QString &fileName);

class RecordingHistory
{
public:
    static constexpr int Kept = 16;

    void started(const QString &path, const QDateTime &utc);
    void ended(const QString &path, const QDateTime &utc);
    // Oldest first.
    QList<RecordedFile> files() const { return m_files; }

private:
    QList<RecordedFile> m_files;
};

} // namespace audio
