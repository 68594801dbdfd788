#pragma once

#include "stations/searchstatement.h"
#include "stations/stationstore.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <limits>
#include <optional>

// The result of a search for the search window's grid, read from the
// engine in pages by position.
//
// A search reads the page at its start (or the pages around the station it
// locates) and shows it at once; its row count comes afterwards, counted in
// slices between events (by keyset from the last row known, a slice's end
// found by its offset), so the window is never held by a large result.
// Until the count is known rowCount() is the rows known to be there, and it
// grows with each slice: the grid's scroll bar and its counts follow, and
// countKnown() is emitted when the count is complete.
//
// Rows whose place is not known yet: the pages around a located station
// deep in the result, and the last page (fetchEnd(), Ctrl+End), are read
// by keyset from the station's key (or backwards from the end) and shown
// at once, as an island of rows after the rows counted from the start.
// The count's slices stop at the island's first key; the rows they find
// are inserted before it, so its rows move down to their true places, and
// when the count reaches it, it joins the rows counted. Rows after a
// located station's island come a page at a time (fetchMore(), the grid's
// scroll bar at its bottom); finishCount() counts everything at once.
//
// The grid reads only the pages it shows: a page next to one it holds by
// keyset on the result's order (rows after the last key, or before the
// first), any other by its position (from whichever end of the result is
// nearer, once the count is known; in an island, from its first key). A
// few pages are kept, the ones used last. The row of any other station is
// found by counting the rows that sort before it.
//
// Every read is a statement that runs to its end and is finished at once:
// no statement and no read transaction stays open between reads, so saves,
// other positions and imports never wait for the window. A row deleted or
// added by another connection meanwhile shifts the rows after it by one:
// at worst a row shows once more or once less until the next search, and
// rows beyond the end of a result that shrank show empty.
//
// The store reconnects by itself (a restarted server): the next page read
// after a lost connection makes a new one. A read that fails leaves its
// rows empty and is tried again when they are shown again after a pause.
class StationResultModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Rows read by one statement, and pages kept.
    static constexpr int PageRows = 128;
    static constexpr int KeptPages = 12;

    explicit StationResultModel(const StationStore &store, QObject *parent = nullptr);

    // Runs a search: reads the page at its start, or, with locate, the pages
    // around the station with that Number when it is in the result, and
    // starts counting its rows. False with error set when the engine fails;
    // the model is then empty.
    bool setSearch(const SearchCriteria &criteria, std::optional<qint64> locate, QSqlError *error);
    // Empties the model (no columns, no rows).
    void clear();
    bool hasSearch() const { return m_hasSearch; }
    const SearchCriteria &criteria() const { return m_criteria; }

    // The row of the station with that Number, or -1 when it is not in the
    // result (or the engine fails).
    int rowOf(qint64 number, QSqlError *error = nullptr);

    // The result's columns, as the engine names them.
    QSqlRecord record() const { return m_record; }
    // The value stored in a cell, null when there is none.
    QVariant value(int row, int column) const;
    // The key of a row in the result's order (nothing for an empty row).
    std::optional<ResultKey> keyAt(int row) const;
    int numberColumn() const { return m_numberColumn; }

    // The last error of a page read (invalid when the last one worked).
    QSqlError lastError() const { return m_lastError; }
    // Rows held in memory right now, and statements run since the search.
    int cachedRows() const;
    int reads() const { return m_reads; }
    // Statements run to count the result since the search.
    int countReads() const { return m_countReads; }

    // The result's row count is known (rowCount() is then all of it).
    bool isCountKnown() const { return m_countKnown; }
    // The row is at its place in the result (not in an island whose rows
    // before it are still being counted).
    bool isRowPlaced(int row) const { return !m_island || row < m_headRows; }
    // Counts the rest of the result now.
    void finishCount();
    // Makes the result's last rows the model's last ones at once: the last
    // page, read backwards, ends the rows (their places follow with the
    // count). True when the end is among the rows.
    Q_INVOKABLE bool fetchEnd();

    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display: each value as the text of what is stored (605.0 shows "605",
    // 1008.5 "1008.5", never a number formatted by the locale; see
    // displayText()); Edit: the value as stored.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

signals:
    // The count of the result is complete: rowCount() is all of it.
    void countKnown(int rows);

private:
    struct Page
    {
        int first = 0;                // row of rows.at(0)
        QList<QVariantList> rows;     // an empty list: no row there (now)
        qint64 lastUse = 0;
        bool failed = false;
        QElapsedTimer age;
        int end() const { return first + int(rows.size()); }
    };

    // The text the grid shows for a value of that column.
    QString displayText(int column, const QVariant &value) const;

    const QVariantList *rowAt(int row) const;
    const Page *pageFor(int row) const;
    const Page *keep(Page page) const;
    bool readPage(const ResultSlice &slice, QList<QVariantList> *rows, QSqlError *error) const;
    std::optional<ResultKey> keyOf(const QVariantList &row) const;
    std::optional<ResultKey> firstKey(const Page &page) const;
    std::optional<ResultKey> lastKey(const Page &page) const;
    std::optional<ResultKey> locate(qint64 number, int *row, QSqlError *error);
    void forget();
    void readAround(const ResultKey &key);
    // One slice of the count; false when it failed.
    bool countSlice();
    // Rows from the start that are known to be there, as soon as they are
    // (inserted before an island).
    void growTo(int rows);
    void countDone(int rows);
    // The count has reached the island: `before` rows precede it.
    void joinIsland(int before);
    void dropIsland();
    // The page after the island's last row; false when it failed.
    bool extendIsland();
    // Counts the rows from m_countFrom up to the island (or to the end); -1
    // when it failed.
    int countRest();

    const StationStore &m_store;
    SearchCriteria m_criteria;
    bool m_hasSearch = false;
    // Rows known to be there: the m_headRows from the start, then the
    // island's.
    int m_count = 0;
    int m_headRows = 0;
    struct Island
    {
        ResultKey first;
        ResultKey last;
        int rows = 0;
        bool reachesEnd = false;   // its last row is the result's
    };
    std::optional<Island> m_island;
    // The count: rows counted from the start up to the key m_countFrom
    // (nothing: the start), and the rows the next slice walks.
    bool m_countKnown = false;
    int m_counted = 0;
    std::optional<ResultKey> m_countFrom;
    int m_sliceRows = 0;
    int m_countReads = 0;
    QTimer m_countTimer;
    QSqlRecord m_record;
    int m_numberColumn = -1;
    int m_frequencyColumn = -1;
    QHash<int, QVariant> m_headers;
    // The station the search located, and its row.
    std::optional<qint64> m_locatedNumber;
    int m_locatedRow = -1;

    mutable QList<Page> m_pages;
    mutable qint64 m_useClock = 0;
    // Rows from m_endRow on and before m_beginRow are known to be empty:
    // the result ended there when it was read (rows deleted since it was
    // counted).
    mutable int m_endRow = std::numeric_limits<int>::max();
    mutable int m_beginRow = 0;
    mutable int m_reads = 0;
    mutable QSqlError m_lastError;
};
