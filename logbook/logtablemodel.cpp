/*
 * Serves the log grid from a list of entries that grows a page at a time. setFilter() resets the
 * model to the first page of LogStore::page(). Each fetchMore() then asks for the page after the
 * last row held, keyed by that row, and appends it with row-insert notifications. m_atEnd turns
 * true once a read returns fewer than PageRows entries, and that stops canFetchMore(). Rows are
 * reached only through entryAt(), which checks bounds, so an index outside the rows read yields
 * nullptr and no cell data.
 */
#include "logbook/logtablemodel.h"

LogTableModel::LogTableModel(LogStore &log, QObject *parent) : QAbstractTableModel(parent), m_log(log) {}

bool LogTableModel::setFilter(const LogFilter &filter, QSqlError *error)
{
    // The reset brackets the swap of filter and rows, so views drop every index of the old result
    // before the new rows show.
    beginResetModel();
    m_filter = filter;
    m_rows = m_log.page(filter, std::nullopt, PageRows, error);
    // A short first page means the whole result is held. With PageRows 128, a result of 40 rows
    // sets m_atEnd and no fetch follows. Exactly 128 leaves it false, so one more read may come
    // back empty.
    m_atEnd = m_rows.size() < PageRows;
    endResetModel();
    // error must not be null: it is dereferenced here whatever page() did.
    return !error->isValid();
}

const LogEntry *LogTableModel::entryAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

QString LogTableModel::columnKey(int column)
{
    static const char *keys[] = {"UTC", "FREQUENCY", "MODE", "STATION", "COUNTRY", "LANGUAGE", "TARGET",
                                 "SINPO", "SIGNAL", "REMARKS", "PROFILE"};
    // Keys, like the header titles, are indexed by Column, so both arrays must keep the enum's
    // order. Columns out of range get an empty key.
    return column >= 0 && column < ColumnCount ? QLatin1String(keys[column]) : QString();
}

int LogTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LogTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LogTableModel::data(const QModelIndex &index, int role) const
{
    const LogEntry *e = entryAt(index.row());
    if (!e || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole))
        return QVariant();
    // Only the frequency is right-aligned so its digits line up. The other columns return no
    // alignment and take the view's default.
    if (role == Qt::TextAlignmentRole)
        return index.column() == Frequency ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    switch (index.column()) {
    case Utc: return e->start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case Frequency: return logbook::frequencyText(e->frequencyKhz);
    case Mode: return e->mode;
    // A no-schedule entry without a station shows the no-schedule text instead of a blank cell.
    case Station: return e->noSchedule && e->station.isEmpty() ? logbook::noScheduleText() : e->station;
    case Country: return e->country;
    case Language: return e->language;
    case Target: return e->target;
    case Sinpo: return e->sinpo;
    case Signal: return e->signal;
    case Remarks: return e->remarks;
    case Profile: return e->profile;
    default: return QVariant();
    }
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *titles[] = {"UTC", "kHz", "Mode", "Station", "Country", "Language", "Target",
                                   "SINPO", "Signal", "Remarks", "Profile"};
    return section >= 0 && section < ColumnCount ? QVariant(QLatin1String(titles[section])) : QVariant();
}

bool LogTableModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void LogTableModel::fetchMore(const QModelIndex &parent)
{
    // An empty list has no last key to continue from, so nothing is fetched.
    if (parent.isValid() || m_atEnd || m_rows.isEmpty())
        return;
    // Errors of a later page are not reported; the rows already read stay as they are.
    QSqlError error;
    const QList<LogEntry> more = m_log.page(m_filter, LogStore::keyOf(m_rows.last()), PageRows, &error);
    // Set before the early return, so an empty page also ends the fetching.
    m_atEnd = more.size() < PageRows;
    if (more.isEmpty())
        return;
    // The new rows go after the last one held. With 128 held and 50 read, they are rows 128 to
    // 177.
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + more.size() - 1));
    m_rows += more;
    endInsertRows();
}
