#include "tuning/stationscanlist.h"

#include "tuning/frequencyentry.h"

StationScanList::StationScanList(QList<qint64> numbers, qsizetype first)
    : m_numbers(std::move(numbers)),
      m_next(qBound<qsizetype>(0, first, qMax<qsizetype>(0, m_numbers.size() - 1)))
{
}

std::optional<qint64> StationScanList::next(const Probe &probe)
{
    while (m_next < m_numbers.size()) {
        const qint64 number = m_numbers.at(m_next++);
        const std::optional<QString> frequency = probe(number);
        if (frequency && tuning::tuningValueForText(*frequency))
            return number;
    }
    return std::nullopt;
}
