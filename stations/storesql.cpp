/*
 * Wraps Qt SQL calls in small free functions: quoting an identifier, running a callback inside a
 * transaction, executing a statement with positional bind values, and writing numeric values
 * straight into a statement's text. Failures reach the caller through report, which copies a
 * QSqlError only when the caller passed somewhere to put it. A null error pointer therefore just
 * drops the detail, while the boolean result still tells of the failure.
 */
#include "stations/storesql.h"

#include <QLocale>

#include <cmath>

namespace storesql {

QString quotedIdentifier(const QString &name)
{
    // Each embedded double quote is doubled, so a"b becomes "a""b"; the copy keeps the const
    // argument untouched.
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
    // Work's failure is not reported here: work has already set the error.
    if (!work()) {
        db.rollback();
        return false;
    }
    // The commit error is taken before the rollback, which could otherwise replace lastError.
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
    // Values bind by position, in list order, to the statement's placeholders.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        report(error, query.lastError());
        return false;
    }
    return true;
}

std::optional<QString> withNumbers(const QString &sql, const QVariantList &values)
{
    QString text;
    text.reserve(sql.size() + values.size() * 8);
    qsizetype next = 0;
    QChar quote;
    for (const QChar c : sql) {
        // Inside a quoted run nothing is replaced, so WHERE a = '?' AND b = ? with [5] gives WHERE
        // a = '?' AND b = 5.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?') {
            // More placeholders than values.
            if (next == values.size())
                return std::nullopt;
            const QVariant &value = values.at(next++);
            if (value.isNull())
                return std::nullopt;
            QString number;
            switch (value.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::Long:
            case QMetaType::Short:
                number = QString::number(value.toLongLong());
                break;
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::ULong:
            case QMetaType::UShort:
                number = QString::number(value.toULongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                // NaN and infinities have no numeric literal, so the statement is refused.
                if (!std::isfinite(value.toDouble()))
                    return std::nullopt;
                // Shortest text that reads back as the same double.
                number = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
                break;
            default:
                return std::nullopt;
            }
            // Without parentheses, x-? with -3 would give x--3, and -- starts an SQL comment.
            if (number.startsWith(u'-'))
                number = u'(' + number + u')';
            text += number;
            continue;
        }
        text += c;
    }
    // Fewer placeholders than values.
    if (next != values.size())
        return std::nullopt;
    return text;
}

} // namespace storesql
