#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A PostgreSQL server of the test's own: a cluster made by initdb in a
// temporary directory, run by pg_ctl, listening on a Unix socket in that
// directory only (no TCP port), stopped and removed when the object goes.
// PostgreSQL refuses to run as root, so when the test runs as root (CI)
// the cluster belongs to the unprivileged user "marend-pgtest", created
// here when it does not exist yet.
//
// The cluster has the locale C (ASCII-only case folding in the server's
// own lower() and ILIKE) and the encoding UTF-8. Its superuser is "marend",
// trusted on the socket; the role "pwuser" must give its password
// ("pwsecret", scram) instead.
class PgServer
{
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // Makes the cluster (the first time) and starts the server. False with
    // the reason in error() when that fails.
    bool start();
    // Stops the server at once (connections are cut), keeping the cluster.
    bool stop();
    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }

    // The directory that holds the socket: the host of every address.
    QString socketDirectory() const;
    // A URI of database dbname for the superuser (or user).
    QString uri(const QString &dbname, const QString &user = QStringLiteral("marend")) const;

    // Runs statements as the superuser in database dbname (default
    // "postgres"); false with error() on the first failure.
    bool exec(const QStringList &statements, const QString &dbname = QStringLiteral("postgres"));
    // A new, empty database; returns its name.
    QString createDatabase();

    // A connection of its own to database dbname, for fixtures and checks.
    QSqlDatabase connection(const QString &dbname);

private:
    bool run(const QString &program, const QStringList &arguments);
    QString binary(const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_initialised = false;
    bool m_running = false;
    int m_databases = 0;
    QString m_error;
    QStringList m_connections;
};
