#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

// Splits text into records. An opening quote without its closing one is an
// error that names the line on which the quoted field starts; the records
// before it are still returned.
ParseResult parse(QStringView text, QChar separator);

// One field as written: in quotes (doubled inside) when quoted is asked
// for or the text holds a quote, the separator or a line break.
QString quoteField(const QString &text, bool quoted, QChar separator = u',');

} // namespace csv
