/*
 * Holds the log entry's value rules. It checks SINPO reports, both whole and while being typed,
 * and writes and parses LOG's UTC and frequency texts. It spells out signal readings, folds text
 * for matching and reduces it to printable ASCII, and decides when two entries are one reception.
 * It also maps recording paths to and from the profile's recordings folder. folded and asciiText
 * both rely on withoutMarks, which returns ASCII text unchanged and otherwise decomposes it and
 * drops combining marks.
 */
#include "logbook/logentry.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <cmath>
#include <cstdio>

bool LogEntry::operator==(const LogEntry &o) const
{
    // Every field takes part, Number included, so a saved entry and its unsaved copy compare
    // unequal.
    return number == o.number && start == o.start && end == o.end
        && frequencyKhz == o.frequencyKhz && mode == o.mode && station == o.station
        && country == o.country && language == o.language && target == o.target
        && site == o.site && sinpo == o.sinpo && signal == o.signal && remarks == o.remarks
        && profile == o.profile && receiver == o.receiver && stationNumber == o.stationNumber
        && source == o.source && noSchedule == o.noSchedule && qslSent == o.qslSent
        && qslReceived == o.qslReceived && recording == o.recording;
}

namespace logbook {

QString sinpoProblem(const QString &text)
{
    const QString report = text.trimmed();
    // An empty report is no report, and that is allowed.
    if (report.isEmpty())
        return QString();
    // Characters are checked before the length: "12a45" reports the "a", and "6" reports the
    // grade, not the count.
    for (const QChar c : report) {
        if (!c.isDigit())
            return QStringLiteral("\"%1\" is not a digit: SINPO and SIO are digits 1 to 5").arg(c);
        if (c < u'1' || c > u'5')
            return QStringLiteral("%1 is no grade: each digit of SINPO and SIO is 1 to 5").arg(c);
    }
    // For example, "1234" gives "4 digits: SINPO has five, SIO three".
    if (report.size() != 5 && report.size() != 3)
        return QStringLiteral("%1 digits: SINPO has five, SIO three").arg(report.size());
    return QString();
}

bool sinpoIntermediate(const QString &text)
{
    const QString report = text.trimmed();
    // Nothing longer than five digits can become valid. The empty text and any run of 1 to 5
    // digits count as on their way, so "1234" passes here even though sinpoProblem refuses it.
    if (report.size() > 5)
        return false;
    for (const QChar c : report) {
        if (c < u'1' || c > u'5')
            return false;
    }
    return true;
}

// Both run for every row the log reads or writes: by hand, since Qt's
// format strings cost tens of microseconds a call.
QString timeText(const QDateTime &utc)
{
    if (!utc.isValid())
        return QString();
    // A local time is converted first, so the text always names the UTC moment.
    const QDateTime t = utc.timeSpec() == Qt::UTC ? utc : utc.toUTC();
    const QDate d = t.date();
    const QTime h = t.time();
    char text[32];
    // The output is fixed width, so March 2026 gives "2026-03-…". The buffer holds the 20
    // characters plus the terminator.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), h.hour(),
                  h.minute(), h.second());
    return QString::fromLatin1(text);
}

QDateTime timeFromText(const QString &text)
{
    // "yyyy-MM-dd", then "T" or a blank, "HH:mm" and optionally ":ss" and "Z".
    const QString t = text.trimmed();
    auto number = [&](qsizetype at, qsizetype digits, bool *ok) {
        int value = 0;
        for (qsizetype i = at; i < at + digits; ++i) {
            // isDigit also accepts non-ASCII digits, so the 0x7f check keeps only '0' to '9'. The
            // size check makes a short text fail instead of reading past its end.
            if (i >= t.size() || !t.at(i).isDigit() || t.at(i).unicode() > 0x7f) {
                *ok = false;
                return 0;
            }
            value = value * 10 + (t.at(i).unicode() - u'0');
        }
        return value;
    };
    bool ok = true;
    // Every part shares ok, so one failure sticks. The separators are checked only afterwards.
    const int year = number(0, 4, &ok);
    const int month = number(5, 2, &ok);
    const int day = number(8, 2, &ok);
    const int hour = number(11, 2, &ok);
    const int minute = number(14, 2, &ok);
    qsizetype end = 16;
    int second = 0;
    // end is the length the text must have: 16 without seconds, 19 with them, and one more for a
    // trailing "Z".
    if (ok && t.size() > 16 && t.at(16) == u':') {
        second = number(17, 2, &ok);
        end = 19;
    }
    if (ok && t.size() > end && (t.at(end) == u'Z' || t.at(end) == u'z'))
        ++end;
    // ok guarantees at least 16 characters, so the separator reads are in range. "2026-12-13
    // 15:24" passes with seconds 0.
    if (!ok || t.size() != end || t.at(4) != u'-' || t.at(7) != u'-' || (t.at(10) != u'T' && t.at(10) != u' ')
        || t.at(13) != u':')
        return QDateTime();
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // QDate and QTime refuse impossible values such as "2026-02-30" or hour 24.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, QTimeZone::utc());
}

double roundedFrequency(double khz)
{
    // For example, 5975.456 becomes 597545.6, rounds to 597546, and gives 5975.46.
    return std::round(khz * 100.0) / 100.0;
}

QString frequencyText(double khz)
{
    return QString::number(roundedFrequency(khz), 'f', 2);
}

