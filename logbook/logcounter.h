#pragma once

#include "logbook/logstore.h"

#include <QObject>
#include <QSet>
#include <QSqlError>
#include <QTimer>

#include <optional>

// The counts below the log window's grid (entries, distinct stations,
// distinct countries), counted in slices between events so that a log of
// any size never holds the window: each slice walks the next SliceRows
// entries of the log's order (newest first, by key) with two short
// statements and keeps the distinct stations and countries seen so far.
// No statement and no read transaction stays open between slices, so saves
// and other positions never wait for the count. known() is emitted when
// the count is complete; a slice that fails emits failed() and is tried
// again after RetryMs.
class LogCounter : public QObject
{
    Q_OBJECT
public:
    static constexpr int SliceRows = 2500;
    static constexpr int RetryMs = 2000;

    explicit LogCounter(const LogStore &log, QObject *parent = nullptr);

    // Counts the filter's entries anew (the count in hand is dropped).
    void start(const LogFilter &filter);
    void stop();
    bool isKnown() const { return m_known; }
    LogCounts counts() const;
    // Slices run since start().
    int slices() const { return m_slices; }
    void setSliceRows(int rows) { m_sliceRows = qMax(1, rows); }

signals:
    void known(const LogCounts &counts);
    void failed(const QSqlError &error);

private:
    bool slice();

    const LogStore &m_log;
    LogFilter m_filter;
    QTimer m_timer;
    int m_sliceRows = SliceRows;
    bool m_running = false;
    bool m_known = false;
    int m_slices = 0;
    std::optional<LogKey> m_after;
    LogTally m_tally;
};
