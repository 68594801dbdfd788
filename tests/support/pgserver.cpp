/*
 * Runs a private PostgreSQL server for tests. The first start() makes a cluster with initdb in a
 * temporary directory. It appends settings that limit the server to a Unix socket there and switch
 * off durability, and writes an hba file, password for pwuser and trust for everyone else. It then
 * starts the server with pg_ctl and creates pwuser. Every tool runs through run(), which under
 * root switches the child to the account that serverAccount() finds or creates. Named connections
 * are removed in the destructor before the server is stopped.
 */
#include "pgserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVersionNumber>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const char kTestUser[] = "marend-pgtest";

struct Account
{
    // drop stays false when the process is not root, so start() and run() keep the current
    // identity and ownership.
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

bool lookUp(Account *account)
{
    const passwd *pw = getpwnam(kTestUser);
    if (!pw)
        return false;
    account->drop = true;
    account->uid = pw->pw_uid;
    account->gid = pw->pw_gid;
    return true;
}

// The account the server runs as: this process's own, or when that is
// root the test user, made when missing. Two tests may make it at the
// same time; the loser of that race finds it made.
bool serverAccount(Account *account, QString *error)
{
    if (geteuid() != 0)
        return true;
    if (lookUp(account))
        return true;
    QProcess useradd;
    useradd.start(QStringLiteral("useradd"),
                  {QStringLiteral("--system"), QStringLiteral("--user-group"),
                   QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"),
                   QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                   QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(kTestUser)});
    // useradd's exit status is not checked: only whether the user exists afterwards decides, since
    // a concurrent run may have made it.
    useradd.waitForFinished(60000);
    // A concurrent useradd may hold the password file's lock and be the one
    // that makes the user; nothing signals its end, so look again a while.
    const QDeadlineTimer deadline(10000);
    while (!lookUp(account)) {
        if (deadline.hasExpired())
            break;
        QThread::msleep(100);
    }
    if (account->drop)
        return true;
    *error = QStringLiteral("cannot create the user %1: %2")
                 .arg(QString::fromLatin1(kTestUser),
                      QString::fromLocal8Bit(useradd.readAllStandardError()));
    return false;
}

} // namespace

PgServer::PgServer() = default;

PgServer::~PgServer()
{
    // The inner block ends the QSqlDatabase handle before removeDatabase(), which would otherwise
    // warn that the connection is still in use.
    for (const QString &name : std::as_const(m_connections)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    if (m_running)
        stop();
}

QString PgServer::binary(const QString &name) const
{
    QString dir = qEnvironmentVariable("MAREND_PG_BINDIR");
    if (dir.isEmpty()) {
        // The newest server installed.
        QVersionNumber newest;
        const QStringList versions =
            QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &v : versions) {
            const QVersionNumber number = QVersionNumber::fromString(v);
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v))
                && number > newest) {
                newest = number;
                dir = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
            }
        }
    }
    return dir + u'/' + name;
}

bool PgServer::run(const QString &program, const QStringList &arguments)
{
    Account account;
    if (!serverAccount(&account, &m_error))
        return false;
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (account.drop) {
        // The modifier runs in the child before exec; groups are cleared and the gid is set before
        // setuid, since neither is allowed after root is dropped, and a failure exits with 126 so
        // run() sees a nonzero code.
        process.setChildProcessModifier([account] {
            if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0)
                _exit(126);
        });
    }
    process.start(binary(program), arguments);
    // A failure to start, a timeout, a crash or a nonzero exit all fail, with the merged output in
    // m_error.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed: %2 %3")
                      .arg(program, process.errorString(), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

QString PgServer::socketDirectory() const
{
    return m_dir ? m_dir->path() : QString();
}

bool PgServer::start()
{
    if (m_running)
        return true;
    // Only the first start makes the directory and cluster; a start after stop() reuses them.
    if (!m_initialised) {
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/marend-pg-XXXXXX"));
        if (!m_dir->isValid()) {
            m_error = QStringLiteral("no temporary directory");
            return false;
        }
        Account account;
        if (!serverAccount(&account, &m_error))
            return false;
        // Under root, initdb runs as the test user and must create data inside this directory, so
        // the user has to own it.
        if (account.drop && chown(QFile::encodeName(m_dir->path()).constData(), account.uid, account.gid) != 0) {
            m_error = QStringLiteral("cannot hand the temporary directory to the test user");
            return false;
        }
        const QString data = m_dir->filePath(QStringLiteral("data"));
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("marend"),
                  QStringLiteral("--auth=trust"), QStringLiteral("--locale=C"),
                  QStringLiteral("--encoding=UTF8"), QStringLiteral("--no-sync")}))
            return false;

        QFile conf(data + QStringLiteral("/postgresql.conf"));
        QFile hba(data + QStringLiteral("/pg_hba.conf"));
        if (!conf.open(QIODevice::Append) || !hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write the cluster's configuration");
            return false;
        }
        // An empty listen_addresses turns TCP off; the socket goes into the temporary directory,
        // which socketDirectory() and uri() give as host.
        conf.write(QStringLiteral("\nlisten_addresses = ''\n"
                                  "unix_socket_directories = '%1'\n"
                                  "fsync = off\nfull_page_writes = off\nsynchronous_commit = off\n"
                                  "max_connections = 40\nshared_buffers = 32MB\n")
                       .arg(m_dir->path())
                       .toUtf8());
        // pg_hba.conf is matched from the top and the first matching line decides, so pwuser's
        // password line must precede the trust line.
        hba.write("local all pwuser scram-sha-256\nlocal all all trust\n");
        conf.close();
        hba.close();
    }
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-l"),
              m_dir->filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
              QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")}))
        return false;
    // Set before the role is created, so that if creation fails the destructor still stops the
    // server.
    m_running = true;
    if (!m_initialised) {
        m_initialised = true;
        if (!exec({QStringLiteral("CREATE ROLE pwuser LOGIN PASSWORD 'pwsecret'")}))
            return false;
    }
    return true;
}

bool PgServer::stop()
{
    if (!m_running)
        return true;
    // Cleared before pg_ctl stop, so a stop that fails is not retried by the destructor.
    m_running = false;
    return run(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("stop")});
}

QString PgServer::uri(const QString &dbname, const QString &user) const
{
    return QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(dbname, socketDirectory(), user);
}

QSqlDatabase PgServer::connection(const QString &dbname)
{
    // A UUID name keeps each connection apart in Qt's registry, so several can be open at once;
    // the name is kept for removal in the destructor.
    const QString name = QStringLiteral("pgserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_connections << name;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    // A host that is a directory path makes libpq connect through the socket inside it.
    db.setConnectOptions(QStringLiteral("host=%1 user=marend dbname=%2").arg(socketDirectory(), dbname));
    // A connection that fails to open is still registered and returned; m_error says why.
    if (!db.open())
        m_error = db.lastError().text();
    return db;
}

bool PgServer::exec(const QStringList &statements, const QString &dbname)
{
    QSqlDatabase db = connection(dbname);
    if (!db.isOpen())
        return false;
    for (const QString &sql : statements) {
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            m_error = sql + QStringLiteral(": ") + query.lastError().text();
            return false;
        }
    }
    return true;
}

QString PgServer::createDatabase()
{
    // The counter yields stations_1, stations_2, and so on; it advances even when creation fails,
    // and an empty name is then returned.
    const QString name = QStringLiteral("stations_%1").arg(++m_databases);
    if (!exec({QStringLiteral("CREATE DATABASE %1").arg(name)}))
        return QString();
    return name;
}
