#pragma once

#include "stations/schedule.h"

#include <QTableWidget>

// The schedule lines of one station, read-only, one row each: time (UTC),
// days ("?" after days that restrict nothing readable), language, target,
// valid dates and remarks.
class ScheduleView : public QTableWidget
{
    Q_OBJECT
public:
    explicit ScheduleView(QWidget *parent = nullptr);

    void showLines(const QList<ScheduleLine> &lines);
    // One row across the columns that says why there are no lines
    // ("schedule A22 ended 2022-10-30").
    void showNote(const QString &note);
    // The row's texts, in column order (what the operator reads).
    QStringList rowTexts(int row) const;
};
