#pragma once

#include <QString>

class QIODevice;
class StationStore;

// Writes every row and every column of RECEIVE (Number and any column
// another program added included), in the table's order, as CSV: RFC 4180,
// UTF-8 without byte-order mark, CRLF line ends, a header row of the column
// names. Texts are always quoted and numbers never, and a missing value
// (NULL) is an empty unquoted field, so that StationImporter reads every
// value back as it was.
class StationExporter
{
public:
    explicit StationExporter(const StationStore &store) : m_store(store) {}

    // Returns the number of rows written, or -1 with *error set.
    qint64 exportTo(QIODevice &out, QString *error);

private:
    const StationStore &m_store;
};
