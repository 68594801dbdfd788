#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Comma-separated values as RFC 4180 has them: fields in double quotes may
// hold the separator, line breaks and doubled quotes. Lines end in CRLF or
// LF (a lone CR also ends a line outside quotes). A line break inside
// quotes is kept as it stands, so a value comes back byte for byte.
namespace csv {

struct Field
{
    QString text;
    bool quoted = false;   // an empty quoted field is an empty text, an empty plain one no value
};

struct Record
{
    qsizetype line = 0;    // 1-based line on which the record starts
    QList<Field> fields;
};

struct ParseResult
{
    QList<Record> records;   // empty lines are left out
    QString error;           // empty when the whole text was read
    qsizetype errorLine = 0;
};

// The separator a header line uses: the one of ",", ";" and tab that occurs
// most often outside quotes; "," when none does.
QChar detectSeparator(QStringView headerLine);

// Reads records one at a time from text handed over in pieces, so that a
// file of any size is read in the memory of one record. A record longer
// than MaxRecordLength characters (a quote left open in a large file would
// otherwise take the rest of it as one field) is an error.
class Reader
{
public:
    static constexpr qsizetype MaxRecordLength = 1 << 20;

    // nextChunk hands over the following piece of text; an empty one ends
    // the text.
    explicit Reader(std::function<QString()> nextChunk, QChar separator = u',');
    // The whole text at once.
    explicit Reader(QStringView text, QChar separator = u',');

    void setSeparator(QChar separator) { m_separator = separator; }
    // The text of the first line (up to its line break), read ahead without
    // taking it; for choosing the separator before the first record.
    QStringView firstLine();

    // The next record that is not an empty line. False at the end of the
    // text and on an error (then error() is not empty).
    bool next(Record *record);
    QString error() const { return m_error; }
    qsizetype errorLine() const { return m_errorLine; }

private:
    bool ensure(qsizetype count);
    bool fail(const QString &reason, qsizetype line);

    std::function<QString()> m_nextChunk;
    QChar m_separator;
    QString m_buffer;
    qsizetype m_pos = 0;
    bool m_end = false;
    qsizetype m_line = 1;
    QString m_error;
    qsizetype m_errorLine = 0;
};

// Splits text into records. An opening quote without its closing one is an
// error that names the line on which the quoted field starts; the records
// before it are still returned.
ParseResult parse(QStringView text, QChar separator);

// One field as written: in quotes (doubled inside) when quoted is asked
// for or the text holds a quote, the separator or a line break.
QString quoteField(const QString &text, bool quoted, QChar separator = u',');

} // namespace csv
