#include "stations/storesql.h"

namespace storesql {

QString quotedIdentifier(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

void report(QSqlError *out, const QSqlError &error)
{
    if (out)
        *out = error;
}

bool inTransaction(QSqlDatabase db, QSqlError *error, const std::function<bool()> &work)
{
    if (!db.transaction()) {
        report(error, db.lastError());
        return false;
    }
    if (!work()) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        report(error, db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

bool execute(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error, Prepare prepare)
{
    if (values.isEmpty() && prepare == Prepare::WhenValues) {
        if (!query.exec(sql)) {
            report(error, query.lastError());
            return false;
        }
        return true;
    }
    if (!query.prepare(sql)) {
        report(error, query.lastError());
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        report(error, query.lastError());
        return false;
    }
    return true;
}

} // namespace storesql
