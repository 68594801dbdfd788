// Fuzz target for the settings file: any bytes as the contents of VELM.INI,
// read and written through ini::decode, ini::lookup and ini::update.
//
// Input: the file's bytes, optionally followed by three NUL-separated fields
// naming the entry to write: <file>\0<section>\0<key>\0<value>. Without
// three NULs the whole input is the file and the entry is MAREND/FRQ, so a
// real settings file is a seed as it is.
//
// Checked after every write of a name the file can hold:
//  - a lookup returns the written value (line breaks as blanks, cut to 254
//    characters);
//  - at most one line of the file changed (the key's own), at most three
//    were added (blank line, header, key; and the end of a last line that
//    had none), every other character stayed;
//  - every other entry of the file reads as before.

#include "app/inifile.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail)
{
    QString shown = detail;
    shown.replace(QChar(u'\0'), QStringLiteral("\\0"));
    std::fprintf(stderr, "fuzz_inifile: %s\n%s\n", what, shown.toUtf8().constData());
    std::abort();
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

QString trimmedBlanks(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s.at(begin)))
        ++begin;
    while (end > begin && isBlank(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

// Names a line of the file can carry: a key must not hold "=" or start like
// a header or a comment; neither name can hold a line break.
bool writableSection(const QString &section)
{
    const QString t = trimmedBlanks(section);
    return !t.isEmpty() && !t.contains(u'\n') && !t.contains(u'\r');
}

bool writableKey(const QString &key)
{
    const QString t = trimmedBlanks(key);
    return !t.isEmpty() && !t.contains(u'\n') && !t.contains(u'\r') && !t.contains(u'=')
           && t.front() != u'[' && t.front() != u';';
}

QString expectedRead(QString value)
{
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    if (value.size() <= ini::MaxValueLength)
        return value;
    qsizetype n = ini::MaxValueLength;
    if (value.at(n - 1).isHighSurrogate())
        --n;
    return value.left(n);
}

struct Line
{
    QString text;
    QString end;
};

QList<Line> lines(const QString &contents)
{
    QList<Line> result;
    qsizetype start = 0;
    while (start < contents.size()) {
        const qsizetype newline = contents.indexOf(u'\n', start);
        if (newline < 0) {
            result.append({contents.mid(start), QString()});
            break;
        }
        qsizetype textEnd = newline;
        if (textEnd > start && contents.at(textEnd - 1) == u'\r')
            --textEnd;
        result.append({contents.mid(start, textEnd - start), contents.mid(textEnd, newline + 1 - textEnd)});
        start = newline + 1;
    }
    return result;
}

// A sample of the (section, key) names in the file, by a reading of its own.
QList<QPair<QString, QString>> entries(const QList<Line> &fileLines)
{
    QList<QPair<QString, QString>> result;
    QString section;
    for (const Line &line : fileLines) {
        const QString t = trimmedBlanks(line.text);
        if (t.startsWith(u'[')) {
            const qsizetype close = t.lastIndexOf(u']');
            section = trimmedBlanks(close > 0 ? t.mid(1, close - 1) : t.mid(1));
        } else if (!t.startsWith(u';') && line.text.contains(u'=') && !section.isEmpty()) {
            result.append({section, line.text.left(line.text.indexOf(u'='))});
            if (result.size() == 32)
                break;
        }
    }
    return result;
}

bool sameName(const QString &a, const QString &b)
{
    return trimmedBlanks(a).compare(trimmedBlanks(b), Qt::CaseInsensitive) == 0;
}

void checkWrite(const QString &contents, const QString &section, const QString &key,
                const QString &value)
{
    const QString missing = QStringLiteral("\x01missing");
    const QString updated = ini::update(contents, section, key, value);
    if (ini::decode(updated.toUtf8()) != updated)
        fail("written file does not read back as written", updated);

    const QString read = ini::lookup(updated, section, key, missing);
    if (read != expectedRead(value))
        fail("lookup after update differs from the written value",
             QStringLiteral("read [%1]\nwrote [%2]").arg(read, value));

    // Characters, not lines: a carriage return that ended the file may pair
    // up with a new line end, and that is still the same bytes.
    qsizetype prefix = 0;
    const qsizetype common = qMin(contents.size(), updated.size());
    while (prefix < common && contents.at(prefix) == updated.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix
           && contents.at(contents.size() - 1 - suffix) == updated.at(updated.size() - 1 - suffix))
        ++suffix;
    const QString removed = contents.mid(prefix, contents.size() - prefix - suffix);
    const QString added = updated.mid(prefix, updated.size() - prefix - suffix);
    if (removed.contains(u'\n') || added.count(u'\n') > 4)
        fail("update changed more than the key's line",
             QStringLiteral("section [%1] key [%2]\n- [%3]\n+ [%4]").arg(section, key, removed, added));

    for (const auto &[s, k] : entries(lines(contents))) {
        if (sameName(s, section) && sameName(k, key))
            continue;
        if (ini::lookup(contents, s, k, missing) != ini::lookup(updated, s, k, missing))
            fail("update changed another entry", s + u'/' + k);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray file = input;
    QString section = QStringLiteral("MAREND");
    QString key = QStringLiteral("FRQ");
    QString value = QStringLiteral("15000.00");
    const qsizetype third = input.lastIndexOf('\0');
    const qsizetype second = third > 0 ? input.lastIndexOf('\0', third - 1) : -1;
    const qsizetype first = second > 0 ? input.lastIndexOf('\0', second - 1) : -1;
    if (first >= 0) {
        file = input.left(first);
        section = ini::decode(input.mid(first + 1, second - first - 1));
        key = ini::decode(input.mid(second + 1, third - second - 1));
        value = ini::decode(input.mid(third + 1));
    }

    const QString contents = ini::decode(file);
    ini::lookup(contents, section, key, QStringLiteral("default"));
    const QString updated = ini::update(contents, section, key, value);
    if (!writableSection(section) || !writableKey(key)) {
        if (trimmedBlanks(section).isEmpty() || trimmedBlanks(key).isEmpty()) {
            if (updated != contents)
                fail("an empty name changed the file", contents);
        }
        return 0;
    }
    checkWrite(contents, section, key, value);
    return 0;
}
