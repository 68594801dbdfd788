#include "stations/stationstore.h"

#include "app/numbers.h"
#include "stations/sqliteconnection.h"
#include "stations/storesql.h"

#include <QSqlRecord>

// The search and its pages: the statements over a search's result and
// the indexes that keep them quick on large tables.

using storesql::execute;
using storesql::inTransaction;
using storesql::quotedIdentifier;
using storesql::report;
using storesql::kRebuildNameIndex;

namespace {

// Indexes that keep the search window quick on large tables. The name
// search's LIKE cannot use an ordinary index (any substring, any case), so
// a trigram index of NAME, kept in step with RECEIVE by triggers, narrows
// it to the rows that can match. The pick lists walk the COUNTRY and MODE
// indexes from one distinct value to the next instead of reading every row.
const QString kNameIndex = QStringLiteral("RECEIVE_NAME_TRIGRAMS");
const QStringList kCreateSearchIndexes = {
    QStringLiteral("CREATE INDEX IF NOT EXISTS RECEIVE_COUNTRY ON RECEIVE (COUNTRY)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS RECEIVE_MODE ON RECEIVE (MODE)"),
    QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS RECEIVE_NAME_TRIGRAMS USING fts5("
                   "NAME, content='RECEIVE', content_rowid='rowid', tokenize='trigram')"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS RECEIVE_NAME_TRIGRAMS_INSERT AFTER INSERT ON RECEIVE "
                   "BEGIN INSERT INTO RECEIVE_NAME_TRIGRAMS (rowid, NAME) VALUES (new.rowid, new.NAME); END"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS RECEIVE_NAME_TRIGRAMS_DELETE AFTER DELETE ON RECEIVE "
                   "BEGIN INSERT INTO RECEIVE_NAME_TRIGRAMS (RECEIVE_NAME_TRIGRAMS, rowid, NAME) "
                   "VALUES ('delete', old.rowid, old.NAME); END"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS RECEIVE_NAME_TRIGRAMS_UPDATE AFTER UPDATE ON RECEIVE "
                   "WHEN old.NAME IS NOT new.NAME OR old.rowid IS NOT new.rowid "
                   "BEGIN INSERT INTO RECEIVE_NAME_TRIGRAMS (RECEIVE_NAME_TRIGRAMS, rowid, NAME) "
                   "VALUES ('delete', old.rowid, old.NAME); "
                   "INSERT INTO RECEIVE_NAME_TRIGRAMS (rowid, NAME) VALUES (new.rowid, new.NAME); END"),
};
const QString kSearchIndexesPresent = QStringLiteral(
    "SELECT count(*) FROM sqlite_master WHERE name IN ('RECEIVE_COUNTRY', 'RECEIVE_MODE', "
    "'RECEIVE_NAME_TRIGRAMS', 'RECEIVE_NAME_TRIGRAMS_INSERT', 'RECEIVE_NAME_TRIGRAMS_DELETE', "
    "'RECEIVE_NAME_TRIGRAMS_UPDATE')");
constexpr int SearchIndexCount = 6;
// The rows of RECEIVE the trigram index names, in rowid order, under the
// table's own name. The index hands them over one by one (the CROSS JOIN
// keeps it the outer loop) and its rowid order is the result's, so the
// statement around it needs no sorting of its own: the first rows of a
// common name come as quickly as from a plain read of the table. %1 is a
// bound on the rowid (a page's keyset), %2 the order.
const QString kNameIndexSource = QStringLiteral(
    "(select RECEIVE.* from RECEIVE_NAME_TRIGRAMS cross join RECEIVE "
    "on RECEIVE.rowid = RECEIVE_NAME_TRIGRAMS.rowid where RECEIVE_NAME_TRIGRAMS match ?%1%2) as RECEIVE");
// The trigram index folds case like the search's LIKE for every character
// whose folded form lies below U+0250 (the Latin blocks); beyond that some
// letters (Cyrillic, Georgian, Cherokee among them) fold differently, so
// the index is not trusted with them.
constexpr char32_t NameIndexFoldLimit = 0x0250;

} // namespace

