/*
 * Shows one station's schedule in a read-only table of six columns. The constructor fixes the
 * headers, the widths of the first five columns and a row height taken from the font. showLines
 * writes one row per line, and showNote replaces every row with a single spanning message.
 * rowTexts reads a row back as text.
 */
#include "stations/scheduleview.h"

#include <QHeaderView>

ScheduleView::ScheduleView(QWidget *parent)
    : QTableWidget(0, 6, parent)
{
    setHorizontalHeaderLabels({QStringLiteral("UTC"), QStringLiteral("Days"), QStringLiteral("Lng"),
                               QStringLiteral("Target"), QStringLiteral("Valid"), QStringLiteral("Remarks")});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {72, 56, 36, 48, 80};
    for (int column = 0; column < 5; ++column)
        horizontalHeader()->resizeSection(column, widths[column]);
    setAccessibleName(QStringLiteral("Schedule of the station"));
}

void ScheduleView::showNote(const QString &note)
{
    // Dropping to zero rows first discards every old item before the one note row is made.
    setRowCount(0);
    setRowCount(1);
    setItem(0, 0, new QTableWidgetItem(note));
    setSpan(0, 0, 1, columnCount());
}

void ScheduleView::showLines(const QList<ScheduleLine> &lines)
{
    // Removes a span left by showNote, which would otherwise cover the first row's columns.
    clearSpans();
    setRowCount(0);
    setRowCount(int(lines.size()));
    for (int row = 0; row < lines.size(); ++row) {
        const ScheduleLine &line = lines.at(row);
        QString valid;
        // Valid shows "from-to" when either end is known, e.g. "2710-" with only validFrom, and
        // stays empty when both are empty.
        if (!line.validFrom.isEmpty() || !line.validTo.isEmpty())
            valid = line.validFrom + QStringLiteral("-") + line.validTo;
        const QString texts[] = {line.time,
                                 line.uncertain ? line.days + QStringLiteral(" ?") : line.days,
                                 line.language, line.target, valid, line.remarks};
        for (int column = 0; column < 6; ++column)
            setItem(row, column, new QTableWidgetItem(texts[column]));
    }
}

QStringList ScheduleView::rowTexts(int row) const
{
    QStringList texts;
    // A cell without an item, as past column 0 of a note row, gives an empty string, so the list
    // always has columnCount entries.
    for (int column = 0; column < columnCount(); ++column)
        texts << (item(row, column) ? item(row, column)->text() : QString());
    return texts;
}
