#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <functional>
#include <optional>

// The order of a station scan: the stations of a search's result in the
// grid's order. The first pass begins at the row that was current and runs
// to the end of the result; every later pass (Loop) runs the whole result
// from its first row.
//
// The stations come from a source in pages, as the scan reaches them, so
// a result of any size costs one page of memory and the first station is
// tuned at once. A source over the search reads the result from the engine
// (the stations the search finds when their page is read); a fixed list of
// record numbers is a source too.
//
// When a station's turn comes the list asks for its frequency as the
// display would show it. A station that is gone (deleted since the search)
// or whose frequency lies outside the tuning range is passed over without
// a step.
class StationScanList
{
public:
    // The display text of the station's frequency ("5955.00"), or nothing
    // when the station can no longer be found.
    using Probe = std::function<std::optional<QString>(qint64 number)>;

    // One station of the result and its place in the result's order.
    struct Entry
    {
        qint64 number = 0;
        QVariant key;
    };
    // At most limit entries in the result's order: from the start when from
    // is null, else after the entry whose key is from (at it and after, with
    // inclusive). An empty page ends the pass.
    using Source = std::function<QList<Entry>(const QVariant &from, bool inclusive, int limit)>;

    // Stations read per page.
    static constexpr int PageSize = 256;

    StationScanList() = default;
    // The result of source, from the entry whose key is first (null: the
    // start).
    StationScanList(Source source, QVariant first);
    // A fixed list; first is clamped to the list, a negative one starts at
    // the first row.
    StationScanList(QList<qint64> numbers, qsizetype first);

    // The next station of the running pass that can be tuned, or nothing
    // when the pass has reached the end of the result.
    std::optional<qint64> next(const Probe &probe);
    // Begins another pass at the first row.
    void restart();

    bool isEmpty() const { return !m_source; }
    // The numbers of a fixed list (empty for any other source).
    const QList<qint64> &numbers() const { return m_numbers; }

private:
    bool readPage();

    Source m_source;
    QList<qint64> m_numbers;
    QList<Entry> m_page;
    qsizetype m_inPage = 0;
    QVariant m_from;
    bool m_inclusive = false;
    bool m_ended = false;
};

Q_DECLARE_METATYPE(StationScanList)