// Creates the search indexes when they are missing (filling the trigram
// index from the rows already there) and tells whether all of them are
// there. Best effort, like the frequency index: without them the search
// reads the whole table and finds the same rows.
bool StationStore::prepareSearchIndexes() const
{
    if (m_dialect->engine != StationDialect::SQLite)
        return false;
    QSqlDatabase db = database();
    auto present = [&] {
        QSqlQuery query(db);
        return execute(query, kSearchIndexesPresent, {}, nullptr) && query.next()
            && query.value(0).toInt() == SearchIndexCount;
    };
    if (present())
        return true;
    if (isReadOnlyConnection(db))
        return false;
    return inTransaction(db, nullptr, [&] {
        QSqlQuery query(db);
        for (const QString &sql : kCreateSearchIndexes) {
            if (!execute(query, sql, {}, nullptr))
                return false;
        }
        return execute(query, kRebuildNameIndex, {}, nullptr);
    }) && present();
}

QString StationStore::nameIndexQuery(const SearchCriteria &criteria)
{
    QString starPattern = criteria.name;
    if (criteria.przed)
        starPattern.prepend(u'*');
    if (criteria.po)
        starPattern.append(u'*');
    QStringList phrases;
    QList<uint> run;
    auto endRun = [&] {
        if (run.size() >= 3) {
            phrases << u'"' + QString::fromUcs4(reinterpret_cast<const char32_t *>(run.constData()), run.size())
                                  .replace(u'"', QStringLiteral("\"\""))
                           + u'"';
        }
        run.clear();
    };
    for (const uint c : starPattern.toUcs4()) {
        if (c == u'*' || QChar::toCaseFolded(c) >= NameIndexFoldLimit)
            endRun();
        else
            run << c;
    }
    endRun();
    return phrases.join(QStringLiteral(" AND "));
}

// The trigram query when the search's name is narrowed by the trigram
// index, else empty. Only where the plain statement reads the table in its
// own order (a lower frequency bound alone): the index hands over rows in
// that same order, so the result and its order stay as they are without
// it. With both bounds the FREQUENCY index decides the order.
QString StationStore::nameIndexMatch(const SearchCriteria &criteria) const
{
    if (!m_searchIndexes || criteria.name.trimmed().isEmpty()
        || num::val(criteria.frq1) < num::val(criteria.frq2))
        return QString();
    return nameIndexQuery(criteria);
}

// COUNTRY or MODE "as typed, case ignored" by the column's index: the
// distinct values that match are found first (a walk from one value of the
// index to the next) and the rows are then those holding one of them, so no
// row is folded. One value is an equality the index serves in the order of
// Number; several are a set tested on each row in the table's order (an
// index read of several values would have to be sorted before its first
// row). Nothing when the indexes are not there or the walk fails: the
// criterion then folds each row, with the same rows.
std::optional<SearchCondition> StationStore::indexedValueCondition(const QString &column,
                                                                   const QString &text) const
{
    if (m_dialect->engine != StationDialect::SQLite || !m_distinctIndexes || text.trimmed().isEmpty())
        return std::nullopt;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!execute(query, m_dialect->distinctValuesIndexed(column) + QStringLiteral(" and ")
                     + m_dialect->foldedLike(QStringLiteral("x")),
                 {likeLiteral(text)}, nullptr))
        return std::nullopt;
    SearchCondition condition;
    while (query.next())
        condition.values << query.value(0);
    if (query.lastError().isValid())
        return std::nullopt;
    if (condition.values.isEmpty())
        condition.sql = QStringLiteral("0");
    else if (condition.values.size() == 1)
        condition.sql = column + QStringLiteral(" = ?");
    else
        condition.sql = QStringLiteral("+%1 in (%2)")
                            .arg(column, QStringList(condition.values.size(), QStringLiteral("?")).join(u','));
    return condition;
}

