/*
 * Runs the count on a single-shot timer. start() resets the key and the tally and fires at once.
 * Each timeout runs one slice and rearms after 0 ms on success or RetryMs on failure, until the
 * last slice clears m_running.
 */
#include "logbook/logcounter.h"

LogCounter::LogCounter(const LogStore &log, QObject *parent) : QObject(parent), m_log(log)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The last slice clears m_running but still rearms, so the next timeout stops here; so
        // does a timeout after stop().
        if (m_running)
            m_timer.start(slice() ? 0 : RetryMs);
    });
}

void LogCounter::start(const LogFilter &filter)
{
    m_filter = filter;
    m_after.reset();
    m_tally = LogTally();
    m_known = false;
    m_slices = 0;
    m_running = true;
    m_timer.start(0);
}

void LogCounter::stop()
{
    m_running = false;
    m_timer.stop();
}

LogCounts LogCounter::counts() const
{
    return {m_tally.entries, m_tally.stations.size(), m_tally.countries.size()};
}

bool LogCounter::slice()
{
    ++m_slices;
    QSqlError error;
    std::optional<LogKey> end;
    if (!m_log.sliceEnd(m_after, m_sliceRows, &end, &error)
        || !m_log.tally(m_filter, m_after, end, &m_tally, &error)) {
        emit failed(error);
        return false;
    }
    if (end) {
        m_after = end;
        return true;
    }
    m_running = false;
    m_known = true;
    emit known(counts());
    return true;
}
