#include "stations/searchstatement.h"

#include "app/numbers.h"

namespace {

// The fragments keep the layout of the statement the search has always
// built (a blank after each condition that has one), with placeholders
// where the criteria used to be pasted in.
const QString kSelect = QStringLiteral("select * from RECEIVE");
const QString kLowerBound = QStringLiteral(" where FREQUENCY>=?");
// A lower bound alone selects most of the table: walking the FREQUENCY index
// for it would read every row out of order, several times slower than a
// plain scan, so the unary plus keeps the engine off the index.
const QString kLowerBoundOnly = QStringLiteral(" where +FREQUENCY>=?");
const QString kUpperBound = QStringLiteral(" and FREQUENCY<=? ");
const QString kName = QStringLiteral(" and NAME like ? ESCAPE '\\' ");
const QString kCountry = QStringLiteral(" and COUNTRY=? ");
const QString kMode = QStringLiteral(" and MODE=? ");

constexpr QChar kEscape = u'\\';

} // namespace

QString likePattern(const QString &starPattern)
{
    QString pattern;
    pattern.reserve(starPattern.size() + 8);
    for (const QChar c : starPattern) {
        if (c == u'*') {
            pattern += u'%';
            continue;
        }
        if (c == u'%' || c == u'_' || c == kEscape)
            pattern += kEscape;
        pattern += c;
    }
    return pattern;
}

SearchStatement buildSearchStatement(const SearchCriteria &criteria)
{
    SearchStatement statement;
    statement.sql = kSelect;

    const double lower = num::val(criteria.frq1);
    const double upper = num::val(criteria.frq2);
    if (lower < upper) {
        statement.sql += kLowerBound + kUpperBound;
        statement.values << lower << upper;
    } else {
        statement.sql += kLowerBoundOnly;
        statement.values << lower;
    }

    if (!criteria.name.trimmed().isEmpty()) {
        QString starPattern;
        if (criteria.przed)
            starPattern += u'*';
        starPattern += criteria.name;
        if (criteria.po)
            starPattern += u'*';
        statement.sql += kName;
        statement.values << likePattern(starPattern);
    }

    if (!criteria.country.trimmed().isEmpty()) {
        statement.sql += kCountry;
        statement.values << criteria.country;
    }
    if (!criteria.mode.trimmed().isEmpty()) {
        statement.sql += kMode;
        statement.values << criteria.mode;
    }
    return statement;
}
