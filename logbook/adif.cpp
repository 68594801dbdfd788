/*
 * Converts log entries to and from ADIF text. Writing goes through fieldsOf, which turns one entry
 * into an ordered list of named texts: adiRecord writes them as length-tagged ADI fields, and
 * adxRecord writes them as XML elements, with Intl fields doubled and App fields as APP elements.
 * A file is written as adiHeader followed by one adiRecord per entry, or as adxHeader, the
 * adxRecords and then adxFooter, because the ADX header leaves RECORDS open. Reading goes through
 * readAdi, a byte scanner that counts lines, or readAdx, a QXmlStreamReader loop. Both collect one
 * record's fields into a name-to-text hash and pass it to entryOf, which checks it and fills a
 * LogEntry, while Place supplies the location for error texts.
 */
#include "logbook/adif.h"

#include "app/inifile.h"

#include <QHash>
#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <tuple>

#include <cmath>
#include <cstdio>

namespace adif {

namespace {

// A named band with inclusive edges in kHz; band() takes the first entry of kBands whose edges,
// widened by 1e-9, contain the frequency.
struct Band
{
    const char *name;
    double lowKhz;
    double highKhz;
};

// ADIF's band enumeration up to the top of the short waves.
constexpr Band kBands[] = {
    {"2190m", 135.7, 137.8}, {"630m", 472, 479}, {"560m", 501, 504}, {"160m", 1800, 2000},
    {"80m", 3500, 4000},     {"60m", 5060, 5450}, {"40m", 7000, 7300}, {"30m", 10100, 10150},
    {"20m", 14000, 14350},   {"17m", 18068, 18168}, {"15m", 21000, 21450}, {"12m", 24890, 24990},
    {"10m", 28000, 29700},
};

// Receiver modes ADIF knows as a MODE of its own.
const QHash<QString, AdifMode> &knownModes()
{
    // Built on the first call and shared after that. Keys are mode names in capitals; USB and LSB
    // become MODE SSB with the sideband as SUBMODE, and every other key maps to itself with an
    // empty SUBMODE.
    static const QHash<QString, AdifMode> modes{
        {QStringLiteral("AM"), {QStringLiteral("AM"), {}}},
        {QStringLiteral("CW"), {QStringLiteral("CW"), {}}},
        {QStringLiteral("FM"), {QStringLiteral("FM"), {}}},
        {QStringLiteral("RTTY"), {QStringLiteral("RTTY"), {}}},
        {QStringLiteral("FAX"), {QStringLiteral("FAX"), {}}},
        {QStringLiteral("USB"), {QStringLiteral("SSB"), QStringLiteral("USB")}},
        {QStringLiteral("LSB"), {QStringLiteral("SSB"), QStringLiteral("LSB")}},
    };
    return modes;
}

// Formats with five decimals, then strips trailing zeros and a bare point: a rounded 7205 kHz
// gives "7.20500" and then "7.205", and 9000 kHz gives "9.00000", then "9." and then "9".
QString frequencyMhz(double khz)
{
    QString text = QString::number(logbook::roundedFrequency(khz) / 1000.0, 'f', 5);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// Digits written directly: the formatting of QDate and QTime parses its
// pattern for every call, which an export of a million entries feels.
QString dateText(const QDate &d)
{
    // An invalid date gives an empty text, which fieldsOf's add() drops, so no field of length
    // zero is written.
    if (!d.isValid())
        return QString();
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", d.year(), d.month(), d.day());
    return QString::fromLatin1(text);
}

QString timeOfDay(const QDateTime &t)
{
    // Times are written in UTC; a value already in UTC is used without a conversion.
    const QTime time = (t.timeSpec() == Qt::UTC ? t : t.toUTC()).time();
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", time.hour(), time.minute(), time.second());
    return QString::fromLatin1(text);
}

// One field: name, the exact text, and whether ADIF has an _INTL twin.
struct Field
{
    QString name;
    QString text;
    // Intl makes adxRecord also write NAME_INTL and the like with the exact text; App makes it
    // write an APP element instead of a plain one.
    enum Kind { Plain, Intl, App } kind = Plain;
};

QString oneLine(const QString &text)
{
    QString t = text;
    // CRLF is replaced first so that a Windows line break becomes one blank, not two: "a\r\nb"
    // gives "a b". Lone LF and CR then each become a blank.
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    return t;
}

// The order of the adds is the order of the fields in both ADI and ADX. add() skips empty texts,
// so a value that is absent produces no field at all.
QList<Field> fieldsOf(const LogEntry &e)
{
    QList<Field> f;
    f.reserve(32);
    auto add = [&](const QString &name, const QString &text, Field::Kind kind = Field::Plain) {
        if (!text.isEmpty())
            f << Field{name, text, kind};
    };
    add(QStringLiteral("SWL"), QStringLiteral("Y"));
    // The date and TIME_ON both come from the UTC start, so they agree even when the local date
    // differs from the UTC date.
    const QDateTime start = e.start.timeSpec() == Qt::UTC ? e.start : e.start.toUTC();
    add(QStringLiteral("QSO_DATE"), dateText(start.date()));
    add(QStringLiteral("TIME_ON"), timeOfDay(start));
    if (e.end.isValid()) {
        add(QStringLiteral("QSO_DATE_OFF"), dateText(e.end.toUTC().date()));
        add(QStringLiteral("TIME_OFF"), timeOfDay(e.end));
    }
    add(QStringLiteral("FREQ"), frequencyMhz(e.frequencyKhz));
    add(QStringLiteral("BAND"), band(e.frequencyKhz));
    const AdifMode mode = adifMode(e.mode);
    add(QStringLiteral("MODE"), mode.mode);
    add(QStringLiteral("SUBMODE"), mode.submode);
    // A mode that ADIF does not know lives only in this app field; entryOf checks APP_MAREND_MODE
    // before MODE, so the name comes back unchanged.
    if (mode.mode.isEmpty())
        add(QStringLiteral("APP_MAREND_MODE"), e.mode, Field::App);
    add(QStringLiteral("CALL"), oneLine(e.station));
    // The station goes into both CALL and NAME; when reading, NAME_INTL and NAME take precedence
    // over CALL.
    add(QStringLiteral("NAME"), oneLine(e.station), Field::Intl);
    add(QStringLiteral("COUNTRY"), oneLine(e.country), Field::Intl);
    add(QStringLiteral("RST_SENT"), e.sinpo.trimmed());
    add(QStringLiteral("COMMENT"), oneLine(e.remarks), Field::Intl);
    // Multi-line remarks are written twice: COMMENT holds the one-line form and NOTES holds the
    // original. entryOf prefers NOTES, so the line breaks survive a round trip.
    if (e.remarks.contains(u'\n') || e.remarks.contains(u'\r'))
        add(QStringLiteral("NOTES"), e.remarks, Field::Intl);
    add(QStringLiteral("MY_RIG"), oneLine(e.receiver), Field::Intl);
    // The flag and its date are written only for a valid date; entryOf reads a date only when its
    // flag is Y.
    if (e.qslSent.isValid()) {
        add(QStringLiteral("QSL_SENT"), QStringLiteral("Y"));
        add(QStringLiteral("QSLSDATE"), dateText(e.qslSent));
    }
    if (e.qslReceived.isValid()) {
        add(QStringLiteral("QSL_RCVD"), QStringLiteral("Y"));
        add(QStringLiteral("QSLRDATE"), dateText(e.qslReceived));
    }
    add(QStringLiteral("APP_MAREND_LANGUAGE"), e.language, Field::App);
    add(QStringLiteral("APP_MAREND_TARGET"), e.target, Field::App);
    add(QStringLiteral("APP_MAREND_SITE"), e.site, Field::App);
    add(QStringLiteral("APP_MAREND_SIGNAL"), e.signal, Field::App);
    add(QStringLiteral("APP_MAREND_PROFILE"), e.profile, Field::App);
    add(QStringLiteral("APP_MAREND_SOURCE"), e.source, Field::App);
    // Written only when set; when reading, a missing field means false.
    if (e.noSchedule)
        add(QStringLiteral("APP_MAREND_NOSCHEDULE"), QStringLiteral("Y"), Field::App);
    add(QStringLiteral("APP_MAREND_RECORDING"), oneLine(e.recording), Field::App);
    return f;
}

// Appends ASCII text (one byte a character) to out without a copy between.
void appendAscii(QByteArray *out, const QString &ascii)
{
    // The array is grown once to its final size, then each character's code unit is stored as one
    // byte, so callers pass text that is already ASCII.
    qsizetype at = out->size();
    out->resize(at + ascii.size());
    char *bytes = out->data();
    for (const QChar c : ascii)
        bytes[at++] = char(c.unicode());
}

void appendAdiField(QByteArray *out, const QString &name, const QString &text)
{
    // The length comes from the converted text, one byte for each character as appendAscii writes
    // it. A five-character value gives "<NAME:5>" followed by those five bytes.
    const QString value = logbook::asciiText(text);
    char length[24];
    // snprintf returns the number of characters it wrote, so ":12>" gives digits = 4; append uses
    // that count, and the terminator is never copied.
    const int digits = std::snprintf(length, sizeof length, ":%lld>", static_cast<long long>(value.size()));
    out->append('<');
    appendAscii(out, name);
    out->append(length, digits);
    appendAscii(out, value);
}

QByteArray adiField(const QString &name, const QString &text)
{
    QByteArray out;
    appendAdiField(&out, name, text);
    return out;
}

QString createdTimestamp(const QDateTime &created)
{
    // The header timestamp is written in UTC as "yyyyMMdd HHmmss".
    return created.toUTC().toString(QStringLiteral("yyyyMMdd HHmmss"));
}

// --- Reading ----------------------------------------------------------------

// The fields this program reads; any other is counted as unknown.
const QStringList &readFields()
{
    // Covers every name that entryOf reads, including RST_RCVD and the _INTL variants;
    // countUnknown checks each field of each record against this list.
    static const QStringList names{
        "SWL", "QSO_DATE", "TIME_ON", "QSO_DATE_OFF", "TIME_OFF", "FREQ", "BAND", "MODE", "SUBMODE",
        "APP_MAREND_MODE", "CALL", "NAME", "NAME_INTL", "COUNTRY", "COUNTRY_INTL", "RST_SENT",
        "RST_RCVD", "COMMENT", "COMMENT_INTL", "NOTES", "NOTES_INTL", "MY_RIG", "MY_RIG_INTL",
        "QSL_SENT", "QSLSDATE", "QSL_RCVD", "QSLRDATE", "APP_MAREND_LANGUAGE", "APP_MAREND_TARGET",
        "APP_MAREND_SITE", "APP_MAREND_SIGNAL", "APP_MAREND_PROFILE", "APP_MAREND_SOURCE",
        "APP_MAREND_NOSCHEDULE", "APP_MAREND_RECORDING"};
    return names;
}

using Fields = QHash<QString, QString>;

// Where an error is: "FILE, line 12, record 3, field FREQ: ...".
struct Place
{
    QString source;
    // Only readAdi sets a line; readAdx passes 0, so its errors name the record alone.
    qsizetype line = 0;    // 0: no line (ADX)
    qsizetype record = 0;

    QString error(const QString &field, const QString &what) const
    {
        QString text = source;
        if (line > 0)
            text += QStringLiteral(", line %1").arg(line);
        text += QStringLiteral(", record %1").arg(record);
        if (!field.isEmpty())
            text += QStringLiteral(", field %1").arg(field);
        return text + QStringLiteral(": ") + what;
    }
};

// Skips fields that are blank after trimming, so an empty NAME_INTL falls through to NAME. It
// returns the untrimmed value; station and country are trimmed by the caller, while remarks and
// receiver keep their spacing.
QString first(const Fields &f, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QString value = f.value(QLatin1String(name)).trimmed();
        if (!value.isEmpty())
            return f.value(QLatin1String(name));
    }
    return QString();
}

// Exactly eight characters after trimming are required before QDate checks that the month and day
// exist.
std::optional<QDate> readDate(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() != 8)
        return std::nullopt;
    const QDate d = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// Four characters are read as HHmm and six as HHmmss; any other length leaves the QTime invalid,
// so "930" is refused and "0930" is accepted.
std::optional<QTime> readTime(const QString &text)
{
    const QString t = text.trimmed();
    QTime time;
    if (t.size() == 4)
        time = QTime::fromString(t, QStringLiteral("HHmm"));
    else if (t.size() == 6)
        time = QTime::fromString(t, QStringLiteral("HHmmss"));
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// One record's fields as an entry; false with *error on a field that is
// missing or cannot be read.
bool entryOf(const Fields &f, const Place &place, LogEntry *e, int *reports, QString *error)
{
    auto fail = [&](const QString &field, const QString &what) {
        *error = place.error(field, what);
        return false;
    };
    const QString dateField = f.value(QStringLiteral("QSO_DATE"));
    if (dateField.trimmed().isEmpty())
        return fail(QStringLiteral("QSO_DATE"), QStringLiteral("missing"));
    const std::optional<QDate> date = readDate(dateField);
    if (!date)
        return fail(QStringLiteral("QSO_DATE"), QStringLiteral("\"%1\" is no date YYYYMMDD").arg(dateField));
    const QString timeField = f.value(QStringLiteral("TIME_ON"));
    if (timeField.trimmed().isEmpty())
        return fail(QStringLiteral("TIME_ON"), QStringLiteral("missing"));
    const std::optional<QTime> time = readTime(timeField);
    if (!time)
        return fail(QStringLiteral("TIME_ON"), QStringLiteral("\"%1\" is no time HHMM or HHMMSS").arg(timeField));
    e->start = QDateTime(*date, *time, QTimeZone::utc());
    // An end is read only when TIME_OFF has text; a QSO_DATE_OFF without TIME_OFF is ignored.
    if (!f.value(QStringLiteral("TIME_OFF")).trimmed().isEmpty()) {
        const QString off = f.value(QStringLiteral("TIME_OFF"));
        const std::optional<QTime> endTime = readTime(off);
        if (!endTime)
            return fail(QStringLiteral("TIME_OFF"), QStringLiteral("\"%1\" is no time HHMM or HHMMSS").arg(off));
        QDate endDate = *date;
        const QString offDate = f.value(QStringLiteral("QSO_DATE_OFF"));
        if (!offDate.trimmed().isEmpty()) {
            const std::optional<QDate> d = readDate(offDate);
            if (!d)
                return fail(QStringLiteral("QSO_DATE_OFF"), QStringLiteral("\"%1\" is no date YYYYMMDD").arg(offDate));
            endDate = *d;
        } else if (*endTime < *time) {
            endDate = endDate.addDays(1);   // across midnight
        }
        e->end = QDateTime(endDate, *endTime, QTimeZone::utc());
    }
    const QString freq = f.value(QStringLiteral("FREQ")).trimmed();
    if (freq.isEmpty())
        return fail(QStringLiteral("FREQ"), QStringLiteral("missing"));
    bool ok = false;
    const double mhz = freq.toDouble(&ok);
    // Refuses text that is not a number, infinities, NaN, zero and negative values. The text is in
    // MHz, so "7.205" becomes 7205 kHz before rounding.
    if (!ok || !std::isfinite(mhz) || mhz <= 0)
        return fail(QStringLiteral("FREQ"), QStringLiteral("\"%1\" is no frequency in MHz").arg(freq));
    e->frequencyKhz = logbook::roundedFrequency(mhz * 1000.0);

    const QString appMode = f.value(QStringLiteral("APP_MAREND_MODE")).trimmed();
    const QString mode = f.value(QStringLiteral("MODE")).trimmed().toUpper();
    const QString submode = f.value(QStringLiteral("SUBMODE")).trimmed().toUpper();
    // APP_MAREND_MODE wins first. SSB with a USB or LSB submode undoes what adifMode wrote.
    // Otherwise the capitalised MODE is used, which may be empty.
    if (!appMode.isEmpty())
        e->mode = appMode;
    else if (mode == QLatin1String("SSB") && (submode == QLatin1String("USB") || submode == QLatin1String("LSB")))
        e->mode = submode;
    else
        e->mode = mode;

    e->station = first(f, {"NAME_INTL", "NAME", "CALL"}).trimmed();
    e->country = first(f, {"COUNTRY_INTL", "COUNTRY"}).trimmed();
    e->remarks = first(f, {"NOTES_INTL", "NOTES", "COMMENT_INTL", "COMMENT"});
    e->receiver = first(f, {"MY_RIG_INTL", "MY_RIG"});
    const QString report = first(f, {"RST_SENT", "RST_RCVD"}).trimmed();
    // An empty result from logbook::sinpoProblem is taken to mean the report is accepted as it
    // stands.
    if (logbook::sinpoProblem(report).isEmpty()) {
        e->sinpo = report;
    } else {
        // Another logger's RST ("59"): kept, in the remarks.
        e->remarks = e->remarks.isEmpty() ? QStringLiteral("RST ") + report
                                          : e->remarks + QStringLiteral(" (RST ") + report + u')';
        ++*reports;
    }
    e->language = f.value(QStringLiteral("APP_MAREND_LANGUAGE"));
    e->target = f.value(QStringLiteral("APP_MAREND_TARGET"));
    e->site = f.value(QStringLiteral("APP_MAREND_SITE"));
    e->signal = f.value(QStringLiteral("APP_MAREND_SIGNAL"));
    e->profile = f.value(QStringLiteral("APP_MAREND_PROFILE"));
    const QString source = f.value(QStringLiteral("APP_MAREND_SOURCE")).trimmed().toLower();
    // The source is compared after lowercasing; any other value, or none, becomes
    // logbook::sourceTyped().
    e->source = (source == logbook::sourceSchedule() || source == logbook::sourceStation())
        ? source : logbook::sourceTyped();
    e->noSchedule = f.value(QStringLiteral("APP_MAREND_NOSCHEDULE")).trimmed().toUpper() == QLatin1String("Y");
    e->recording = f.value(QStringLiteral("APP_MAREND_RECORDING")).trimmed();
    // Walks the two QSL pairs, writing through a pointer into *e. A date is read only when the
    // flag is Y and the date has text, and an unreadable date fails the whole record.
    for (const auto &[flag, dateName, target] :
         {std::tuple{"QSL_SENT", "QSLSDATE", &e->qslSent}, std::tuple{"QSL_RCVD", "QSLRDATE", &e->qslReceived}}) {
        const QString value = f.value(QLatin1String(dateName)).trimmed();
        if (value.isEmpty() || f.value(QLatin1String(flag)).trimmed().toUpper() != QLatin1String("Y"))
            continue;
        const std::optional<QDate> d = readDate(value);
        if (!d)
            return fail(QLatin1String(dateName), QStringLiteral("\"%1\" is no date YYYYMMDD").arg(value));
        *target = *d;
    }
    return true;
}

// A field name missing from readFields counts once for each record that contains it.
void countUnknown(const Fields &f, ReadResult *result)
{
    for (auto it = f.cbegin(); it != f.cend(); ++it) {
        if (!readFields().contains(it.key()))
            ++result->unknown[it.key()];
    }
}

// Decodes the whole data only to see whether the decoder met an invalid sequence, and discards the
// text. readAdi calls this once, so a single invalid byte anywhere makes every field decode as
// Windows-1252.
bool isUtf8(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    return !decoder.hasError();
}

} // namespace

// For example, 7000 and 7300 kHz both give "40m", while 7301 kHz falls between bands and gives an
// empty text, so fieldsOf writes no BAND.
QString band(double khz)
{
    for (const Band &b : kBands) {
        if (khz >= b.lowKhz - 1e-9 && khz <= b.highKhz + 1e-9)
            return QLatin1String(b.name);
    }
    return QString();
}

// An exact match is tried first; only on a miss is the text trimmed and capitalised, so "usb "
// still maps to SSB/USB. An unknown mode returns a default AdifMode with both parts empty.
AdifMode adifMode(const QString &receiverMode)
{
    // Looked up without a new string for the common case, a mode in capitals.
    for (auto it = knownModes().cbegin(); it != knownModes().cend(); ++it) {
        if (it.key() == receiverMode)
            return it.value();
    }
    return knownModes().value(receiverMode.trimmed().toUpper());
}

QByteArray adiHeader(const QDateTime &created, const QString &programVersion)
{
    // The free first line comes before <EOH>, and readAdi skips everything up to <EOH>.
    QByteArray out = "MAREND reception log\n";
    out += adiField(QStringLiteral("ADIF_VER"), version()) + '\n';
    out += adiField(QStringLiteral("PROGRAMID"), QStringLiteral("MAREND")) + '\n';
    out += adiField(QStringLiteral("PROGRAMVERSION"), programVersion) + '\n';
    out += adiField(QStringLiteral("CREATED_TIMESTAMP"), createdTimestamp(created)) + '\n';
    out += "<EOH>\n";
    return out;
}

// Each field is followed by a blank, and the whole record sits on one line that ends with <EOR>.
QByteArray adiRecord(const LogEntry &entry)
{
    QByteArray out;
    out.reserve(512);
    for (const Field &field : fieldsOf(entry)) {
        appendAdiField(&out, field.name, field.text);
        out += ' ';
    }
    out += "<EOR>\n";
    return out;
}

QByteArray adxHeader(const QDateTime &created, const QString &programVersion)
{
    auto element = [](const char *name, const QString &text) {
        // Header texts are HTML-escaped before being encoded as UTF-8, so a "<" or "&" in the
        // program version cannot break the XML.
        return QByteArray("    <") + name + '>' + text.toHtmlEscaped().toUtf8() + "</" + name + ">\n";
    };
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ADX>\n  <HEADER>\n";
    out += element("ADIF_VER", version());
    out += element("PROGRAMID", QStringLiteral("MAREND"));
    out += element("PROGRAMVERSION", programVersion);
    out += element("CREATED_TIMESTAMP", createdTimestamp(created));
    out += "  </HEADER>\n  <RECORDS>\n";
    return out;
}

QByteArray adxRecord(const LogEntry &entry)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartElement(QStringLiteral("RECORD"));
    for (const Field &field : fieldsOf(entry)) {
        if (field.kind == Field::App) {
            xml.writeStartElement(QStringLiteral("APP"));
            xml.writeAttribute(QStringLiteral("PROGRAMID"), QStringLiteral("MAREND"));
            // FIELDNAME drops the "APP_MAREND_" prefix, so APP_MAREND_SITE is written as SITE;
            // readAdx rebuilds APP_MAREND_SITE from PROGRAMID and FIELDNAME.
            xml.writeAttribute(QStringLiteral("FIELDNAME"), field.name.mid(QStringLiteral("APP_MAREND_").size()));
            xml.writeAttribute(QStringLiteral("TYPE"), QStringLiteral("I"));
            xml.writeCharacters(field.text);
            xml.writeEndElement();
            continue;
        }
        // The element holds the ASCII form, while the _INTL twin keeps the exact text.
        xml.writeTextElement(field.name, logbook::asciiText(field.text));
        if (field.kind == Field::Intl)
            xml.writeTextElement(field.name + QStringLiteral("_INTL"), field.text);
    }
    xml.writeEndElement();
    // Line breaks within a text are its own; only the ends are trimmed.
    return text.trimmed().toUtf8() + '\n';
}

QByteArray adxFooter()
{
    return "  </RECORDS>\n</ADX>\n";
}

bool looksLikeAdx(const QByteArray &data)
{
    // Only the first 512 bytes are checked. Surrounding whitespace and a UTF-8 byte-order mark are
    // skipped, and "<ADX" matches in any case.
    QByteArray start = data.left(512).trimmed();
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.mid(3).trimmed();
    return start.startsWith("<?xml") || start.toUpper().startsWith("<ADX");
}

ReadResult readAdi(const QByteArray &data, const QString &source)
{
    ReadResult result;
    const bool utf8 = isUtf8(data);
    auto decode = [utf8](const QByteArray &bytes) {
        if (utf8)
            return QString::fromUtf8(bytes);
        return ini::decodeWindows1252(bytes);
    };
    // A header is there when the file does not begin with a field; it ends
    // at <EOH>. Without <EOH> every field belongs to a record.
    qsizetype pos = 0;
    qsizetype line = 1;
    // Searches an uppercased copy, so the markers match in any case. A header is assumed only when
    // <EOH> comes before the first <EOR>; pos then moves past its five characters, and line counts
    // the newlines before it.
    const QByteArray upper = data.toUpper();
    const qsizetype eoh = upper.indexOf("<EOH>");
    if (eoh >= 0 && (upper.indexOf("<EOR>") < 0 || eoh < upper.indexOf("<EOR>"))) {
        line += data.left(eoh).count('\n');
        pos = eoh + 5;
    }
    Fields fields;
    Place place{source, line, 1};
    qsizetype recordLine = 0;
    // Keeps line equal to the line that pos is on by counting the newlines it moves over; pos only
    // ever moves forward.
    auto advanceTo = [&](qsizetype to) {
        line += QByteArrayView(data).sliced(pos, to - pos).count('\n');
        pos = to;
    };
    while (true) {
        const qsizetype open = data.indexOf('<', pos);
        if (open < 0)
            break;
        advanceTo(open);
        const qsizetype close = data.indexOf('>', open);
        if (close < 0) {
            place.line = line;
            result.error = place.error(QString(), QStringLiteral("a field's tag is not closed by \">\""));
            return result;
        }
        const QByteArray tag = data.mid(open + 1, close - open - 1);
        const QList<QByteArray> parts = tag.split(':');
        const QString name = QString::fromLatin1(parts.first().trimmed()).toUpper();
        // A record is reported at the line of its first tag.
        if (fields.isEmpty() && recordLine == 0)
            recordLine = line;
        // A tag with no colon is either <EOR>, which closes the record, or <EOH>, which is
        // skipped; any other such tag is an error.
        if (parts.size() == 1) {
            if (name == QLatin1String("EOR")) {
                place.line = recordLine;
                LogEntry entry;
                QString error;
                if (!entryOf(fields, place, &entry, &result.reports, &error)) {
                    result.error = error;
                    return result;
                }
                countUnknown(fields, &result);
                result.entries << entry;
                // Within one record a repeated field name overwrites the earlier one, so the last
                // occurrence wins.
                fields.clear();
                recordLine = 0;
                ++place.record;
            } else if (name != QLatin1String("EOH")) {
                place.line = line;
                result.error = place.error(name, QStringLiteral("the tag <%1> has no length").arg(QString::fromLatin1(tag)));
                return result;
            }
            advanceTo(close + 1);
            continue;
        }
        bool ok = false;
        // Only the second part of the tag is read, so a type such as the N in <FREQ:6:N> is
        // ignored. For "<CALL:4>ABCD" the name is CALL and the length is 4.
        const qsizetype length = parts.at(1).trimmed().toLongLong(&ok);
        if (!ok || length < 0) {
            place.line = line;
            result.error = place.error(name, QStringLiteral("\"%1\" is no length").arg(QString::fromLatin1(parts.at(1))));
            return result;
        }
        // The value must fit inside the data; this check keeps the mid() below from silently
        // returning fewer bytes.
        if (close + 1 + length > data.size()) {
            place.line = line;
            result.error = place.error(name, QStringLiteral("its length %1 runs past the end of the file").arg(length));
            return result;
        }
        // Exactly length bytes are taken as the value, so a "<" inside a value never starts a tag.
        fields.insert(name, decode(data.mid(close + 1, length)));
        advanceTo(close + 1 + length);
    }
    // Fields after the last <EOR> make no record; a file that ends without
    // one has a record cut off.
    if (!fields.isEmpty()) {
        place.line = recordLine;
        result.error = place.error(QString(), QStringLiteral("the record has no <EOR> (the file is cut off)"));
    }
    return result;
}

// Element names are capitalised and every element inside RECORD becomes a field. An entryOf
// failure returns the entries read so far together with the error, whereas an XML error clears the
// entries.
ReadResult readAdx(const QByteArray &data, const QString &source)
{
    ReadResult result;
    QXmlStreamReader xml(data);
    Place place{source, 0, 0};
    Fields fields;
    bool inRecord = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString element = xml.name().toString().toUpper();
            if (element == QLatin1String("RECORD")) {
                inRecord = true;
                fields.clear();
                ++place.record;
            } else if (inRecord) {
                QString name = element;
                if (element == QLatin1String("APP")) {
                    const QXmlStreamAttributes a = xml.attributes();
                    name = QStringLiteral("APP_%1_%2").arg(a.value(QStringLiteral("PROGRAMID")).toString().toUpper(),
                                                         a.value(QStringLiteral("FIELDNAME")).toString().toUpper());
                }
                // readElementText consumes everything up to the element's end, including text held
                // in child elements.
                fields.insert(name, xml.readElementText(QXmlStreamReader::IncludeChildElements));
            }
        } else if (xml.isEndElement() && xml.name().toString().toUpper() == QLatin1String("RECORD")) {
            inRecord = false;
            LogEntry entry;
            QString error;
            if (!entryOf(fields, place, &entry, &result.reports, &error)) {
                result.error = error;
                return result;
            }
            countUnknown(fields, &result);
            result.entries << entry;
        }
    }
    if (xml.hasError()) {
        result.error = QStringLiteral("%1, line %2: not well-formed XML: %3")
                           .arg(source).arg(xml.lineNumber()).arg(xml.errorString());
        result.entries.clear();
    }
    return result;
}

} // namespace adif
