/*
 * Builds a StationScanList whose pages come from running the search's result statement again from
 * a key. Each key is carried as a QVariantList of frequency and number. The read lambda turns the
 * last key back into a ResultSlice and collects station numbers with their keys in the statement's
 * order.
 */
#include "stations/searchscan.h"

#include <QSqlQuery>

namespace {

// Packs a key as [frequency, number], the form read unpacks with value(0) and value(1).
QVariant keyValue(const ResultKey &key)
{
    return QVariantList{key.frequency, key.number};
}

} // namespace

StationScanList searchScanList(const StationStore &store, const SearchCriteria &criteria,
                               const std::optional<ResultKey> &first)
{
    const StationStore *source = &store;
    // The criteria are captured by value and the store through a pointer, so the lambda stays
    // usable after this call returns only while the store lives.
    auto read = [source, criteria](const QVariant &from, bool inclusive, int limit) {
        ResultSlice slice;
        slice.limit = limit;
        slice.inclusive = inclusive;
        // A null from means no key, and the slice starts at the first row of the result.
        if (!from.isNull()) {
            const QVariantList key = from.toList();
            slice.from = ResultKey{key.value(0), key.value(1).toLongLong()};
        }
        // Only the two columns of the order are needed; the statement reads
        // every column, which costs little beside the tuning of a step.
        QList<StationScanList::Entry> page;
        int numberColumn = -1, frequencyColumn = -1;
        QSqlRecord record;
        QSqlError error;
        source->readRows(
            source->resultStatement(criteria, slice),
            [&](const QSqlQuery &q) {
                // The two column positions are found by name on the first row only, with case
                // ignored because engines may report "number" or "NUMBER".
                if (numberColumn < 0) {
                    const QSqlRecord columns = q.record();
                    for (int c = 0; c < columns.count(); ++c) {
                        if (columns.fieldName(c).compare(QLatin1String("Number"), Qt::CaseInsensitive) == 0)
                            numberColumn = c;
                        else if (columns.fieldName(c).compare(QLatin1String("FREQUENCY"), Qt::CaseInsensitive) == 0)
                            frequencyColumn = c;
                    }
                }
                const ResultKey key{q.value(frequencyColumn), q.value(numberColumn).toLongLong()};
                page.append({key.number, keyValue(key)});
            },
            &record, &error);
        return page;
    };
    // With first, the scan starts from that key, packed the same way; without it, from a null key,
    // which is the first row.
    return StationScanList(read, first ? keyValue(*first) : QVariant());
}
