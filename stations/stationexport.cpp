/*
 * Writes the whole RECEIVE table, as StationStore::allStations returns it, to a device as
 * comma-separated UTF-8. The query's record gives the header names. Each row is turned field by
 * field through fieldText and written at once with CRLF, so memory holds one row at a time. The
 * first failure, of the query or of the device, ends the export with -1 and its text in *error.
 */
#include "stations/stationexport.h"

#include "stations/stationcsv.h"
#include "stations/stationstore.h"

#include <QIODevice>
#include <QLocale>
#include <QSqlRecord>

namespace {

// Null gives an empty unquoted field and text is always quoted, so an empty text comes out as ""
// and stays distinct from NULL when read back.
QString fieldText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return value.toString();
    case QMetaType::Double:
        // The shortest text that reads back as the same double.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray:
        return csv::quoteField(QString::fromUtf8(value.toByteArray()), true);
    default:
        return csv::quoteField(value.toString(), true);
    }
}

} // namespace

qint64 StationExporter::exportTo(QIODevice &out, QString *error)
{
    QSqlError sqlError;
    QSqlQuery query = m_store.allStations(&sqlError);
    if (sqlError.isValid()) {
        *error = engineErrorText(sqlError);
        return -1;
    }
    const QSqlRecord columns = query.record();
    QStringList header;
    for (int i = 0; i < columns.count(); ++i)
        header << csv::quoteField(columns.fieldName(i), false);

    auto write = [&](const QString &line) {
        const QByteArray bytes = line.toUtf8();
        if (out.write(bytes) != bytes.size()) {
            *error = out.errorString();
            return false;
        }
        return true;
    };
    if (!write(header.join(u',') + QStringLiteral("\r\n")))
        return -1;
    qint64 rows = 0;
    QStringList fields;
    while (query.next()) {
        fields.clear();
        for (int i = 0; i < columns.count(); ++i)
            fields << fieldText(query.value(i));
        if (!write(fields.join(u',') + QStringLiteral("\r\n")))
            return -1;
        ++rows;
    }
    // next also returns false when the engine fails partway through, so the error is checked to
    // tell that case from the end of the rows.
    if (query.lastError().isValid()) {
        *error = engineErrorText(query.lastError());
        return -1;
    }
    return rows;
}
