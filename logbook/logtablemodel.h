#pragma once

#include "logbook/logstore.h"

#include <QAbstractTableModel>
#include <QList>

// The log window's grid: the entries of a filter, newest first, read a page
// at a time by keyset (the rows after the last one read) as the grid
// scrolls down, so the first screen costs one short statement on either
// engine whatever the log's size. Each read runs to its end at once: no
// statement stays open between reads.
class LogTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int PageRows = 128;
    enum Column { Utc, Frequency, Mode, Station, Country, Language, Target, Sinpo, Signal, Remarks, Profile, ColumnCount };

    explicit LogTableModel(LogStore &log, QObject *parent = nullptr);

    // Reads the first page of the filter's result; false with error.
    bool setFilter(const LogFilter &filter, QSqlError *error);
    const LogFilter &filter() const { return m_filter; }
    // The entry of a row (nullptr outside the rows read).
    const LogEntry *entryAt(int row) const;

    // The names of the columns as VELM.INI keeps their widths.
    static QString columnKey(int column);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    LogStore &m_log;
    LogFilter m_filter;
    QList<LogEntry> m_rows;
    bool m_atEnd = true;
};
