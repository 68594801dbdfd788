#include "logbook/logentry.h"

#include <QTimeZone>

#include <cmath>

bool LogEntry::operator==(const LogEntry &o) const
{
    return number == o.number && start == o.start && end == o.end
        && frequencyKhz == o.frequencyKhz && mode == o.mode && station == o.station
        && country == o.country && language == o.language && target == o.target
        && site == o.site && sinpo == o.sinpo && signal == o.signal && remarks == o.remarks
        && profile == o.profile && receiver == o.receiver && stationNumber == o.stationNumber
        && source == o.source && noSchedule == o.noSchedule && qslSent == o.qslSent
        && qslReceived == o.qslReceived;
}

namespace logbook {

QString sinpoProblem(const QString &text)
{
    const QString report = text.trimmed();
    if (report.isEmpty())
        return QString();
    for (const QChar c : report) {
        if (!c.isDigit())
            return QStringLiteral("\"%1\" is not a digit: SINPO and SIO are digits 1 to 5").arg(c);
        if (c < u'1' || c > u'5')
            return QStringLiteral("%1 is no grade: each digit of SINPO and SIO is 1 to 5").arg(c);
    }
    if (report.size() != 5 && report.size() != 3)
        return QStringLiteral("%1 digits: SINPO has five, SIO three").arg(report.size());
    return QString();
}

bool sinpoIntermediate(const QString &text)
{
    const QString report = text.trimmed();
    if (report.size() > 5)
        return false;
    for (const QChar c : report) {
        if (c < u'1' || c > u'5')
            return false;
    }
    return true;
}

QString timeText(const QDateTime &utc)
{
    if (!utc.isValid())
        return QString();
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

QDateTime timeFromText(const QString &text)
{
    QString t = text.trimmed();
    if (t.endsWith(u'Z') || t.endsWith(u'z'))
        t.chop(1);
    t.replace(u' ', u'T');
    for (const QString &format : {QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm")}) {
        const QDateTime local = QDateTime::fromString(t, format);
        if (local.isValid())
            return QDateTime(local.date(), local.time(), QTimeZone::utc());
    }
    return QDateTime();
}

double roundedFrequency(double khz)
{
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
    if (dbOverS9 > 0)
        units = QStringLiteral("S9+%1").arg(dbOverS9);
    else
        units = QStringLiteral("S%1").arg(std::max(0, 9 + int(std::lround(double(dbOverS9) / 6.0))));
    return QStringLiteral("%1 (%2%3 dB)").arg(units, dbOverS9 > 0 ? QStringLiteral("+") : QString())
        .arg(dbOverS9);
}

namespace {

// Letters that do not decompose into a base letter and marks.
QString spelled(QChar c)
{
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

QString withoutMarks(const QString &text)
{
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
    return withoutMarks(text).toCaseFolded().simplified();
}

QString asciiText(const QString &text)
{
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
    const qint64 minuteA = a.start.toSecsSinceEpoch() / 60;
    const qint64 minuteB = b.start.toSecsSinceEpoch() / 60;
    return minuteA == minuteB && std::abs(a.frequencyKhz - b.frequencyKhz) <= 0.5 + 1e-9
        && folded(a.station) == folded(b.station);
}

} // namespace logbook
