#include "stations/stationresultmodel.h"

#include "stations/stationstore.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace {

// A page next to one held is read by keyset up to this many rows away;
// further away a page is read by its position.
constexpr int KeysetReach = 4 * StationResultModel::PageRows;
// A page whose read failed is read again when shown after this pause.
constexpr qint64 RetryMs = 2000;
// The rows a slice of the count walks: it starts with FirstSlice and
// doubles while a slice takes less than QuickSliceMs, halves while one
// takes more than SlowSliceMs, so that events are served between slices
// on any machine.
constexpr int FirstSlice = 8192;
constexpr int MinSlice = 1024;
constexpr int MaxSlice = 1 << 20;
constexpr qint64 QuickSliceMs = 8;
constexpr qint64 SlowSliceMs = 30;

} // namespace

StationResultModel::StationResultModel(const StationStore &store, QObject *parent)
    : QAbstractTableModel(parent), m_store(store)
{
    m_countTimer.setSingleShot(true);
    connect(&m_countTimer, &QTimer::timeout, this, [this] {
        if (m_hasSearch && !m_countKnown)
            m_countTimer.start(countSlice() ? 0 : int(RetryMs));
    });
}

void StationResultModel::clear()
{
    beginResetModel();
    forget();
    endResetModel();
}

void StationResultModel::forget()
{
    m_hasSearch = false;
    m_count = 0;
    m_headRows = 0;
    m_island.reset();
    m_countTimer.stop();
    m_countKnown = false;
    m_counted = 0;
    m_countFrom.reset();
    m_sliceRows = FirstSlice;
    m_countReads = 0;
    m_record = QSqlRecord();
    m_numberColumn = m_frequencyColumn = -1;
    m_locatedNumber.reset();
    m_locatedRow = -1;
    m_pages.clear();
    m_endRow = std::numeric_limits<int>::max();
    m_beginRow = 0;
    m_reads = 0;
    m_lastError = QSqlError();
    m_headers.clear();
}

bool StationResultModel::setSearch(const SearchCriteria &criteria, std::optional<qint64> locateNumber,
                                   QSqlError *error)
{
    beginResetModel();
    forget();
    m_criteria = criteria;
    m_hasSearch = true;

    QSqlError failure;
    std::optional<ResultKey> key;
    if (locateNumber) {
        ResultSlice find;
        find.read = ResultSlice::Key;
        find.number = *locateNumber;
        ++m_reads;
        m_store.readRows(m_store.resultStatement(m_criteria, find),
                         [&](const QSqlQuery &q) { key = ResultKey{q.value(0), q.value(1).toLongLong()}; },
                         nullptr, &failure);
    }

    if (!failure.isValid()) {
        if (key) {
            m_locatedNumber = locateNumber;
            readAround(*key);
        } else {
            // The page at the start, which also tells the result's columns
            // when it has no rows. A page that is not full is the whole
            // result.
            ResultSlice first;
            first.limit = PageRows;
            Page page;
            if (readPage(first, &page.rows, &failure)) {
                m_count = m_headRows = int(page.rows.size());
                if (page.rows.size() < PageRows) {
                    m_countKnown = true;
                } else {
                    m_counted = m_count;
                    m_countFrom = lastKey(page);
                }
                if (!page.rows.isEmpty())
                    keep(std::move(page));
            }
        }
        if (!failure.isValid() && m_lastError.isValid())
            failure = m_lastError;
    }
    if (failure.isValid())
        forget();
    endResetModel();
    if (m_hasSearch && !m_countKnown)
        m_countTimer.start(0);
    if (error)
        *error = failure;
    return !failure.isValid();
}

// The key of the station in the result and the number of rows before it
// (counted along the result's order up to its key); nothing when it is not
// there.
std::optional<ResultKey> StationResultModel::locate(qint64 number, int *row, QSqlError *error)
{
    *row = -1;
    std::optional<ResultKey> key;
    ResultSlice find;
    find.read = ResultSlice::Key;
    find.number = number;
    ++m_reads;
    if (!m_store.readRows(m_store.resultStatement(m_criteria, find),
                          [&](const QSqlQuery &q) { key = ResultKey{q.value(0), q.value(1).toLongLong()}; },
                          nullptr, error)
        || !key)
        return std::nullopt;

    ResultSlice count;
    count.read = ResultSlice::Count;
    count.from = key;
    count.backwards = true;
    int before = -1;
    ++m_reads;
    if (!m_store.readRows(m_store.resultStatement(m_criteria, count),
                          [&](const QSqlQuery &q) { before = q.value(0).toInt(); }, nullptr, error)
        || before < 0)
        return std::nullopt;
    *row = before;
    return key;
}

