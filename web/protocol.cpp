/*
 * Turns one WebSocket text message from a page into a checked Command, and builds the compact JSON
 * messages the server sends back. parseCommand works in a fixed order: size, JSON shape, a lookup
 * of "type" in the shapes() table, a check of every present field against that shape's required
 * and optional lists, then a check that each required field is present. Only after all that does
 * it convert values into Command members, with per-kind range checks. commandName reads the same
 * table backwards, and allowedFor and needsControl decide per role and kind what the server will
 * run.
 */
#include "web/protocol.h"

#include "app/numbers.h"
#include "tuning/frequencyentry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace web {

namespace {

// One allowed key of a command: the JSON type its value must have exactly, and, for a string, the
// most characters (UTF-16 units, as QString::size counts them) it may hold.
struct Field
{
    const char *name;
    QJsonValue::Type type;
    int maxLength = MaxTextLength;   // of a text
};

// One command type: the "type" text a page sends, the Kind it becomes, the fields it must carry
// and the fields it may add; a key in neither list gets the message refused.
struct Shape
{
    const char *type;
    Command::Kind kind;
    QList<Field> fields;   // every one required, no others allowed
    QList<Field> optional = {};
};

// Built once on first use and shared by parseCommand and commandName. Each of the sixteen kinds
// appears exactly once, so a lookup by text or by kind finds at most one shape. Numeric fields are
// typed Double because QJsonValue holds every JSON number as a double; fractions are rejected
// later by wholeNumber.
const QList<Shape> &shapes()
{
    using T = QJsonValue::Type;
    // "kHz" and the scan's fields are strings so the text arrives as typed, comma and all, and is
    // read the way the window reads its own fields. Only "remarks" gets the larger
    // MaxRemarksLength; every other string is held to MaxTextLength.
    static const QList<Shape> list = {
        {"tune", Command::Kind::Tune, {{"kHz", T::String}}},
        {"step", Command::Kind::Step, {{"direction", T::Double}}},
        {"setStep", Command::Kind::SetStep, {{"step", T::Double}}},
        {"stepPreset", Command::Kind::StepPreset, {{"index", T::Double}}},
        {"mode", Command::Kind::Mode, {{"mode", T::String}}},
        {"scanStart", Command::Kind::ScanStart,
         {{"from", T::String}, {"to", T::String}, {"step", T::String}, {"dwell", T::String},
          {"loop", T::Bool}, {"signalStop", T::Bool}, {"level", T::String}}},
        {"scanStop", Command::Kind::ScanStop, {}},
        {"scanPause", Command::Kind::ScanPause, {{"paused", T::Bool}}},
        {"recall", Command::Kind::Recall, {{"number", T::Double}}},
        {"quickKey", Command::Kind::QuickKey, {{"index", T::Double}}},
        {"search", Command::Kind::Search,
         {{"name", T::String}, {"from", T::String}, {"to", T::String}, {"onAir", T::Bool}},
         {{"offset", T::Double}}},
        {"takeControl", Command::Kind::TakeControl, {}},
        {"releaseControl", Command::Kind::ReleaseControl, {}},
        {"logEntry", Command::Kind::LogEntry, {}},
        {"sinpoCheck", Command::Kind::SinpoCheck, {{"sinpo", T::String}}},
        {"logSave", Command::Kind::LogSave,
         {{"line", T::Double}, {"utc", T::String}, {"end", T::String}, {"frequency", T::String},
          {"mode", T::String}, {"station", T::String}, {"country", T::String}, {"language", T::String},
          {"target", T::String}, {"site", T::String}, {"sinpo", T::String}, {"signal", T::String},
          {"remarks", T::String, MaxRemarksLength}}},
    };
    return list;
}

// A whole number from JSON: a double without a fraction inside [low, high].
std::optional<qint64> wholeNumber(const QJsonValue &value, qint64 low, qint64 high)
{
    // A number sent as a string, such as "1", fails here; parseCommand's type check normally
    // refuses it earlier.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The range test is written as a negation so that a NaN, which fails every comparison, is
    // refused too. Testing the range first keeps the cast to qint64 within range. The round trip
    // rejects fractions: 1.5 becomes 1, and 1.0 != 1.5.
    if (!(d >= double(low) && d <= double(high)) || d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

// The frequency field read as the window's display reads a typed text: a
// comma is a full stop; 10 to 30000 kHz.
std::optional<qint32> typedFrequency(const QString &text);

// A comma typed as the decimal point, as the window's fields take it.
QString pointed(const QString &text)
{
    // Each character is passed through the window's key filter; a character the filter maps to 0
    // is left out, and every other character is replaced by its mapped code.
    QString typed;
    for (const QChar c : text) {
        const int mapped = tuning::keyascii_filter(c.unicode());
        if (mapped != 0)
            typed += QChar(char16_t(mapped));
    }
    return typed;
}

// The common prefix of refusals that concern the message's form; range refusals such as a
// frequency's use the window's own wording instead.
QString refusal(const QString &what) { return QStringLiteral("Message refused: %1").arg(what); }

// Nothing is returned when the pointed text is no frequency in the tuning range; the value is in
// 10 Hz units.
std::optional<qint32> typedFrequency(const QString &text) { return tuning::tuningValueForText(pointed(text)); }

} // namespace

// Stops at the first problem, and result.command stays empty whenever error is set. On success
// error stays empty, which is how callers tell the two apart.
ParseResult parseCommand(const QByteArray &message)
{
    ParseResult result;
    // Checked on the raw bytes before parsing, so an oversized message costs no parsing work;
    // exactly 64 KiB still passes.
    if (message.size() > MaxMessageBytes) {
        result.error = refusal(QStringLiteral("larger than 64 KiB"));
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(message, &parseError);
    // A JSON array or a bare value is refused just like invalid JSON.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        result.error = refusal(QStringLiteral("not a JSON object"));
        return result;
    }
    const QJsonObject object = document.object();
    const QJsonValue typeValue = object.value(QLatin1String("type"));
    const Shape *shape = nullptr;
    // The loop does not break, but type texts are unique, so the last match is the only match. A
    // missing or non-string "type" leaves shape null.
    for (const Shape &s : shapes()) {
        if (typeValue.isString() && typeValue.toString() == QLatin1String(s.type))
            shape = &s;
    }
    if (!shape) {
        result.error = refusal(QStringLiteral("unknown type"));
        return result;
    }
    // Exactly the fields of the type, each of its kind.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key() == QLatin1String("type"))
            continue;
        const Field *field = nullptr;
        // A key is looked up in the required list and then the optional list; either one makes it
        // known.
        for (const QList<Field> *list : {&shape->fields, &shape->optional}) {
            for (const Field &f : *list) {
                if (it.key() == QLatin1String(f.name))
                    field = &f;
            }
        }
        if (!field) {
            // The key is cut to 40 characters before it goes back to the page in the refusal.
            result.error = refusal(QStringLiteral("unknown field %1").arg(it.key().left(40)));
            return result;
        }
        // The type must match exactly: {"type":"step","direction":"1"} is refused here because a
        // string is not a Double, and a JSON null fails any field.
        if (it.value().type() != field->type) {
            result.error = refusal(QStringLiteral("field %1 has the wrong type").arg(it.key()));
            return result;
        }
        // Only strings have a length limit; for example, remarks of 2001 characters are refused.
        if (it.value().isString() && it.value().toString().size() > field->maxLength) {
            result.error = refusal(QStringLiteral("field %1 is too long").arg(it.key()));
            return result;
        }
    }
    // Presence is checked after the loop because the loop only visits keys that are present;
    // optional fields are not required here.
    for (const Field &f : shape->fields) {
        if (!object.contains(QLatin1String(f.name))) {
            result.error = refusal(QStringLiteral("field %1 is missing").arg(QLatin1String(f.name)));
            return result;
        }
    }

    Command command;
    command.kind = shape->kind;
    // number reads a field through wholeNumber with inclusive bounds; bad stores the error and
    // returns a copy of result with no command.
    auto number = [&](const char *name, qint64 low, qint64 high) {
        return wholeNumber(object.value(QLatin1String(name)), low, high);
    };
    auto text = [&](const char *name) { return object.value(QLatin1String(name)).toString(); };
    auto bad = [&](const QString &why) {
        result.error = why;
        return result;
    };
    switch (command.kind) {
    case Command::Kind::Tune: {
        // This error uses the window's own reason rather than the refusal prefix, and it echoes at
        // most 20 characters of the typed text.
        const std::optional<qint32> value = typedFrequency(text("kHz"));
        if (!value)
            return bad(QStringLiteral("Frequency %1 refused: enter 10 to 30000 kHz").arg(text("kHz").left(20)));
        command.tuningValue = *value;
        break;
    }
    case Command::Kind::Step: {
        // The range -1..1 still admits 0, so 0 is refused separately: only 1 and -1 pass.
        const std::optional<qint64> direction = number("direction", -1, 1);
        if (!direction || *direction == 0)
            return bad(refusal(QStringLiteral("direction must be 1 or -1")));
        command.number = int(*direction);
        break;
    }
    case Command::Kind::SetStep: {
        // The step is in 10 Hz units, so 1..99999 covers 10 Hz to 999 990 Hz.
        const std::optional<qint64> step = number("step", 1, 99999);
        if (!step)
            return bad(QStringLiteral("Step refused: enter 1 to 99999 (x10 Hz)"));
        command.number = int(*step);
        break;
    }
    case Command::Kind::StepPreset:
    case Command::Kind::QuickKey: {
        // Step presets are indexed 0 to 3 and quick keys 0 to 62, the 63 keys that
        // StationPageSource reads.
        const int last = command.kind == Command::Kind::StepPreset ? 3 : 62;
        const std::optional<qint64> index = number("index", 0, last);
        if (!index)
            return bad(refusal(QStringLiteral("index must be 0 to %1").arg(last)));
        command.number = int(*index);
        break;
    }
    case Command::Kind::Mode:
        command.text = text("mode");
        // Only emptiness is checked here; whether the receiver knows the mode is decided when the
        // command runs.
        if (command.text.isEmpty())
            return bad(refusal(QStringLiteral("no mode")));
        break;
    // The scan's texts are not range-checked here; they are only pointed and passed on to
    // RigctlHost::startScan.
    case Command::Kind::ScanStart:
        // The page asks for the step in kHz; the scanner counts it in Hz.
        command.scan.fromKHz = pointed(text("from"));
        command.scan.toKHz = pointed(text("to"));
        // The step text is read as kHz, multiplied by 1000 and written with three decimals; a step
        // read as 2.5 becomes "2500.000".
        command.scan.stepHz = QString::number(num::val(pointed(text("step"))) * 1000.0, 'f', 3);
        command.scan.dwellMs = pointed(text("dwell"));
        command.scan.loop = object.value(QLatin1String("loop")).toBool();
        command.scan.signalStop = object.value(QLatin1String("signalStop")).toBool();
        // Unlike the other scan texts, the level is passed through without pointing.
        command.scan.signalLevel = text("level");
        break;
    case Command::Kind::ScanPause:
        command.flag = object.value(QLatin1String("paused")).toBool();
        break;
    case Command::Kind::Recall: {
        // The upper bound is 2^53, the largest range in which every whole number is exactly
        // representable as a double.
        const std::optional<qint64> station = number("number", 1, (qint64(1) << 53));
        if (!station)
            return bad(refusal(QStringLiteral("no station number")));
        command.station = *station;
        break;
    }
    case Command::Kind::Search: {
        command.search.name = text("name");
        command.search.fromKHz = text("from");
        command.search.toKHz = text("to");
        command.search.onAirNow = object.value(QLatin1String("onAir")).toBool();
        // When offset is absent, SearchRequest's default of 0 stands and the first rows are read.
        if (object.contains(QLatin1String("offset"))) {
            const std::optional<qint64> offset = number("offset", 0, qint64(1) << 40);
            if (!offset)
                return bad(refusal(QStringLiteral("offset must be a row count")));
            command.search.offset = *offset;
        }
        break;
    }
    // The report is only length-limited here; runLog checks it against the log's rules.
    case Command::Kind::SinpoCheck:
        command.text = text("sinpo");
        break;
    case Command::Kind::LogSave: {
        // -1 means no offered line was chosen; whether a given number was actually offered is not
        // checked here but by the save.
        const std::optional<qint64> line = number("line", -1, 999);
        if (!line)
            return bad(refusal(QStringLiteral("line must be -1 or an offered line")));
        command.number = int(*line);
        // Every form text is copied unchecked; saveEntry checks them again.
        LogFields &f = command.log;
        f.utc = text("utc");
        f.end = text("end");
        f.frequency = text("frequency");
        f.mode = text("mode");
        f.station = text("station");
        f.country = text("country");
        f.language = text("language");
        f.target = text("target");
        f.site = text("site");
        f.sinpo = text("sinpo");
        f.signal = text("signal");
        f.remarks = text("remarks");
        break;
    }
    // These kinds carry no fields, so the shape check alone admits them.
    case Command::Kind::ScanStop:
    case Command::Kind::TakeControl:
    case Command::Kind::ReleaseControl:
    case Command::Kind::LogEntry:
        break;
    }
    result.command = command;
    return result;
}

// Gives the type text a page sends for kind, used in refusals. The table lists every kind, so the
// empty fallback is reached by none of them.
QString commandName(Command::Kind kind)
{
    for (const Shape &s : shapes()) {
        if (s.kind == kind)
            return QLatin1String(s.type);
    }
    return QString();
}

// Only the operator role passes, whatever the kind, so a listener is refused every command,
// including search and takeControl, and only receives messages.
bool allowedFor(Command::Kind kind, Role role)
{
    Q_UNUSED(kind);
    return role == Role::Operator;
}

// Taking or releasing control and searching run without holding control; every other kind, the log
// commands included, needs the page to be the holder.
bool needsControl(Command::Kind kind)
{
    return kind != Command::Kind::TakeControl && kind != Command::Kind::ReleaseControl
           && kind != Command::Kind::Search;
}

namespace {

// No whitespace is written, which keeps messages small and makes equal objects give equal bytes.
QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

// WebServer::sendState compares these bytes with the last ones it sent to skip repeats. This works
// because QJsonObject keeps its keys sorted, so the same state always serialises the same way. The
// frequency goes out as a JSON number (a double).
QByteArray stateMessage(const ControlState &state)
{
    QJsonObject scan{{QStringLiteral("running"), state.scanning},
                     {QStringLiteral("paused"), state.scanPaused},
                     {QStringLiteral("heldBySignal"), state.scanHeldBySignal},
                     {QStringLiteral("kHz"), state.scanKHz}};
    QJsonObject object{
        {QStringLiteral("type"), QStringLiteral("state")},
        {QStringLiteral("frequency"), state.display},
        {QStringLiteral("hz"), double(state.receiver.frequencyHz)},
        {QStringLiteral("link"), state.linkText},
        {QStringLiteral("station"), state.station},
        {QStringLiteral("onAir"), state.onAir},
        {QStringLiteral("step"), state.step},
        {QStringLiteral("stepPreset"), state.stepPreset},
        {QStringLiteral("modeSettable"), state.receiver.modeSettable},
        {QStringLiteral("mode"), QString::fromLatin1(state.receiver.mode)},
        {QStringLiteral("level"), state.levelText},
        {QStringLiteral("scan"), scan},
        {QStringLiteral("origin"), changeOriginName(state.lastOrigin)},
    };
    // dbOverS9 is left out entirely, rather than sent as null, when the receiver reported no
    // strength.
    if (state.receiver.strength)
        object.insert(QStringLiteral("dbOverS9"), *state.receiver.strength);
    return compact(object);
}

// "set" tells the page whether a key recalls a station (number > 0). "log" is true only for an
// operator page, and only when the program keeps a log.
QByteArray welcomeMessage(int pageId, Role role, const QStringList &modes, const QList<QuickKey> &keys,
                          bool canLog)
{
    QJsonArray keyArray;
    for (const QuickKey &key : keys) {
        keyArray.append(QJsonObject{{QStringLiteral("index"), key.index},
                                    {QStringLiteral("caption"), key.caption},
                                    {QStringLiteral("set"), key.number > 0}});
    }
    return compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("welcome")},
                               {QStringLiteral("page"), pageId},
                               {QStringLiteral("role"), roleName(role)},
                               {QStringLiteral("modes"), QJsonArray::fromStringList(modes)},
                               {QStringLiteral("quickKeys"), keyArray},
                               {QStringLiteral("log"), canLog && role == Role::Operator}});
}

