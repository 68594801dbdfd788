#include "stations/stationcsv.h"

namespace csv {

QChar detectSeparator(QStringView headerLine)
{
    int commas = 0, semicolons = 0, tabs = 0;
    bool inQuotes = false;
    for (const QChar c : headerLine) {
        if (c == u'"')
            inQuotes = !inQuotes;
        else if (inQuotes)
            continue;
        else if (c == u',')
            ++commas;
        else if (c == u';')
            ++semicolons;
        else if (c == u'\t')
            ++tabs;
    }
    if (semicolons > commas && semicolons >= tabs)
        return u';';
    if (tabs > commas && tabs > semicolons)
        return u'\t';
    return u',';
}

ParseResult parse(QStringView text, QChar separator)
{
    ParseResult result;
    const qsizetype size = text.size();
    qsizetype i = 0;
    qsizetype line = 1;

    Record record;
    record.line = line;
    Field field;
    bool fieldStarted = false;

    auto endField = [&] {
        record.fields.append(std::move(field));
        field = Field();
        fieldStarted = false;
    };
    auto endRecord = [&] {
        endField();
        const bool blank = record.fields.size() == 1 && !record.fields.first().quoted
            && record.fields.first().text.isEmpty();
        if (!blank)
            result.records.append(std::move(record));
        record = Record();
        record.line = line;
    };

    while (i < size) {
        const QChar c = text.at(i);
        if (c == u'"' && !fieldStarted) {
            // A quoted field: up to the quote that is not doubled.
            const qsizetype startLine = line;
            field.quoted = true;
            fieldStarted = true;
            ++i;
            bool closed = false;
            while (i < size) {
                const QChar q = text.at(i);
                if (q == u'"') {
                    if (i + 1 < size && text.at(i + 1) == u'"') {
                        field.text += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (q == u'\n' || (q == u'\r' && !(i + 1 < size && text.at(i + 1) == u'\n')))
                    ++line;
                field.text += q;
                ++i;
            }
            if (!closed) {
                result.error = QStringLiteral("a quoted field is not closed");
                result.errorLine = startLine;
                return result;
            }
            continue;
        }
        if (c == separator) {
            endField();
            ++i;
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            i += (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n') ? 2 : 1;
            endRecord();
            ++line;
            record.line = line;
            continue;
        }
        // Text after a closing quote, or a quote inside a plain field, is
        // taken as it stands: spreadsheets write such lines.
        field.text += c;
        fieldStarted = true;
        ++i;
    }
    if (fieldStarted || !record.fields.isEmpty())
        endRecord();
    return result;
}

QString quoteField(const QString &text, bool quoted, QChar separator)
{
    const bool needed = quoted || text.contains(u'"') || text.contains(separator)
        || text.contains(u'\n') || text.contains(u'\r');
    if (!needed)
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace csv