// The pages on either side of a located station's key: the page from it
// on, and half a page before it. When that half page is not full the
// station's row is known (the rows before it are all there); otherwise
// the pages are an island whose place the count finds.
void StationResultModel::readAround(const ResultKey &key)
{
    QSqlError failure;
    Page after;
    ResultSlice forward;
    forward.from = key;
    forward.inclusive = true;
    forward.limit = PageRows;
    if (!readPage(forward, &after.rows, &failure) || after.rows.isEmpty())
        return;
    Page before;
    ResultSlice backward;
    backward.from = key;
    backward.backwards = true;
    backward.limit = PageRows / 2;
    if (!readPage(backward, &before.rows, &failure))
        return;
    std::reverse(before.rows.begin(), before.rows.end());
    const int beforeRows = int(before.rows.size());
    const bool endsResult = after.rows.size() < PageRows;
    const std::optional<ResultKey> firstRow = beforeRows > 0 ? firstKey(before) : firstKey(after);
    const std::optional<ResultKey> lastRow = lastKey(after);
    if (!firstRow || !lastRow)
        return;

    m_locatedRow = beforeRows;
    m_count = beforeRows + int(after.rows.size());
    after.first = beforeRows;
    if (beforeRows < backward.limit) {
        // From the start of the result.
        m_headRows = m_count;
        if (endsResult) {
            m_countKnown = true;
        } else {
            m_counted = m_count;
            m_countFrom = lastRow;
        }
    } else {
        m_island = Island{*firstRow, *lastRow, m_count, endsResult};
    }
    if (beforeRows > 0)
        keep(std::move(before));
    keep(std::move(after));
}

// Counts the rows of the next slice: the row a slice's length after the
// last one counted ends it; when there is none before the island (or the
// end), the rest up to it is counted.
bool StationResultModel::countSlice()
{
    if (!m_hasSearch || m_countKnown)
        return true;
    QElapsedTimer timer;
    timer.start();
    QSqlError failure;
    std::optional<ResultKey> end;
    ResultSlice step;
    step.from = m_countFrom;
    if (m_island)
        step.to = m_island->first;
    step.limit = 1;
    step.offset = m_sliceRows - 1;
    ++m_countReads;
    if (!m_store.readRows(m_store.resultStatement(m_criteria, step),
                          [&](const QSqlQuery &q) {
                              QVariantList values;
                              for (int c = 0; c < q.record().count(); ++c)
                                  values << q.value(c);
                              end = keyOf(values);
                          },
                          nullptr, &failure))
        return false;
    if (end) {
        m_counted += m_sliceRows;
        m_countFrom = end;
        growTo(m_counted);
    } else if (countRest() < 0) {
        return false;
    }
    const qint64 took = timer.elapsed();
    if (took < QuickSliceMs)
        m_sliceRows = qMin(MaxSlice, m_sliceRows * 2);
    else if (took > SlowSliceMs)
        m_sliceRows = qMax(MinSlice, m_sliceRows / 2);
    return true;
}

int StationResultModel::countRest()
{
    ResultSlice rest;
    rest.read = ResultSlice::Count;
    rest.from = m_countFrom;
    if (m_island)
        rest.to = m_island->first;
    int rows = -1;
    ++m_countReads;
    QSqlError failure;
    if (!m_store.readRows(m_store.resultStatement(m_criteria, rest),
                          [&](const QSqlQuery &q) { rows = q.value(0).toInt(); }, nullptr, &failure)
        || rows < 0)
        return -1;
    if (m_island)
        joinIsland(m_counted + rows);
    else
        countDone(m_counted + rows);
    return rows;
}

void StationResultModel::growTo(int rows)
{
    if (m_countKnown || rows <= m_headRows)
        return;
    const int added = rows - m_headRows;
    beginInsertRows(QModelIndex(), m_headRows, rows - 1);
    if (m_island) {
        // The island's rows move down to make room.
        for (Page &page : m_pages) {
            if (page.first >= m_headRows)
                page.first += added;
        }
        if (m_locatedRow >= m_headRows)
            m_locatedRow += added;
        if (m_endRow != std::numeric_limits<int>::max() && m_endRow >= m_headRows)
            m_endRow += added;
    }
    m_headRows = rows;
    m_count += added;
    endInsertRows();
}

void StationResultModel::joinIsland(int before)
{
    growTo(before);
    const Island island = *m_island;
    m_island.reset();
    m_headRows += island.rows;
    m_counted = m_headRows;
    m_countFrom = island.last;
    if (island.reachesEnd)
        countDone(m_headRows);
}

