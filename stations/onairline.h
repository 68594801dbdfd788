#pragma once

#include "stations/schedule.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;
class StationStore;

// The main window's line of what is on the air at the tuned frequency:
// the schedule lines of stored stations within OnAirToleranceKhz that are
// on the air now, the first as "name, language, target, time" (with " ?"
// when its days are uncertain) and " +N" for the others; the tool tip lists
// them all, each with its ITU code and remarks (the transmitter site).
// Empty when nothing is scheduled there; when the stored schedule is out of
// season it says so ("schedule A22 ended 2022-10-30"). It is read again at each
// tuning (setFrequency) and at each full minute of the clock.
//
// The clock is the system's UTC time unless a test hands it another.
class OnAirLine : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    OnAirLine(const StationStore &store, QLabel *label, QObject *parent = nullptr);

    void setClock(Clock clock);
    QDateTime now() const { return m_clock(); }
    // The tuned frequency in kHz; the line is read again.
    void setFrequency(double frequencyKhz);
    // Reads the line again for the frequency last set.
    void refresh();

    // The line's text for the lines on the air there, in their order.
    static QString text(const QList<ScheduleLine> &lines);
    // A line as shown: the UTC time it was read for first ("14:32 UTC: "),
    // since the schedule's times are UTC and the status bar's clock is
    // local; an empty line stays empty.
    static QString timedText(const QDateTime &now, const QString &text);

private:
    void armMinuteTimer();

    const StationStore &m_store;
    QLabel *m_label;
    Clock m_clock;
    std::optional<double> m_frequency;
    QTimer m_minute;
};