// "holder" is the holding page's id, or null when nobody holds control; holderText is the sentence
// the page shows.
QByteArray pagesMessage(const QList<PageInfo> &pages, std::optional<int> holder, const QString &holderText)
{
    QJsonArray list;
    for (const PageInfo &page : pages) {
        list.append(QJsonObject{{QStringLiteral("page"), page.id},
                                {QStringLiteral("role"), roleName(page.role)},
                                {QStringLiteral("address"), page.address},
                                {QStringLiteral("since"), page.since}});
    }
    QJsonObject object{{QStringLiteral("type"), QStringLiteral("pages")},
                       {QStringLiteral("pages"), list},
                       {QStringLiteral("holderText"), holderText}};
    object.insert(QStringLiteral("holder"), holder ? QJsonValue(*holder) : QJsonValue());
    return compact(object);
}

QByteArray errorMessage(const QString &text)
{
    return compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                               {QStringLiteral("message"), text}});
}

// Station numbers and the offset go out as doubles. The offset echoes the request so the page
// knows which slice of results these rows are.
QByteArray searchResultMessage(const QList<StationRow> &rows, bool more, qint64 offset)
{
    QJsonArray list;
    for (const StationRow &row : rows) {
        list.append(QJsonObject{{QStringLiteral("number"), double(row.number)},
                                {QStringLiteral("frequency"), row.frequency},
                                {QStringLiteral("name"), row.name},
                                {QStringLiteral("country"), row.country},
                                {QStringLiteral("mode"), row.mode}});
    }
    return compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("searchResult")},
                               {QStringLiteral("rows"), list},
                               {QStringLiteral("more"), more},
                               {QStringLiteral("offset"), double(offset)}});
}