void StationResultModel::dropIsland()
{
    if (!m_island)
        return;
    beginRemoveRows(QModelIndex(), m_headRows, m_count - 1);
    m_pages.removeIf([this](const Page &page) { return page.first >= m_headRows; });
    if (m_locatedRow >= m_headRows) {
        m_locatedNumber.reset();
        m_locatedRow = -1;
    }
    if (m_endRow >= m_headRows)
        m_endRow = std::numeric_limits<int>::max();
    m_island.reset();
    m_count = m_headRows;
    endRemoveRows();
}

bool StationResultModel::extendIsland()
{
    ResultSlice next;
    next.from = m_island->last;
    next.limit = PageRows;
    Page page;
    QSqlError failure;
    if (!readPage(next, &page.rows, &failure))
        return false;
    const int rows = int(page.rows.size());
    if (rows < PageRows)
        m_island->reachesEnd = true;
    if (rows == 0)
        return true;
    const std::optional<ResultKey> last = lastKey(page);
    if (!last)
        return false;
    beginInsertRows(QModelIndex(), m_count, m_count + rows - 1);
    page.first = m_count;
    keep(std::move(page));
    m_island->last = *last;
    m_island->rows += rows;
    m_count += rows;
    endInsertRows();
    return true;
}

// The count is complete. A result that shrank below the rows shown (rows
// deleted meanwhile) keeps them: they show empty, as rows read past the
// end do.
void StationResultModel::countDone(int rows)
{
    growTo(rows);
    m_countKnown = true;
    m_countTimer.stop();
    emit countKnown(m_count);
}

// The rest in one statement (two with an island): the engine counts faster
// than it walks to the ends of slices.
void StationResultModel::finishCount()
{
    if (!m_hasSearch || m_countKnown)
        return;
    if (m_island && countRest() < 0)
        return;
    if (!m_countKnown)
        countRest();
}

bool StationResultModel::fetchEnd()
{
    if (!m_hasSearch || m_countKnown || (m_island && m_island->reachesEnd))
        return true;
    dropIsland();
    ResultSlice last;
    last.backwards = true;
    last.limit = PageRows;
    Page page;
    QSqlError failure;
    if (!readPage(last, &page.rows, &failure))
        return false;
    std::reverse(page.rows.begin(), page.rows.end());
    const int rows = int(page.rows.size());
    // The rows counted already reach into the last page: the rest is few.
    for (const QVariantList &row : std::as_const(page.rows)) {
        const std::optional<ResultKey> key = keyOf(row);
        if (key && m_countFrom && key->number == m_countFrom->number) {
            finishCount();
            return m_countKnown;
        }
    }
    const std::optional<ResultKey> first = firstKey(page), end = lastKey(page);
    if (!first || !end) {
        if (rows == 0)
            finishCount();
        return m_countKnown;
    }
    if (!m_countFrom && rows < PageRows) {
        // The whole result.
        page.first = 0;
        keep(std::move(page));
        m_counted = rows;
        m_countFrom = end;
        countDone(rows);
        return true;
    }
    beginInsertRows(QModelIndex(), m_count, m_count + rows - 1);
    page.first = m_count;
    keep(std::move(page));
    m_island = Island{*first, *end, rows, true};
    m_count += rows;
    endInsertRows();
    return true;
}

bool StationResultModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_hasSearch && !m_countKnown && !(m_island && m_island->reachesEnd);
}

// The grid at the bottom of its rows: the next page, after the island or
// after the rows counted.
void StationResultModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    if (m_island) {
        extendIsland();
        return;
    }
    ResultSlice next;
    next.from = m_countFrom;
    next.limit = PageRows;
    Page page;
    QSqlError failure;
    if (!readPage(next, &page.rows, &failure))
        return;
    const int rows = int(page.rows.size());
    if (rows < PageRows) {
        countDone(m_counted + rows);
        return;
    }
    page.first = m_counted;
    const std::optional<ResultKey> last = lastKey(page);
    keep(std::move(page));
    m_counted += rows;
    m_countFrom = last;
    growTo(m_counted);
}

int StationResultModel::rowOf(qint64 number, QSqlError *error)
{
    if (!m_hasSearch)
        return -1;
    if (m_locatedNumber == number)
        return m_locatedRow;
    // A row held already needs no statement.
    for (const Page &page : std::as_const(m_pages)) {
        for (int i = 0; i < page.rows.size(); ++i) {
            const std::optional<ResultKey> key = keyOf(page.rows.at(i));
            if (key && key->number == number)
                return page.first + i;
        }
    }
    int row = -1;
    QSqlError failure;
    const std::optional<ResultKey> key = locate(number, &row, &failure);
    if (error)
        *error = failure;
    if (!key)
        return -1;
    // A row beyond an island: the rows up to the island are counted first.
    if (m_island && row >= m_headRows) {
        finishCount();
        if (m_island)
            return -1;
    }
    // A row beyond those counted so far is there all the same.
    growTo(row + 1);
    m_locatedNumber = number;
    m_locatedRow = row;
    return row;
}

