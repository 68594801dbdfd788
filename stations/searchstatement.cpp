#include "stations/searchstatement.h"

#include "app/numbers.h"
#include "stations/onair.h"
#include "stations/stationdialect.h"

namespace {

// The fragments keep the layout of the statement the search has always
// built (a blank after each condition that has one), with placeholders
// where the criteria used to be pasted in.
const QString kSelect = QStringLiteral("select * from RECEIVE");
// A range compares numbers only: a FREQUENCY that another program stored
// as text (or as a blob) sorts above every number in SQLite and would pass
// a lower bound, so only numeric values take part (the dialect's guard).
const QString kLowerBound = QStringLiteral(" where %1FREQUENCY>=?");
// A lower bound alone selects most of the table: walking the FREQUENCY index
// for it would read every row out of order, several times slower than a
// plain scan, so the unary plus keeps the engine off the index.
const QString kLowerBoundOnly = QStringLiteral(" where %1+FREQUENCY>=?");
const QString kUpperBound = QStringLiteral(" and FREQUENCY<=? ");
// Country and mode must equal the text as a whole, but like the names
// without regard to case: a LIKE with no wildcard in its pattern.
const QString kCondition = QStringLiteral(" and %1 ");
const QString kOrder = QStringLiteral(" order by %1");
// A station with a schedule line on the air (the SCHEDULE_NUMBER index
// finds its lines).
const QString kOnAir = QStringLiteral(
    " and exists (select 1 from SCHEDULE S where S.Number = RECEIVE.Number and %1) ");

constexpr QChar kEscape = u'\\';

// Appends c so that it matches only itself in a LIKE pattern.
void appendLiteral(QString &pattern, QChar c)
{
    if (c == u'%' || c == u'_' || c == kEscape)
        pattern += kEscape;
    pattern += c;
}

} // namespace

QString likePattern(const QString &starPattern)
{
    QString pattern;
    pattern.reserve(starPattern.size() + 8);
    for (const QChar c : starPattern) {
        if (c == u'*')
            pattern += u'%';
        else
            appendLiteral(pattern, c);
    }
    return pattern;
}

QString likeLiteral(const QString &text)
{
    QString pattern;
    pattern.reserve(text.size() + 4);
    for (const QChar c : text)
        appendLiteral(pattern, c);
    return pattern;
}

SearchStatement buildSearchStatement(const SearchCriteria &criteria)
{
    return buildSearchStatement(criteria, StationDialect::sqlite());
}

QString SearchFilter::orderKey() const
{
    return range ? QStringLiteral("FREQUENCY, Number") : QStringLiteral("Number");
}

SearchStatement buildSearchStatement(const SearchCriteria &criteria, const StationDialect &dialect,
                                     const QList<SearchCondition> &extra)
{
    const SearchFilter filter = buildSearchFilter(criteria, dialect, extra);
    return {kSelect + filter.conditions + kOrder.arg(filter.orderKey()), filter.values};
}

SearchFilter buildSearchFilter(const SearchCriteria &criteria, const StationDialect &dialect,
                               const QList<SearchCondition> &extra)
{
    SearchFilter filter;
    QString &sql = filter.conditions;

    const double lower = num::val(criteria.frq1);
    const double upper = num::val(criteria.frq2);
    filter.range = lower < upper;
    if (filter.range) {
        sql += kLowerBound.arg(dialect.numericFrequency) + kUpperBound;
        filter.values << lower << upper;
    } else {
        sql += kLowerBoundOnly.arg(dialect.numericFrequency);
        filter.values << lower;
    }

    if (!criteria.name.trimmed().isEmpty()) {
        QString starPattern;
        if (criteria.przed)
            starPattern += u'*';
        starPattern += criteria.name;
        if (criteria.po)
            starPattern += u'*';
        sql += kCondition.arg(dialect.foldedLike(QStringLiteral("NAME")));
        filter.values << likePattern(starPattern);
    }

    if (!criteria.country.trimmed().isEmpty()) {
        sql += kCondition.arg(dialect.foldedLike(QStringLiteral("COUNTRY")));
        filter.values << likeLiteral(criteria.country);
    }
    if (!criteria.mode.trimmed().isEmpty()) {
        sql += kCondition.arg(dialect.foldedLike(QStringLiteral("MODE")));
        filter.values << likeLiteral(criteria.mode);
    }
    if (criteria.onAirNow) {
        const onair::Condition onAir = onair::sqlCondition(criteria.onAirAt, QStringLiteral("S."));
        sql += kOnAir.arg(onAir.sql);
        filter.values << onAir.values;
    }
    for (const SearchCondition &condition : extra) {
        sql += kCondition.arg(condition.sql);
        filter.values << condition.values;
    }
    return filter;
}
