/*
 * Builds a recording's file name, its tag texts and the recordings folder path. The frequency is
 * printed with two decimals in both the name and the comment, and the name's form is the one the
 * recording history reads the frequency back from.
 */
#include "audio/recordingname.h"

#include "app/profile.h"

#include <QDir>
#include <QStandardPaths>

namespace audio {

namespace {

QString kHzText(double kHz) { return QString::number(kHz, 'f', 2); }

bool keptInName(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.')
           || c == QLatin1Char('+');
}

} // namespace

QString fileNameSafe(const QString &station)
{
    constexpr int MaxLength = 80;
    QString safe;
    for (const QChar c : station.trimmed()) {
        // A dot is kept except as the first kept character. Example: ".Radio Free/FM" becomes
        // "_Radio_Free_FM", because each unkept character adds "_" only when the text does not
        // already end in one.
        const bool keep = keptInName(c) && !(safe.isEmpty() && c == QLatin1Char('.'));
        if (keep)
            safe += c;
        else if (!safe.endsWith(QLatin1Char('_')))
            safe += QLatin1Char('_');
    }
    // The cut comes after the replacements, so it counts characters of the result.
    return safe.left(MaxLength);
}

QString recordingFileName(const QDateTime &startUtc, const RecordingSubject &subject)
{
    // Example: 15:24:13 UTC and 6070 kHz give "…T152413Z_6070.00". The time has no colons.
    QString name = startUtc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHHmmss")) + QLatin1Char('Z')
                   + QLatin1Char('_') + kHzText(subject.kHz);
    const QString station = fileNameSafe(subject.station);
    if (!station.isEmpty())
        name += QLatin1Char('_') + station;
    return name + QStringLiteral(".flac");
}

QString recordingDate(const QDateTime &startUtc)
{
    return startUtc.toUTC().toString(Qt::ISODate);
}

QString recordingComment(const RecordingSubject &subject)
{
    QString text = kHzText(subject.kHz) + QStringLiteral(" kHz");
    if (!subject.mode.isEmpty())
        text += QLatin1Char(' ') + subject.mode;
    if (!subject.receiver.isEmpty())
        text += QStringLiteral(", ") + subject.receiver;
    return text;
}

QString recordingsFolder() { return recordingsFolder(profile::current()); }

QString recordingsFolder(const QString &profile)
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty or relative XDG_DATA_HOME is not used, and the home folder's .local/share takes its
    // place.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    QString folder = base + QStringLiteral("/MAREND");
    if (!profile.isEmpty())
        folder += QStringLiteral("/profiles/") + profile;
    return folder + QStringLiteral("/recordings");
}

} // namespace audio