bool StationResultModel::readPage(const ResultSlice &slice, QList<QVariantList> *rows,
                                  QSqlError *error) const
{
    QSqlRecord record;
    ++m_reads;
    int columns = -1;
    const bool ok = m_store.readRows(
        m_store.resultStatement(m_criteria, slice),
        [&](const QSqlQuery &q) {
            QVariantList values;
            if (columns < 0)
                columns = q.record().count();
            values.reserve(columns);
            for (int c = 0; c < columns; ++c)
                values << q.value(c);
            rows->append(std::move(values));
        },
        &record, error);
    m_lastError = ok ? QSqlError() : *error;
    if (ok && m_record.isEmpty()) {
        // The columns are known from the first read on.
        auto *self = const_cast<StationResultModel *>(this);
        self->m_record = record;
        for (int c = 0; c < record.count(); ++c) {
            if (record.fieldName(c).compare(QLatin1String("Number"), Qt::CaseInsensitive) == 0)
                self->m_numberColumn = c;
            else if (record.fieldName(c).compare(QLatin1String("FREQUENCY"), Qt::CaseInsensitive) == 0)
                self->m_frequencyColumn = c;
        }
    }
    return ok;
}

const StationResultModel::Page *StationResultModel::keep(Page page) const
{
    page.lastUse = ++m_useClock;
    page.age.start();
    m_pages.append(std::move(page));
    while (m_pages.size() > KeptPages) {
        const auto oldest = std::min_element(m_pages.begin(), m_pages.end() - 1,
                                             [](const Page &a, const Page &b) { return a.lastUse < b.lastUse; });
        m_pages.erase(oldest);
    }
    return &m_pages.last();
}

std::optional<ResultKey> StationResultModel::keyOf(const QVariantList &row) const
{
    if (m_numberColumn < 0 || m_numberColumn >= row.size() || row.at(m_numberColumn).isNull())
        return std::nullopt;
    ResultKey key;
    key.number = row.at(m_numberColumn).toLongLong();
    if (m_frequencyColumn >= 0 && m_frequencyColumn < row.size())
        key.frequency = row.at(m_frequencyColumn);
    return key;
}

std::optional<ResultKey> StationResultModel::firstKey(const Page &page) const
{
    return page.rows.isEmpty() ? std::nullopt : keyOf(page.rows.first());
}

std::optional<ResultKey> StationResultModel::lastKey(const Page &page) const
{
    return page.rows.isEmpty() ? std::nullopt : keyOf(page.rows.last());
}

