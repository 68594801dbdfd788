#include "app/inifile.h"

#include "app/wholefile.h"
#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Windows-1252 code points of the bytes 0x80..0x9F; the other bytes are
// Latin-1. The five unassigned bytes map to the C1 controls of the same
// number, as the platform's own converter does. Qt 6.4 has no converter for
// this code page, hence the table.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Blanks trimmed around names and values. Deliberately narrower than
// QChar::isSpace so that a no-break space in a value survives a read.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

QStringView trimBlanks(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s.at(begin)))
        ++begin;
    while (end > begin && isBlank(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool hasMatchingQuotes(QStringView s)
{
    return s.size() >= 2 && isQuote(s.front()) && s.back() == s.front();
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// One line of the file: its text without the line end, and the line end
// itself ("\r\n", "\n" or empty for a last line without one).
struct Line
{
    QStringView text;
    QStringView end;
};

QList<Line> splitLines(const QString &contents)
{
    QList<Line> lines;
    const QStringView all(contents);
    qsizetype start = 0;
    while (start < all.size()) {
        const qsizetype newline = all.indexOf(u'\n', start);
        if (newline < 0) {
            lines.append({all.mid(start), QStringView()});
            break;
        }
        qsizetype textEnd = newline;
        if (textEnd > start && all.at(textEnd - 1) == u'\r')
            --textEnd;
        lines.append({all.mid(start, textEnd - start), all.mid(textEnd, newline + 1 - textEnd)});
        start = newline + 1;
    }
    return lines;
}

// What a line means to the reader.
struct Entry
{
    enum Kind { Other, Section, Key } kind = Other;
    QStringView name;          // section or key name, trimmed
    QStringView value;         // raw value after "=", untrimmed
    qsizetype valueStart = 0;  // offset of the value in the line, after blanks
};

Entry parseLine(QStringView text)
{
    Entry entry;
    const QStringView t = trimBlanks(text);
    if (t.isEmpty() || t.front() == u';')
        return entry;
    if (t.front() == u'[') {
        const qsizetype close = t.lastIndexOf(u']');
        entry.kind = Entry::Section;
        entry.name = trimBlanks(close > 0 ? t.mid(1, close - 1) : t.mid(1));
        return entry;
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return entry;
    entry.kind = Entry::Key;
    entry.name = trimBlanks(text.left(equals));
    entry.value = text.mid(equals + 1);
    entry.valueStart = equals + 1;
    while (entry.valueStart < text.size() && isBlank(text.at(entry.valueStart)))
        ++entry.valueStart;
    return entry;
}

QString capLength(QStringView s)
{
    if (s.size() <= ini::MaxValueLength)
        return s.toString();
    qsizetype n = ini::MaxValueLength;
    if (s.at(n - 1).isHighSurrogate())
        --n; // never leave half a character behind
    return s.left(n).toString();
}

// The text written after "=". A value that the reader would change (blanks
// at either end, or a pair of matching quotes around it) is wrapped in
// double quotes, which the reader takes off again, so every value reads back
// as written. Line breaks cannot live in a line and become blanks.
QString encodeValue(const QString &value)
{
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    if (!v.isEmpty() && (isBlank(v.front()) || isBlank(v.back()) || hasMatchingQuotes(v)))
        return u'"' + v + u'"';
    return v;
}

// A write goes to a temporary file "<name>.XXXXXX" that is renamed over the
// file once it is complete (WholeFileWriter). A crash before the rename
// leaves the temporary name behind, a new one each time. A later write
// removes them once they are old enough not to be another process's write
// in progress (which holds the name for microseconds).
constexpr qint64 StaleTemporarySeconds = 10;

void removeStaleTemporaries(const QFileInfo &file)
{
    const QString prefix = file.fileName() + u'.';
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-StaleTemporarySeconds);
    const QFileInfoList entries =
            file.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            continue;
        bool random = true;
        for (const QChar c : QStringView(name).mid(prefix.size()))
            random = random && c.isLetterOrNumber() && c.unicode() < 0x80;
        if (random && entry.lastModified().toUTC() < limit)
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace

namespace ini {

QString decode(const QByteArray &bytes)
{
    // Stateless, so that a sequence cut off at the end counts as invalid.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return decodeWindows1252(bytes);
}

QString decodeWindows1252(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = (b >= 0x80 && b < 0xA0) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

QByteArray encodeWindows1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes += char(u);
            continue;
        }
        const char16_t *high = std::find(std::begin(Cp1252High), std::end(Cp1252High), u);
        bytes += high != std::end(Cp1252High) ? char(0x80 + (high - std::begin(Cp1252High))) : '?';
    }
    return bytes;
}

QString lookup(const QString &contents, const QString &section, const QString &key,
               const QString &defaultValue)
{
    const QStringView wantedSection = trimBlanks(section);
    const QStringView wantedKey = trimBlanks(key);
    if (wantedSection.isEmpty() || wantedKey.isEmpty())
        return capLength(defaultValue);

    // Lines before the first header belong to no section.
    bool inSection = false;
    for (const Line &line : splitLines(contents)) {
        const Entry entry = parseLine(line.text);
        if (entry.kind == Entry::Section) {
            inSection = sameName(entry.name, wantedSection);
        } else if (entry.kind == Entry::Key && inSection && sameName(entry.name, wantedKey)) {
            QStringView value = trimBlanks(entry.value);
            if (hasMatchingQuotes(value))
                value = value.mid(1, value.size() - 2);
            return capLength(value);
        }
    }
    return capLength(defaultValue);
}

QString update(const QString &contents, const QString &section, const QString &key,
               const QString &value)
{
    const QStringView wantedSection = trimBlanks(section);
    const QStringView wantedKey = trimBlanks(key);
    if (wantedSection.isEmpty() || wantedKey.isEmpty())
        return contents;

    const QList<Line> lines = splitLines(contents);
    // New lines take the line end the file already uses.
    QStringView newline = u"\n";
    for (const Line &line : lines) {
        if (!line.end.isEmpty()) {
            newline = line.end;
            break;
        }
    }
    const QString encoded = encodeValue(value);

    // The first matching key, else the last header or key line of the first
    // matching section, after which the key is added.
    qsizetype keyLine = -1;
    qsizetype valueStart = 0;
    qsizetype sectionEnd = -1;
    bool inSection = false;
    bool pastFirstSection = false;
    for (qsizetype i = 0; i < lines.size() && keyLine < 0; ++i) {
        const Entry entry = parseLine(lines.at(i).text);
        if (entry.kind == Entry::Section) {
            pastFirstSection = pastFirstSection || inSection;
            inSection = sameName(entry.name, wantedSection);
            if (inSection && !pastFirstSection)
                sectionEnd = i;
        } else if (entry.kind == Entry::Key && inSection) {
            if (sameName(entry.name, wantedKey)) {
                keyLine = i;
                valueStart = entry.valueStart;
            } else if (!pastFirstSection) {
                sectionEnd = i;
            }
        }
    }

    const QString newEntry = wantedKey.toString() + u'=' + encoded;
    QString result;
    result.reserve(contents.size() + newEntry.size() + wantedSection.size() + 8);
    if (keyLine >= 0 || sectionEnd >= 0) {
        for (qsizetype j = 0; j < lines.size(); ++j) {
            const Line &line = lines.at(j);
            if (j == keyLine) {
                // The key's spelling and the blanks around "=" stay as they were.
                result.append(line.text.left(valueStart)).append(encoded);
            } else if (keyLine < 0 && j == sectionEnd) {
                // The line keeps its own end (files can mix them); the new
                // entry takes the same one, or none as the file's last line.
                result.append(line.text).append(line.end.isEmpty() ? newline : line.end);
                result.append(newEntry);
            } else {
                result.append(line.text);
            }
            result.append(line.end);
        }
        return result;
    }

    result = contents;
    if (!lines.isEmpty()) {
        if (lines.last().end.isEmpty())
            result.append(newline);
        if (!trimBlanks(lines.last().text).isEmpty())
            result.append(newline); // a blank line between sections
    }
    result.append(u'[').append(wantedSection).append(u']').append(newline);
    result.append(newEntry).append(newline);
    return result;
}

} // namespace ini

QString INI_READ(const QString &section, const QString &key, const QString &defaultValue,
                 const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return ini::lookup(QString(), section, key, defaultValue);
    return ini::lookup(ini::decode(in.readAll()), section, key, defaultValue);
}

namespace {

IniWriteFailureHandler &writeFailureHandler()
{
    static IniWriteFailureHandler handler;
    return handler;
}

} // namespace

void reportSettingsWriteFailure(const QString &file, const QString &reason)
{
    if (const IniWriteFailureHandler &handler = writeFailureHandler())
        handler(file, reason);
}

void setIniWriteFailureHandler(IniWriteFailureHandler handler)
{
    writeFailureHandler() = std::move(handler);
}

void INI_WRITE(const QString &section, const QString &key, const QString &value,
               const QString &file)
{
    const QFileInfo info(file);
    QByteArray oldBytes;
    const bool existed = info.exists();
    if (existed) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            // Never replace a file whose contents could not be kept.
            reportSettingsWriteFailure(file, in.errorString());
            return;
        }
        oldBytes = in.readAll();
    }

    const QByteArray newBytes =
            ini::update(ini::decode(oldBytes), section, key, value).toUtf8();
    if (existed && newBytes == oldBytes)
        return;
    // A write-protected settings file stays as it is, even for root, who
    // could otherwise replace any file.
    if (existed && !info.permissions().testFlag(QFileDevice::WriteOwner)) {
        reportSettingsWriteFailure(file, QStringLiteral("the file is write-protected"));
        return;
    }

    QString reason;
    if (writeWholeFile(file, newBytes, &reason))
        removeStaleTemporaries(info);
    else
        reportSettingsWriteFailure(file, reason);
}
