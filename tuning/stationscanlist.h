#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// The order of a station scan: the record numbers a search showed, in the
// grid's order, fixed when the scan starts. The first pass begins at the
// row that was current and runs to the end of the list; every later pass
// (Loop) runs the whole list from its first row.
//
// When a station's turn comes the list asks for its frequency as the
// display would show it. A station that is gone (deleted since the search)
// or whose frequency lies outside the tuning range is passed over without
// a step; the list itself never changes.
class StationScanList
{
public:
    // The display text of the station's frequency ("5955.00"), or nothing
    // when the station can no longer be found.
    using Probe = std::function<std::optional<QString>(qint64 number)>;

    // first is clamped to the list; a negative one starts at the first row.
    StationScanList(QList<qint64> numbers, qsizetype first);

    // The next station of the running pass that can be tuned, or nothing
    // when the pass has reached the end of the list.
    std::optional<qint64> next(const Probe &probe);
    // Begins another pass at the first row.
    void restart() { m_next = 0; }

    const QList<qint64> &numbers() const { return m_numbers; }
    bool isEmpty() const { return m_numbers.isEmpty(); }

private:
    QList<qint64> m_numbers;
    qsizetype m_next = 0;
};