const StationResultModel::Page *StationResultModel::pageFor(int row) const
{
    if (!m_hasSearch || row < 0 || row >= m_count || row >= m_endRow || row < m_beginRow)
        return nullptr;
    for (qsizetype i = 0; i < m_pages.size(); ++i) {
        Page &page = m_pages[i];
        if (row < page.first || row >= page.end())
            continue;
        if (page.failed && page.age.elapsed() >= RetryMs) {
            m_pages.removeAt(i);
            break;
        }
        page.lastUse = ++m_useClock;
        return &page;
    }

    // The rows counted from the start, or the island after them: a read
    // never goes on from one into the other (the rows between are not
    // there yet).
    const bool inIsland = m_island && row >= m_headRows;
    const int low = inIsland ? m_headRows : 0;
    const int high = inIsland || !m_island ? m_count : m_headRows;

    // The nearest page held on either side, to go on from by keyset.
    std::optional<ResultKey> fromKey;
    int fromRow = -1;
    bool backwards = false;
    int bestDistance = KeysetReach + 1;
    for (const Page &page : std::as_const(m_pages)) {
        if (page.failed || page.first < low || page.end() > high)
            continue;
        if (page.end() <= row && row - page.end() < bestDistance) {
            if (const std::optional<ResultKey> key = lastKey(page)) {
                fromKey = key;
                fromRow = page.end();
                backwards = false;
                bestDistance = row - page.end();
            }
        } else if (page.first > row && page.first - 1 - row < bestDistance) {
            if (const std::optional<ResultKey> key = firstKey(page)) {
                fromKey = key;
                fromRow = page.first;
                backwards = true;
                bestDistance = page.first - 1 - row;
            }
        }
    }

    QSqlError failure;
    while (fromKey) {
        Page page;
        ResultSlice slice;
        slice.from = fromKey;
        slice.backwards = backwards;
        slice.limit = backwards ? qMin(PageRows, fromRow - low) : qMin(PageRows, high - fromRow);
        if (slice.limit <= 0)
            return nullptr;
        if (!readPage(slice, &page.rows, &failure))
            break;
        // Fewer rows than asked for: the result has ended (rows were
        // deleted since it was counted); the rows beyond stay empty.
        if (page.rows.size() < slice.limit) {
            if (backwards && low == 0)
                m_beginRow = fromRow - int(page.rows.size());
            else if (!backwards && high == m_count)
                m_endRow = fromRow + int(page.rows.size());
        }
        if (page.rows.isEmpty())
            return nullptr;
        if (backwards) {
            std::reverse(page.rows.begin(), page.rows.end());
            page.first = fromRow - int(page.rows.size());
        } else {
            page.first = fromRow;
        }
        const Page *kept = keep(std::move(page));
        if (row >= kept->first && row < kept->end())
            return kept;
        if (row >= m_endRow || row < m_beginRow)
            return nullptr;
        fromKey = backwards ? firstKey(*kept) : lastKey(*kept);
        fromRow = backwards ? kept->first : kept->end();
    }

    const int first = low + (row - low) - (row - low) % PageRows;
    const int end = qMin(first + PageRows, high);
    if (!failure.isValid()) {
        // By position: in the island from its first row, else counted from
        // the nearer end of the result.
        Page page;
        ResultSlice slice;
        slice.limit = end - first;
        const bool fromEnd = !m_island && m_countKnown && first > m_count - end;
        slice.backwards = fromEnd;
        if (inIsland) {
            slice.from = m_island->first;
            slice.inclusive = true;
            slice.offset = first - low;
        } else {
            slice.offset = fromEnd ? m_count - end : first;
        }
        if (readPage(slice, &page.rows, &failure)) {
            if (fromEnd) {
                std::reverse(page.rows.begin(), page.rows.end());
                page.first = end - int(page.rows.size());
            } else {
                page.first = first;
            }
            if (page.rows.isEmpty())
                return nullptr;
            const Page *kept = keep(std::move(page));
            return row >= kept->first && row < kept->end() ? kept : nullptr;
        }
    }

    // The rows of a failed read stay empty for a while rather than asking
    // the engine again at every paint.
    Page failed;
    failed.first = first;
    failed.failed = true;
    for (int r = first; r < end; ++r)
        failed.rows.append(QVariantList());
    return keep(std::move(failed));
}

const QVariantList *StationResultModel::rowAt(int row) const
{
    const Page *page = pageFor(row);
    if (!page)
        return nullptr;
    return &page->rows.at(row - page->first);
}

QVariant StationResultModel::value(int row, int column) const
{
    const QVariantList *values = rowAt(row);
    if (!values || column < 0 || column >= values->size())
        return QVariant();
    return values->at(column);
}

std::optional<ResultKey> StationResultModel::keyAt(int row) const
{
    const QVariantList *values = rowAt(row);
    return values ? keyOf(*values) : std::nullopt;
}

int StationResultModel::cachedRows() const
{
    int rows = 0;
    for (const Page &page : m_pages)
        rows += int(page.rows.size());
    return rows;
}

int StationResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int StationResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_record.count();
}

QString StationResultModel::displayText(int column, const QVariant &value) const
{
    // DATE in the locale's short form (stationDateShown); every other value
    // as the text of what is stored (605.0 shows "605"), never a number
    // formatted by the locale. A server hands its column names lower case.
    if (m_record.fieldName(column).compare(QLatin1String("DATE"), Qt::CaseInsensitive) == 0)
        return stationDateShown(value);
    return value.isNull() ? QString() : value.toString();
}

QVariant StationResultModel::data(const QModelIndex &index, int role) const
{
    // Only the texts read the engine: sizes, fonts and colours are asked
    // for far more often and come from the view.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const QVariant stored = value(index.row(), index.column());
    if (role == Qt::EditRole)
        return stored;
    return displayText(index.column(), stored);
}

QVariant StationResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    const auto given = m_headers.constFind(section);
    if (given != m_headers.cend())
        return *given;
    return m_record.fieldName(section);
}

bool StationResultModel::setHeaderData(int section, Qt::Orientation orientation,
                                       const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole)
        || section < 0 || section >= m_record.count())
        return false;
    m_headers.insert(section, value);
    emit headerDataChanged(orientation, section, section);
    return true;
}