// The form's texts go under "fields", and the schedule lines on the air go under "lines" in the
// order given.
QByteArray logEntryMessage(const LogFields &fields, const QList<LogLine> &lines, const QString &hint)
{
    const QJsonObject form{{QStringLiteral("utc"), fields.utc},
                           {QStringLiteral("end"), fields.end},
                           {QStringLiteral("frequency"), fields.frequency},
                           {QStringLiteral("mode"), fields.mode},
                           {QStringLiteral("station"), fields.station},
                           {QStringLiteral("country"), fields.country},
                           {QStringLiteral("language"), fields.language},
                           {QStringLiteral("target"), fields.target},
                           {QStringLiteral("site"), fields.site},
                           {QStringLiteral("sinpo"), fields.sinpo},
                           {QStringLiteral("signal"), fields.signal},
                           {QStringLiteral("remarks"), fields.remarks}};
    QJsonArray list;
    for (const LogLine &line : lines) {
        list.append(QJsonObject{{QStringLiteral("text"), line.text},
                                {QStringLiteral("station"), line.station},
                                {QStringLiteral("country"), line.country},
                                {QStringLiteral("language"), line.language},
                                {QStringLiteral("target"), line.target}});
    }
    return compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("logEntry")},
                               {QStringLiteral("fields"), form},
                               {QStringLiteral("lines"), list},
                               {QStringLiteral("hint"), hint}});
}

// reason is empty when the text can be stored, or may still become valid while being typed.
QByteArray sinpoCheckMessage(const QString &sinpo, const QString &reason)
{
    return compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("sinpoCheck")},
                               {QStringLiteral("sinpo"), sinpo},
                               {QStringLiteral("reason"), reason}});
}

// Sent after a successful save with the number the log gave the entry.
QByteArray logSavedMessage(qint64 number)
{
    return compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("logSaved")},
                               {QStringLiteral("number"), double(number)}});
}

// reason is the log's refusal text, shown on the form.
QByteArray logRefusedMessage(const QString &reason)
{
    return compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("logRefused")},
                               {QStringLiteral("reason"), reason}});
}

} // namespace web
