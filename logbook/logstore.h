#pragma once

#include "logbook/logentry.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QSqlError>
#include <QString>

#include <functional>
#include <optional>

class StationStore;

// Which entries of the log a reading takes. Every part is optional.
struct LogFilter
{
    QString text;                    // in the station or the remarks, accents and case aside
    QDate from;                      // UTC days, inclusive
    QDate to;
    std::optional<double> minKhz;    // frequency range, inclusive
    std::optional<double> maxKhz;
    std::optional<QString> profile;  // "" is the default profile

    bool isEmpty() const
    {
        return text.trimmed().isEmpty() && !from.isValid() && !to.isValid() && !minKhz && !maxKhz
            && !profile;
    }
};

// An entry's place in the log's order (newest first: START_UTC, then Number).
struct LogKey
{
    QString start;
    qint64 number = 0;
};

// Distinct stations (accents and case aside) and countries, and entries,
// summed over slices of the log (see LogCounter).
struct LogTally
{
    qint64 entries = 0;
    QSet<QString> stations;
    QSet<QString> countries;
};

struct LogCounts
{
    qint64 entries = 0;
    qint64 stations = 0;    // distinct station texts (accents and case aside)
    qint64 countries = 0;
};

// The reception log: the table LOG in the station database of a
// StationStore, on either engine. The store makes the table when it opens
// a database for writing (see logschema.h); each operation here connects
// as the store's do. Every statement binds its values. A saved entry is
// committed before add() returns, so it survives the program being killed
// right after. Entries never change stations.
class LogStore
{
public:
    explicit LogStore(StationStore &store) : m_store(store) {}

    // Whether the database has a log (a file opened read-only that was made
    // before the log has none).
    bool hasLog(QSqlError *error) const;

    // Saves a new entry and returns its Number.
    std::optional<qint64> add(const LogEntry &entry, QSqlError *error);
    // Writes every field of the entry with that Number. False with an
    // invalid error when there is no such entry.
    bool update(const LogEntry &entry, QSqlError *error);
    bool remove(qint64 number, QSqlError *error);
    std::optional<LogEntry> find(qint64 number, QSqlError *error) const;

    // At most limit entries of the filter's result, newest first, after the
    // key (from the newest when none).
    QList<LogEntry> page(const LogFilter &filter, const std::optional<LogKey> &after, int limit,
                         QSqlError *error) const;
    LogCounts counts(const LogFilter &filter, QSqlError *error) const;
    // Every entry of the filter's result, oldest first, handed to each() one
    // at a time (it may stop the reading by returning false).
    bool forEach(const LogFilter &filter, const std::function<bool(const LogEntry &)> &each,
                 QSqlError *error) const;

    // Whether the log already holds that reception (logbook::sameReception).
    std::optional<bool> contains(const LogEntry &entry, QSqlError *error) const;

    // Adds entries in one transaction, all or none, leaving out those the
    // log already holds (and repeats within them). With commit false
    // everything is checked and nothing is written. Returns how many were
    // added (would be), or nullopt with *failed the index of the entry the
    // engine refused (-1 when not one entry's fault).
    std::optional<qint64> addAll(const QList<LogEntry> &entries, bool commit, qsizetype *failed,
                                 QSqlError *error);

    // The counts in slices of the log's order (newest first). *end is the
    // key of the last entry of the slice of `rows` entries after the key
    // `after` (from the newest when none), or nothing when fewer are left:
    // the slice then runs to the oldest. tally() adds the filter's entries
    // of that slice (after the key after, up to and with the key end).
    bool sliceEnd(const std::optional<LogKey> &after, int rows, std::optional<LogKey> *end, QSqlError *error) const;
    bool tally(const LogFilter &filter, const std::optional<LogKey> &after, const std::optional<LogKey> &end,
               LogTally *tally, QSqlError *error) const;

    static LogKey keyOf(const LogEntry &entry) { return {logbook::timeText(entry.start), entry.number}; }

private:
    StationStore &m_store;
};
