#include "stations/stationresultmodel.h"

#include "stations/stationstore.h"

#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace {

// A page next to one held is read by keyset up to this many rows away;
// further away a page is read by its position.
constexpr int KeysetReach = 4 * StationResultModel::PageRows;
// A page whose read failed is read again when shown after this pause.
constexpr qint64 RetryMs = 2000;

} // namespace

StationResultModel::StationResultModel(const StationStore &store, QObject *parent)
    : QAbstractTableModel(parent), m_store(store)
{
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
    int locatedRow = -1;
    std::optional<ResultKey> key;
    if (locateNumber) {
        key = locate(*locateNumber, &locatedRow, &m_count, &failure);
    } else {
        ResultSlice count;
        count.read = ResultSlice::Count;
        ++m_reads;
        m_store.readRows(m_store.resultStatement(m_criteria, count),
                         [&](const QSqlQuery &q) { m_count = q.value(0).toInt(); }, nullptr, &failure);
    }

    if (!failure.isValid()) {
        if (key) {
            m_locatedNumber = locateNumber;
            m_locatedRow = locatedRow;
            readAround(*key, locatedRow);
        } else {
            // The page at the start, which also tells the result's columns
            // when it has no rows.
            ResultSlice first;
            first.limit = qMin(PageRows, m_count);
            Page page;
            if (readPage(first, &page.rows, &failure) && !page.rows.isEmpty())
                keep(std::move(page));
        }
        if (!failure.isValid() && m_lastError.isValid())
            failure = m_lastError;
    }
    if (failure.isValid())
        forget();
    endResetModel();
    if (error)
        *error = failure;
    return !failure.isValid();
}

// The key of the station in the result and, in the same statement as the
// row count, the number of rows before it; nothing when it is not there
// (the row count is then counted alone).
std::optional<ResultKey> StationResultModel::locate(qint64 number, int *row, int *total,
                                                    QSqlError *error)
{
    *row = -1;
    std::optional<ResultKey> key;
    ResultSlice find;
    find.read = ResultSlice::Key;
    find.number = number;
    ++m_reads;
    if (!m_store.readRows(m_store.resultStatement(m_criteria, find),
                          [&](const QSqlQuery &q) { key = ResultKey{q.value(0), q.value(1).toLongLong()}; },
                          nullptr, error))
        return std::nullopt;

    ResultSlice count;
    count.read = ResultSlice::Count;
    count.countBefore = key;
    int before = -1;
    ++m_reads;
    if (!m_store.readRows(m_store.resultStatement(m_criteria, count),
                          [&](const QSqlQuery &q) {
                              *total = q.value(0).toInt();
                              if (key)
                                  before = q.value(1).toInt();
                          },
                          nullptr, error))
        return std::nullopt;
    if (!key || before < 0)
        return std::nullopt;
    *row = qMin(before, m_count - 1);
    return key;
}

// The pages on either side of a located station's key: its row starts the
// one after, the one before ends above it.
void StationResultModel::readAround(const ResultKey &key, int row)
{
    QSqlError failure;
    Page after;
    after.first = row;
    ResultSlice forward;
    forward.from = key;
    forward.inclusive = true;
    forward.limit = qMin(PageRows, m_count - row);
    if (readPage(forward, &after.rows, &failure) && !after.rows.isEmpty())
        keep(std::move(after));

    const int wanted = qMin(PageRows / 2, row);
    if (wanted <= 0 || failure.isValid())
        return;
    ResultSlice backward;
    backward.from = key;
    backward.backwards = true;
    backward.limit = wanted;
    Page before;
    if (readPage(backward, &before.rows, &failure) && !before.rows.isEmpty()) {
        std::reverse(before.rows.begin(), before.rows.end());
        before.first = row - int(before.rows.size());
        keep(std::move(before));
    }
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
    int total = 0;
    QSqlError failure;
    const std::optional<ResultKey> key = locate(number, &row, &total, &failure);
    if (error)
        *error = failure;
    if (!key)
        return -1;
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

    // The nearest page held on either side, to go on from by keyset.
    std::optional<ResultKey> fromKey;
    int fromRow = -1;
    bool backwards = false;
    int bestDistance = KeysetReach + 1;
    for (const Page &page : std::as_const(m_pages)) {
        if (page.failed)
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
        slice.limit = backwards ? qMin(PageRows, fromRow) : qMin(PageRows, m_count - fromRow);
        if (slice.limit <= 0)
            return nullptr;
        if (!readPage(slice, &page.rows, &failure))
            break;
        // Fewer rows than asked for: the result has ended (rows were
        // deleted since it was counted); the rows beyond stay empty.
        if (page.rows.size() < slice.limit) {
            if (backwards)
                m_beginRow = fromRow - int(page.rows.size());
            else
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

    if (!failure.isValid()) {
        // By position, counted from the nearer end of the result.
        const int first = row - row % PageRows;
        const int end = qMin(first + PageRows, m_count);
        Page page;
        ResultSlice slice;
        slice.limit = end - first;
        const bool fromEnd = first > m_count - end;
        slice.backwards = fromEnd;
        slice.offset = fromEnd ? m_count - end : first;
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
    failed.first = row - row % PageRows;
    failed.failed = true;
    const int end = qMin(failed.first + PageRows, m_count);
    for (int r = failed.first; r < end; ++r)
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
