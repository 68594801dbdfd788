#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

class StationStore;

// Rows added to RECEIVE one at a time inside one write transaction, so that
// the rows of a file of any size go in without being held in memory: all of
// them when finish(true) succeeds, none on any error, on finish(false) (the
// engine's checks still ran) or when the insertion ends without finish().
//
// The trigram index of NAME is filled once, by finish(), with the names of
// all new rows (its trigger is dropped meanwhile). With deferIndexes the
// ordinary indexes of RECEIVE (not the unique ones, whose checks name the
// row at fault) are also dropped when the transaction begins and made again
// by finish(), still inside the transaction: for imports large next to the
// table, where keeping them in step row by row costs more than building them
// once. Only on SQLite; elsewhere the indexes stay as they are.
class StationInsertion
{
public:
    // Begins the transaction (waiting for another writer as long as the
    // store's busy timeout) and prepares the insert of columns (as
    // addStations() takes them). On failure isActive() is false and
    // *error says why.
    StationInsertion(StationStore &store, const QStringList &columns, bool deferIndexes,
                     QSqlError *error);
    ~StationInsertion();
    StationInsertion(const StationInsertion &) = delete;
    StationInsertion &operator=(const StationInsertion &) = delete;

    bool isActive() const { return m_active; }
    // One row, one value per column. On failure the insertion is over
    // (rolled back) and *error is the engine's reason for this row.
    bool add(const QVariantList &values, QSqlError *error);
    // Ends the transaction: commits when commit is true, rolls back
    // otherwise. False (and rolled back) when anything failed.
    bool finish(bool commit, QSqlError *error);

private:
    bool deferIndexMaintenance(bool indexes, QSqlError *error);
    void rollback();

    StationStore &m_store;
    QSqlDatabase m_db;
    QSqlQuery m_insert;
    bool m_active = false;
    bool m_ownNumbers = false;
    QStringList m_deferred;        // statements that make the dropped indexes and trigger again
    // What finish() does for the trigram index of NAME: nothing (there is
    // none), build it anew, or add the rows after m_lastRowid.
    enum class NameIndex { None, Rebuild, NewRows } m_nameIndex = NameIndex::None;
    qint64 m_lastRowid = 0;
};