SearchStatement StationStore::resultStatement(const SearchCriteria &criteria,
                                              const ResultSlice &slice) const
{
    SearchCriteria narrowed = criteria;
    QList<SearchCondition> indexed;
    if (const auto country = indexedValueCondition(QStringLiteral("COUNTRY"), criteria.country)) {
        narrowed.country.clear();
        indexed << *country;
    }
    if (const auto mode = indexedValueCondition(QStringLiteral("MODE"), criteria.mode)) {
        narrowed.mode.clear();
        indexed << *mode;
    }
    const SearchFilter filter = buildSearchFilter(narrowed, *m_dialect, indexed);
    const QString match = slice.read == ResultSlice::Key ? QString() : nameIndexMatch(criteria);
    auto keyValues = [&](const ResultKey &key) {
        return filter.range ? QVariantList{key.frequency, key.number} : QVariantList{key.number};
    };
    const QString keyTuple = filter.range ? QStringLiteral("(FREQUENCY, Number)") : QStringLiteral("Number");
    const QString keyPlaceholders = filter.range ? QStringLiteral("(?, ?)") : QStringLiteral("?");
    QString comparison = slice.backwards ? QStringLiteral("<") : QStringLiteral(">");
    if (slice.inclusive)
        comparison += u'=';
    const bool rows = slice.read == ResultSlice::Rows;
    // Rows and a count go from a key on.
    const bool keyed = slice.from && slice.read != ResultSlice::Key;
    const bool bounded = slice.to && !slice.backwards && slice.read != ResultSlice::Key;

    SearchStatement statement;
    QString &sql = statement.sql;
    switch (slice.read) {
    case ResultSlice::Rows:
        sql = QStringLiteral("select * from ");
        break;
    case ResultSlice::Count:
        sql = QStringLiteral("select count(*)");
        if (slice.countBefore) {
            sql += QStringLiteral(", count(case when %1 < %2 then 1 end)").arg(keyTuple, keyPlaceholders);
            statement.values << keyValues(*slice.countBefore);
        }
        sql += QStringLiteral(" from ");
        break;
    case ResultSlice::Key:
        sql = QStringLiteral("select FREQUENCY, Number from ");
        break;
    }

    if (!match.isEmpty()) {
        // The keyset and the order go to the index, which seeks to the key
        // and hands over the rows in order.
        QString bound, order;
        statement.values << match;
        if (keyed) {
            bound = QStringLiteral(" and RECEIVE_NAME_TRIGRAMS.rowid %1 ?").arg(comparison);
            statement.values << slice.from->number;
        }
        if (bounded) {
            bound += QStringLiteral(" and RECEIVE_NAME_TRIGRAMS.rowid < ?");
            statement.values << slice.to->number;
        }
        if (rows) {
            order = slice.backwards ? QStringLiteral(" order by RECEIVE_NAME_TRIGRAMS.rowid desc")
                                    : QStringLiteral(" order by RECEIVE_NAME_TRIGRAMS.rowid");
        }
        sql += kNameIndexSource.arg(bound, order) + filter.conditions;
        statement.values << filter.values;
    } else {
        sql += QStringLiteral("RECEIVE") + filter.conditions;
        statement.values << filter.values;
        if (slice.read == ResultSlice::Key) {
            sql += QStringLiteral(" and Number=?");
            statement.values << slice.number;
        }
        if (keyed) {
            sql += QStringLiteral(" and %1 %2 %3").arg(keyTuple, comparison, keyPlaceholders);
            statement.values << keyValues(*slice.from);
        }
        if (bounded) {
            sql += QStringLiteral(" and %1 < %2").arg(keyTuple, keyPlaceholders);
            statement.values << keyValues(*slice.to);
        }
        if (rows) {
            if (!slice.backwards)
                sql += QStringLiteral(" order by ") + filter.orderKey();
            else if (filter.range)
                sql += QStringLiteral(" order by FREQUENCY desc, Number desc");
            else
                sql += QStringLiteral(" order by Number desc");
        }
    }
    if (rows && slice.limit >= 0)
        sql += QStringLiteral(" limit %1").arg(slice.limit);
    if (rows && slice.offset > 0)
        sql += QStringLiteral(" offset %1").arg(slice.offset);
    return statement;
}

bool StationStore::readRows(const SearchStatement &statement,
                            const std::function<void(const QSqlQuery &)> &row, QSqlRecord *record,
                            QSqlError *error) const
{
    QSqlError failure;
    if (ensureConnected(&failure)) {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (execute(query, statement.sql, statement.values, &failure)) {
            if (record)
                *record = query.record();
            while (query.next())
                row(query);
            if (query.lastError().isValid())
                failure = query.lastError();
        }
        query.finish();
    }
    checkConnection(&failure);
    report(error, failure);
    return !failure.isValid();
}

SearchStatement StationStore::searchStatement(const SearchCriteria &criteria) const
{
    return buildSearchStatement(criteria, *m_dialect);
}

QSqlQuery StationStore::runSearch(const SearchCriteria &criteria, QSqlError *error) const
{
    return runSearch(resultStatement(criteria, ResultSlice()), error);
}

QSqlQuery StationStore::runSearch(const SearchStatement &statement, QSqlError *error) const
{
    QSqlError failure;
    if (!ensureConnected(&failure)) {
        report(error, failure);
        return QSqlQuery();
    }
    QSqlQuery query(database());
    if (!execute(query, statement.sql, statement.values, &failure)) {
        query = QSqlQuery();
        checkConnection(&failure);
    }
    report(error, failure);
    return query;
}
