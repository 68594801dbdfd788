#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUuid>
#include <QVariant>

// A second, independent connection to a database file, used by the tests to
// lay out fixtures and to look at the file behind the store's back.
class SqlFile
{
public:
    explicit SqlFile(const QString &path, const QString &connectOptions = QString())
        : m_name(QStringLiteral("sqlfile-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(connectOptions);
        m_ok = db.open();
    }
    ~SqlFile()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    SqlFile(const SqlFile &) = delete;
    SqlFile &operator=(const SqlFile &) = delete;

    bool isOpen() const { return m_ok; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Runs one statement with values; returns the error (invalid on success).
    QSqlError exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(db());
        if (!query.prepare(sql))
            return query.lastError();
        for (const QVariant &v : values)
            query.addBindValue(v);
        query.exec();
        return query.lastError();
    }

    // All rows of a query, each as the list of its column values.
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {})
    {
        QList<QVariantList> result;
        QSqlQuery query(db());
        query.prepare(sql);
        for (const QVariant &v : values)
            query.addBindValue(v);
        if (!query.exec())
            return result;
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            result << row;
        }
        return result;
    }

    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        const QList<QVariantList> r = rows(sql, values);
        return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
    }

private:
    QString m_name;
    bool m_ok = false;
};

// The table as the program creates it, for fixtures made without the store.
inline const char *receiveTableSql()
{
    return "CREATE TABLE RECEIVE (Number INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, "
           "FREQUENCY REAL, COUNTRY TEXT, MODE TEXT, BANDWITH TEXT, BFO TEXT, AGC TEXT, "
           "RF_GAIN TEXT, SQUELCH TEXT, NOISE_BLANKER TEXT, DATE TEXT)";
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Takes write permission away from a file. Returns whether that stops this
// process from writing it: root writes regardless, and then a test has to
// open the database read-only itself to get the same situation.
inline bool makeWriteProtected(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile probe(path);
    const bool writable = probe.open(QIODevice::WriteOnly | QIODevice::Append);
    return !writable;
}
