#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Every piece of SQL that differs between the two engines the station list
// can live in, and nothing else: all other statements are the same text on
// both. Identifiers are written without quotes, so RECEIVE and its columns
// are the same names on SQLite (which ignores their case) and PostgreSQL
// (which folds them to lower case).
struct StationDialect
{
    enum Engine { SQLite, PostgreSQL };

    // Extra schema that only makes searches fast: created when the probe
    // finds nothing, and a database that refuses it is used as it is.
    struct Extra
    {
        QString probe;   // a row when it is already there
        QString create;
    };

    Engine engine;
    QString driver;
    // A row when the table RECEIVE exists.
    QString tableExists;
    QString createTable;
    QList<Extra> extras;
    // The broadcast schedule beside RECEIVE: a row when SCHEDULE exists, and
    // the statements that make it (with the rule that takes a station's
    // schedule rows away with the station).
    QString scheduleExists;
    QStringList createSchedule;
    // Run on every new connection; the first that fails fails the connection.
    QStringList afterConnect;
    // Put before a frequency bound: keeps values that are not numbers out
    // of a range (SQLite stores whatever a file gave it; a server's column
    // holds numbers only).
    QString numericFrequency;
    // Starts a transaction that writes. SQLite takes the write lock at once
    // (waiting out the busy timeout) rather than failing when another
    // connection writes while this one would upgrade a read lock.
    QString beginWrite;
    // The columns of RECEIVE in table order: name in column 1, declared
    // type in column 2.
    QString columns;
    // Run after rows were added with numbers of their own, so the next
    // number the database gives is above them (empty: the engine does it).
    QString afterExplicitNumbers;
    // The connection can go away under the program (a server): a failed
    // statement is then followed by a check whether it is still there.
    bool canLoseConnection;

    static const StationDialect &sqlite();
    static const StationDialect &postgresql();

    // "column like ? ESCAPE '\'" that ignores case for every script, with
    // the same folding on both engines' servers whatever their locale.
    QString foldedLike(const QString &column) const;
    // The distinct non-null values of a column in code point order (what
    // SQLite's BINARY order is for UTF-8 text).
    QString distinctValues(const QString &column) const;
    // The same list, one index seek per distinct value, where the column
    // has an index in that order (see distinctIndexesPresent).
    QString distinctValuesIndexed(const QString &column) const;
    // A count of 2 when COUNTRY and MODE have those indexes (empty: the
    // engine's own search indexes tell).
    QString distinctIndexesPresent;
    // A row when the indexes of the schedule's line times are there (empty:
    // the engine has none; see onAirLines()).
    QString scheduleTimeIndexesPresent;
};