QString signalText(int dbOverS9)
{
    // The S-units as the status bar shows them (hamlib::sUnitsText: 6 dB a unit).
    QString units;
    // 10 dB gives "S9+10 (+10 dB)". At or below S9 the units are rounded from 6 dB steps: -12
    // gives S7, and -3 gives S8 because lround rounds -0.5 away from zero. -60 would give S-1, so
    // the result is held at S0.
    if (dbOverS9 > 0)
        units = QStringLiteral("S9+%1").arg(dbOverS9);
    else
        units = QStringLiteral("S%1").arg(std::max(0, 9 + int(std::lround(double(dbOverS9) / 6.0))));
    // The "+" is added only above S9; a negative number carries its own minus, and 0 gives "S9 (0
    // dB)".
    return QStringLiteral("%1 (%2%3 dB)").arg(units, dbOverS9 > 0 ? QStringLiteral("+") : QString())
        .arg(dbOverS9);
}

namespace {

// Letters that do not decompose into a base letter and marks.
QString spelled(QChar c)
{
    // An empty result means the character is kept as it is. Besides letters, a few punctuation
    // characters map to ASCII ones.
    switch (c.unicode()) {
    case 0x00DF: return QStringLiteral("ss");
    case 0x00C6: return QStringLiteral("AE");
    case 0x00E6: return QStringLiteral("ae");
    case 0x0152: return QStringLiteral("OE");
    case 0x0153: return QStringLiteral("oe");
    case 0x00D8: return QStringLiteral("O");
    case 0x00F8: return QStringLiteral("o");
    case 0x0110: return QStringLiteral("D");
    case 0x0111: return QStringLiteral("d");
    case 0x0141: return QStringLiteral("L");
    case 0x0142: return QStringLiteral("l");
    case 0x00D0: return QStringLiteral("D");
    case 0x00F0: return QStringLiteral("d");
    case 0x00DE: return QStringLiteral("Th");
    case 0x00FE: return QStringLiteral("th");
    case 0x0131: return QStringLiteral("i");
    case 0x2018: case 0x2019: return QStringLiteral("'");
    case 0x201C: case 0x201D: return QStringLiteral("\"");
    case 0x2013: case 0x2014: return QStringLiteral("-");
    case 0x00A0: return QStringLiteral(" ");
    default: return QString();
    }
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

QString withoutMarks(const QString &text)
{
    // Pure ASCII skips the costly normalization.
    if (isAscii(text))
        return text;
    // Form KD splits accented letters into a base letter and marks, and compatibility forms into
    // plain ones, so "é" ends as "e" once the marks are dropped.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_Enclosing
            || c.category() == QChar::Mark_SpacingCombining)
            continue;
        const QString s = spelled(c);
        if (s.isEmpty())
            out += c;
        else
            out += s;
    }
    return out;
}

} // namespace

QString folded(const QString &text)
{
    // simplified() trims and collapses runs of whitespace, so "Radio  Eire " and "radio eire"
    // agree.
    return withoutMarks(text).toCaseFolded().simplified();
}

QString asciiText(const QString &text)
{
    bool plainAscii = true;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // The allowed set is printable ASCII plus line breaks and tabs; text made only of these is
        // returned unchanged.
        if (!((u >= 0x20 && u < 0x7f) || u == u'\n' || u == u'\r' || u == u'\t')) {
            plainAscii = false;
            break;
        }
    }
    if (plainAscii)
        return text;
    const QString plain = withoutMarks(text);
    QString out;
    out.reserve(plain.size());
    for (const QChar c : plain) {
        const ushort u = c.unicode();
        if ((u >= 0x20 && u < 0x7f) || u == u'\n' || u == u'\r' || u == u'\t')
            out += c;
        else if (c.isLowSurrogate())
            continue;   // the high one already gave its "?"
        else
            out += u'?';
    }
    return out;
}

bool sameReception(const LogEntry &a, const LogEntry &b)
{
    if (!a.start.isValid() || !b.start.isValid())
        return false;
    // Integer division gives whole minutes: 15:24:00 and 15:24:59 agree, 15:24:59 and 15:25:00 do
    // not.
    const qint64 minuteA = a.start.toSecsSinceEpoch() / 60;
    const qint64 minuteB = b.start.toSecsSinceEpoch() / 60;
    // The 1e-9 slack keeps exactly half a kHz, such as 9420.00 against 9420.50, inside the limit
    // despite floating point.
    return minuteA == minuteB && std::abs(a.frequencyKhz - b.frequencyKhz) <= 0.5 + 1e-9
        && folded(a.station) == folded(b.station);
}

QString recordingText(const QString &path, const QString &recordingsFolder)
{
    if (path.trimmed().isEmpty())
        return QString();
    // Both paths are made absolute and cleaned, so "a/../b" forms compare equal.
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString folder = QDir::cleanPath(QFileInfo(recordingsFolder).absoluteFilePath());
    // Adding the '/' keeps a sibling folder such as "recordings2" from matching "recordings". An
    // empty folder always gives the full path.
    if (!recordingsFolder.isEmpty() && file.startsWith(folder + u'/'))
        return file.mid(folder.size() + 1);
    return file;
}

QString recordingPath(const QString &text, const QString &recordingsFolder)
{
    if (text.trimmed().isEmpty())
        return QString();
    // Absolute texts are kept; relative ones are joined to the folder, which undoes recordingText.
    if (QDir::isAbsolutePath(text))
        return QDir::cleanPath(text);
    return QDir::cleanPath(QDir(recordingsFolder).filePath(text));
}

} // namespace logbook
