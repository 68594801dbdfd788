#include "stations/onairline.h"

#include "stations/stationstore.h"

#include <QLabel>

namespace {

QString describe(const ScheduleLine &line)
{
    QStringList parts;
    for (const QString &part : {line.name, line.language, line.target, line.time}) {
        if (!part.isEmpty())
            parts << part;
    }
    QString text = parts.join(QStringLiteral(", "));
    if (line.uncertain)
        text += QStringLiteral(" ?");
    return text;
}

// A line as the tool tip lists it: also its own ITU code and its remarks
// (the transmitter site), which the line itself leaves out.
QString describeFully(const ScheduleLine &line)
{
    QStringList parts;
    for (const QString &part : {line.name, line.language, line.target, line.time, line.country, line.remarks}) {
        if (!part.isEmpty())
            parts << part;
    }
    QString text = parts.join(QStringLiteral(", "));
    if (line.uncertain)
        text += QStringLiteral(" ?");
    return text;
}

} // namespace

OnAirLine::OnAirLine(const StationStore &store, QLabel *label, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_label(label),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_minute.setSingleShot(true);
    // The timer may fire a little early; the line is read for the minute
    // the clock then shows, and the next full minute is aimed at anew.
    m_minute.setTimerType(Qt::PreciseTimer);
    connect(&m_minute, &QTimer::timeout, this, &OnAirLine::refresh);
    m_label->setAccessibleDescription(QStringLiteral("on the air at the tuned frequency"));
}

void OnAirLine::setClock(Clock clock)
{
    m_clock = std::move(clock);
    refresh();
}

void OnAirLine::setFrequency(double frequencyKhz)
{
    m_frequency = frequencyKhz;
    refresh();
}

void OnAirLine::refresh()
{
    QList<ScheduleLine> lines;
    const QDateTime now = m_clock();
    QString seasonNote;
    if (m_frequency && m_store.isOpen()) {
        QSqlError error;
        // A failed read leaves the line empty: the station actions report
        // the database's troubles, this line has no say.
        lines = onAirLines(m_store, now, m_frequency, OnAirToleranceKhz, &error);
        if (lines.isEmpty())
            seasonNote = scheduleSeasonNote(m_store, now, &error);
    }
    m_label->setText(timedText(now, lines.isEmpty() ? seasonNote : text(lines)));
    QStringList all;
    for (const ScheduleLine &line : std::as_const(lines))
        all << describeFully(line);
    m_label->setToolTip(all.join(u'\n'));
    armMinuteTimer();
}

void OnAirLine::armMinuteTimer()
{
    const QDateTime now = m_clock();
    const QTime time = now.time();
    const int intoMinute = time.second() * 1000 + time.msec();
    m_minute.start(60000 - intoMinute);
}

QString OnAirLine::timedText(const QDateTime &now, const QString &text)
{
    if (text.isEmpty())
        return text;
    return now.toUTC().toString(QStringLiteral("HH:mm")) + QStringLiteral(" UTC: ") + text;
}

QString OnAirLine::text(const QList<ScheduleLine> &lines)
{
    if (lines.isEmpty())
        return QString();
    QString first = describe(lines.first());
    if (lines.size() > 1)
        first += QStringLiteral(" +%1").arg(lines.size() - 1);
    return first;
}
