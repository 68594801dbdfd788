/*
 * Splits CSV text into records of fields, and writes single fields back in quoted form. Reader
 * keeps a buffer of unread text that ensure refills, either from a chunk callback or from a whole
 * string given at once. next walks that buffer one character at a time, ending fields at the
 * separator and records at a line break. fail keeps the first error, and after it every later next
 * returns false. firstLine looks ahead without moving the read position, so it is called before
 * the first next. parse drains a Reader over a whole string.
 */
#include "stations/stationcsv.h"

namespace csv {

// Only characters outside quotes count, so a comma inside a quoted column name is ignored. Ties go
// to the earlier choice: 3 semicolons and 3 tabs with no comma give ';', and 2 commas with 2 tabs
// give ','.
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

Reader::Reader(std::function<QString()> nextChunk, QChar separator)
    : m_nextChunk(std::move(nextChunk)), m_separator(separator)
{
}

Reader::Reader(QStringView text, QChar separator)
    : m_separator(separator), m_buffer(text.toString()), m_end(true)
{
}

// Makes sure count characters lie ahead of the read position, fetching
// more text as needed; false when the text ends before.
bool Reader::ensure(qsizetype count)
{
    while (m_buffer.size() - m_pos < count && !m_end) {
        const QString chunk = m_nextChunk ? m_nextChunk() : QString();
        if (chunk.isEmpty()) {
            m_end = true;
            break;
        }
        // The consumed part is dropped before appending, so the buffer holds only unread text plus
        // a chunk, not the whole file. An index into the buffer is therefore valid only until the
        // next ensure.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
        m_buffer += chunk;
    }
    return m_buffer.size() - m_pos >= count;
}

bool Reader::fail(const QString &reason, qsizetype line)
{
    m_error = reason;
    m_errorLine = line;
    return false;
}

// The returned view points into m_buffer and stays valid only until the buffer changes, so it is
// used before next is called.
QStringView Reader::firstLine()
{
    for (qsizetype from = 0;;) {
        const qsizetype ahead = m_buffer.size() - m_pos;
        for (qsizetype i = m_pos + from; i < m_buffer.size(); ++i) {
            if (m_buffer.at(i) == u'\n' || m_buffer.at(i) == u'\r')
                return QStringView(m_buffer).mid(m_pos, i - m_pos);
        }
        from = ahead;
        // Each pass scans only what the previous one had not seen, then asks for at least one more
        // character. A line with no break within MaxRecordLength characters, or a text that ends
        // first, gives back all that is held.
        if (ahead > MaxRecordLength || !ensure(ahead + 1))
            return QStringView(m_buffer).mid(m_pos);
    }
}

bool Reader::next(Record *out)
{
    if (!m_error.isEmpty())
        return false;
    while (ensure(1)) {
        Record record;
        record.line = m_line;
        Field field;
        bool started = false;
        qsizetype length = 0;
        // endField closes the current field even when it is empty, so a,,b gives three fields and
        // a line ending in a separator gives an empty last one.
        auto endField = [&] {
            record.fields.append(std::move(field));
            field = Field();
            started = false;
        };
        // length adds up every field of the record, so the limit applies to the whole record, not
        // to one field.
        auto take = [&](qsizetype end) {
            field.text.append(QStringView(m_buffer).mid(m_pos, end - m_pos));
            length += end - m_pos;
            m_pos = end;
            return length <= MaxRecordLength
                || fail(QStringLiteral("a record longer than %1 characters (is a quote not closed?)")
                            .arg(MaxRecordLength),
                        record.line);
        };

        while (ensure(1)) {
            const QChar c = m_buffer.at(m_pos);
            if (c == u'"' && !started) {
                // A quoted field: up to the quote that is not doubled. A
                // CR LF pair inside counts as one line break.
                const qsizetype startLine = m_line;
                field.quoted = true;
                started = true;
                ++m_pos;
                bool closed = false;
                bool afterCr = false;
                // afterCr outlives each pass, so a CR at the end of one chunk and the LF at the
                // start of the next still count as one line.
                while (ensure(1)) {
                    qsizetype end = m_pos;
                    for (; end < m_buffer.size() && m_buffer.at(end) != u'"'; ++end) {
                        const QChar q = m_buffer.at(end);
                        if (q == u'\n' && !afterCr)
                            ++m_line;
                        else if (q == u'\r')
                            ++m_line;
                        afterCr = q == u'\r';
                    }
                    const bool quote = end < m_buffer.size();
                    if (!take(end))
                        return false;
                    if (!quote)
                        continue;
                    afterCr = false;
                    ++m_pos;
                    // A quote followed by another quote is one quote of the text, so a""b reads as
                    // a"b. ensure lets the second quote arrive in the next chunk.
                    if (ensure(1) && m_buffer.at(m_pos) == u'"') {
                        field.text += u'"';
                        ++m_pos;
                        continue;
                    }
                    closed = true;
                    break;
                }
                if (!closed)
                    return fail(QStringLiteral("a quoted field is not closed"), startLine);
                continue;
            }
            if (c == m_separator) {
                endField();
                ++m_pos;
                continue;
            }
            // CR LF, LF and a lone CR each end the record and count as one line.
            if (c == u'\r' || c == u'\n') {
                ++m_pos;
                if (c == u'\r' && ensure(1) && m_buffer.at(m_pos) == u'\n')
                    ++m_pos;
                ++m_line;
                break;
            }
            // Text after a closing quote, or a quote inside a plain field, is
            // taken as it stands: spreadsheets write such lines.
            qsizetype end = m_pos + 1;
            // The scan stops at the end of the buffer. The next pass of the loop goes on with the
            // same field after ensure has fetched more.
            while (end < m_buffer.size()) {
                const QChar p = m_buffer.at(end);
                if (p == m_separator || p == u'\r' || p == u'\n')
                    break;
                ++end;
            }
            started = true;
            if (!take(end))
                return false;
        }
        endField();
        // An empty line gives one empty unquoted field and is skipped. A line holding just "" is a
        // record with one empty quoted field.
        const bool blank = record.fields.size() == 1 && !record.fields.first().quoted
            && record.fields.first().text.isEmpty();
        if (!blank) {
            *out = std::move(record);
            return true;
        }
    }
    return false;
}

ParseResult parse(QStringView text, QChar separator)
{
    ParseResult result;
    Reader reader(text, separator);
    Record record;
    while (reader.next(&record))
        result.records.append(std::move(record));
    result.error = reader.error();
    result.errorLine = reader.errorLine();
    return result;
}

QString quoteField(const QString &text, bool quoted, QChar separator)
{
    // With ',' as separator, 5,5 becomes "5,5" and say "hi" becomes "say ""hi""". An empty text
    // stays empty unless quoted is asked for.
    const bool needed = quoted || text.contains(u'"') || text.contains(separator)
        || text.contains(u'\n') || text.contains(u'\r');
    if (!needed)
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace csv
