#pragma once

#include <QString>

// Where the station list lives: an SQLite file, or a PostgreSQL database
// named by a connection URI ("postgresql://user@host:port/dbname?...",
// "postgres://" alike). The URI is read by the PostgreSQL client library
// itself, so it means exactly what it means to every other client of that
// server; passwords come from ~/.pgpass, PGPASSFILE or a service file
// (service=NAME), never from the address: an address that holds one is
// refused, and no text made here ever repeats a password.
class StationLocation
{
public:
    enum Kind { File, Server };

    // A text that starts with "postgresql://" or "postgres://" names a
    // server; anything else is the path of an SQLite file.
    static StationLocation fromText(const QString &database);
    static bool isServerAddress(const QString &database);

    // The database the program uses: the value of the key STATIONS in
    // section "MAREND" of VELM.INI, or the file mdbFile when the key is
    // absent or empty.
    static StationLocation fromStationsKey(const QString &keyValue, const QString &mdbFile);
    // The same choice as text (a path or a URI), with the key read from the
    // settings file iniFile: what the program and the station tool open.
    static QString programDatabase(const QString &iniFile, const QString &mdbFile);

    Kind kind() const { return m_kind; }
    bool isServer() const { return m_kind == Server; }

    // Why the address cannot be used (a password in it, a URI the client
    // library does not read); empty when it can.
    QString refusal() const { return m_refusal; }

    // File: the path. Server: the options for the client library as
    // keyword='value' pairs, separated by blanks (no password among them).
    QString path() const { return m_path; }
    QString connectOptions() const { return m_connectOptions; }

    // Server: "host db.example, port 5432, database stations" (a service
    // named in the address is added); File: the path.
    QString description() const;

private:
    Kind m_kind = File;
    QString m_path;
    QString m_connectOptions;
    QString m_refusal;
    QString m_host;
    QString m_port;
    QString m_database;
    QString m_service;
};
