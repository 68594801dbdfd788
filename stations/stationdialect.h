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
    // Run on every new connection; the first that fails fails the connection.
    QStringList afterConnect;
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
};
