/*
 * Feeds a station scan page by page. readPage fetches up to PageSize entries after the last key
 * read, and next walks the current page, skipping stations whose probe text fails
 * tuningValueForText. restart prepares a whole pass from the start. Only the first read can
 * include its starting key; every later read asks strictly after the previous page's last key. The
 * fixed-list constructor wraps its numbers in a source whose keys are list indexes.
 */
#include "tuning/stationscanlist.h"

#include "tuning/frequencyentry.h"

#include <memory>

StationScanList::StationScanList(Source source, QVariant first)
    : m_source(std::move(source)), m_from(std::move(first)), m_inclusive(!m_from.isNull())
{
}

StationScanList::StationScanList(QList<qint64> numbers, qsizetype first) : m_numbers(std::move(numbers))
{
    if (m_numbers.isEmpty())
        return;
    // The lambda holds a shared copy, so copies of this list share one unchanging list.
    auto list = std::make_shared<const QList<qint64>>(m_numbers);
    // The key of an entry is its index in the list.
    m_source = [list](const QVariant &from, bool inclusive, int limit) {
        qsizetype index = from.isNull() ? 0 : from.toLongLong() + (inclusive ? 0 : 1);
        QList<Entry> page;
        for (; index < list->size() && page.size() < limit; ++index)
            page.append({list->at(index), QVariant::fromValue(qint64(index))});
        return page;
    };
    // With 3 numbers, a first of 7 becomes index 2 and a first of -1 becomes index 0.
    m_from = QVariant::fromValue(qint64(qBound<qsizetype>(0, first, list->size() - 1)));
    m_inclusive = true;
}

bool StationScanList::readPage()
{
    if (m_ended || !m_source)
        return false;
    m_page = m_source(m_from, m_inclusive, PageSize);
    m_inPage = 0;
    // Only the first read of a pass includes m_from; later pages begin after it.
    m_inclusive = false;
    if (m_page.isEmpty()) {
        m_ended = true;
        return false;
    }
    m_from = m_page.last().key;
    // A short page is the last one.
    if (m_page.size() < PageSize)
        m_ended = true;
    return true;
}

std::optional<qint64> StationScanList::next(const Probe &probe)
{
    for (;;) {
        if (m_inPage >= m_page.size() && !readPage())
            return std::nullopt;
        const qint64 number = m_page.at(m_inPage++).number;
        const std::optional<QString> frequency = probe(number);
        if (frequency && tuning::tuningValueForText(*frequency))
            return number;
    }
}

void StationScanList::restart()
{
    // Clearing m_from to null makes the next read start from the first entry.
    m_page.clear();
    m_inPage = 0;
    m_from = QVariant();
    m_inclusive = false;
    m_ended = false;
}
