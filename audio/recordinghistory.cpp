/*
 * Keeps the newest Kept recordings in start order: started appends one with an invalid end, and
 * ended closes the newest open one with that path.
 */
#include "audio/recordinghistory.h"

#include <QFileInfo>

namespace audio {

std::optional<double> recordingKhz(const QString &fileName)
{
    // completeBaseName cuts only at the last dot, so "…_6070.00_Station.flac" keeps 6070.00 whole
    // as the second part.
    const QStringList parts = QFileInfo(fileName).completeBaseName().split(u'_');
    if (parts.size() < 2)
        return std::nullopt;
    bool ok = false;
    const double khz = parts.at(1).toDouble(&ok);
    return ok && khz > 0 ? std::optional<double>(khz) : std::nullopt;
}

void RecordingHistory::started(const QString &path, const QDateTime &utc)
{
    m_files << RecordedFile{path, recordingKhz(path).value_or(0), utc.toUTC(), QDateTime()};
    while (m_files.size() > Kept)
        m_files.removeFirst();
}

void RecordingHistory::ended(const QString &path, const QDateTime &utc)
{
    // Searching from the newest means a path started twice closes only its later open entry.
    for (qsizetype i = m_files.size() - 1; i >= 0; --i) {
        if (m_files.at(i).path == path && !m_files.at(i).end.isValid()) {
            m_files[i].end = utc.toUTC();
            return;
        }
    }
}

} // namespace audio
