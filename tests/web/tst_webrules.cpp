// The page's plain rules: the message protocol, the log-in guard, the
// session cookie and the serving settings, from tables.

#include "web/loginguard.h"
#include "web/passwords.h"
#include "web/protocol.h"
#include "web/sessions.h"
#include "web/websettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using web::Command;
// Registers the command kind enum so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Command::Kind)

namespace {

// A log entry's save as the page sends it, with one field replaced (or
// dropped, with an invalid value).
QByteArray logSave(const QString &field = QString(), const QJsonValue &value = QJsonValue(QJsonValue::Undefined))
{
    // A complete save that parses; each row alters a single field, so a refusal points at that
    // field.
    QJsonObject o{{"type", "logSave"}, {"line", 1}, {"utc", "2026-12-13 15:24:13"}, {"end", ""},
                  {"frequency", "9420.00"}, {"mode", "AM"}, {"station", "ERT"}, {"country", "GRC"},
                  {"language", "Greek"}, {"target", "Europe"}, {"site", "Avlis"}, {"sinpo", "45444"},
                  {"signal", "S7 (-12 dB)"}, {"remarks", "Clear"}};
    // Undefined is the default value, so logSave("sinpo") drops the field while logSave("sinpo",
    // "99") replaces it.
    if (!field.isEmpty()) {
        if (value.isUndefined())
            o.remove(field);
        else
            o.insert(field, value);
    }
    // Compact JSON writes "line":1 without blanks, which lets a row below rewrite it with a plain
    // text replace.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

class WebRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void commandsAccepted_data();
    void commandsAccepted();
    void messagesRefused_data();
    void messagesRefused();
    void rolesAndControl();
    void guardBlocksAfterFiveFailures();
    void sessionsEnd();
    void cookieValue_data();
    void cookieValue();
    void settings_data();
    void settings();
    void passwordsHashSalted();
    void stateMessageCarriesTheDisplay();
};

void WebRulesTest::commandsAccepted_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<Command::Kind>("kind");
    QTest::addColumn<qint64>("value");   // the field that matters, as a number
    QTest::addColumn<QString>("text");

    // kHz text becomes a tuning value in hundredths of a kHz: "15000,5" is read with the comma as
    // the decimal point, 15000.5 × 100 = 1500050, and "10" gives 1000.
    QTest::newRow("tune, comma") << QByteArray(R"({"type":"tune","kHz":"15000,5"})") << Command::Kind::Tune << qint64(1500050) << "";
    QTest::newRow("tune, point") << QByteArray(R"({"type":"tune","kHz":"10"})") << Command::Kind::Tune << qint64(1000) << "";
    // Surrounding blanks are trimmed, and 30000.00 kHz, the top of the range, gives 3000000.
    QTest::newRow("tune, top, blanks") << QByteArray(R"({"type":"tune","kHz":" 30000.00 "})") << Command::Kind::Tune << qint64(3000000) << "";
    // 15000.005 × 100 = 1500000.5, and the half rounds to even, giving 1500000.
    QTest::newRow("tune, half to even") << QByteArray(R"({"type":"tune","kHz":"15000.005"})") << Command::Kind::Tune << qint64(1500000) << "";
    QTest::newRow("step down") << QByteArray(R"({"type":"step","direction":-1})") << Command::Kind::Step << qint64(-1) << "";
    QTest::newRow("set step") << QByteArray(R"({"type":"setStep","step":99999})") << Command::Kind::SetStep << qint64(99999) << "";
    QTest::newRow("preset") << QByteArray(R"({"type":"stepPreset","index":3})") << Command::Kind::StepPreset << qint64(3) << "";
    QTest::newRow("mode") << QByteArray(R"({"type":"mode","mode":"USB"})") << Command::Kind::Mode << qint64(0) << "USB";
    // The scan step is sent in kHz but stored in Hz, so "5" becomes 5000; the stop frequency stays
    // text, with "9900,5" turned into "9900.5".
    QTest::newRow("scan, step in kHz to Hz")
        << QByteArray(R"({"type":"scanStart","from":"9500","to":"9900,5","step":"5","dwell":"250","loop":true,"signalStop":false,"level":"S9"})")
        << Command::Kind::ScanStart << qint64(5000) << "9900.5";
    // The true flag is compared as 1 once converted to a number.
    QTest::newRow("pause") << QByteArray(R"({"type":"scanPause","paused":true})") << Command::Kind::ScanPause << qint64(1) << "";
    QTest::newRow("recall") << QByteArray(R"({"type":"recall","number":42})") << Command::Kind::Recall << qint64(42) << "";
    // 62 is the highest quick key index accepted; 63 is refused further down.
    QTest::newRow("last quick key") << QByteArray(R"({"type":"quickKey","index":62})") << Command::Kind::QuickKey << qint64(62) << "";
    // For a search the value column checks the paging offset and the text column the name.
    QTest::newRow("search, next page")
        << QByteArray(R"({"type":"search","name":"radio","from":"","to":"","onAir":true,"offset":50})")
        << Command::Kind::Search << qint64(50) << "radio";
    QTest::newRow("take control") << QByteArray(R"({"type":"takeControl"})") << Command::Kind::TakeControl << qint64(0) << "";
    QTest::newRow("log entry asked") << QByteArray(R"({"type":"logEntry"})") << Command::Kind::LogEntry << qint64(0) << "";
    QTest::newRow("SINPO as typed") << QByteArray(R"({"type":"sinpoCheck","sinpo":"556"})") << Command::Kind::SinpoCheck << qint64(0) << "556";
    // The texts are taken as sent: the program checks them as the dialog does.
    QTest::newRow("log save") << logSave() << Command::Kind::LogSave << qint64(1) << "Clear";
    // Only the field's shape is checked here, so a malformed two-digit SINPO still parses.
    QTest::newRow("log save, bad SINPO passes to the program")
        << logSave("sinpo", "99") << Command::Kind::LogSave << qint64(1) << "Clear";
    // A line of -1 is accepted as meaning no line, and remarks of exactly MaxRemarksLength
    // characters pass; one more character is refused further down.
    QTest::newRow("log save, no line, long remarks")
        << logSave("remarks", QString(web::MaxRemarksLength, u'r')).replace(R"("line":1)", R"("line":-1)")
        << Command::Kind::LogSave << qint64(-1) << QString(web::MaxRemarksLength, u'r');
}

void WebRulesTest::commandsAccepted()
{
    QFETCH(QByteArray, message);
    QFETCH(Command::Kind, kind);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    const web::ParseResult parsed = web::parseCommand(message);
    // On failure the parser's error text is printed, so a row that is refused by mistake shows
    // why.
    QVERIFY2(parsed.command, qPrintable(parsed.error));
    const Command &c = *parsed.command;
    QCOMPARE(c.kind, kind);
    // Each kind carries its result in a different member; the switch checks the one the row
    // describes, and the default branch covers kinds that carry a plain number, such as Step,
    // SetStep, StepPreset and QuickKey.
    switch (kind) {
    case Command::Kind::Tune: QCOMPARE(qint64(c.tuningValue), value); break;
    case Command::Kind::Recall: QCOMPARE(c.station, value); break;
    case Command::Kind::ScanPause: QCOMPARE(qint64(c.flag), value); break;
    case Command::Kind::Mode: QCOMPARE(c.text, text); break;
    case Command::Kind::ScanStart:
        // stepHz is read as a double, so "5" kHz must come out as 5000.0.
        QCOMPARE(c.scan.stepHz.toDouble(), double(value));
        QCOMPARE(c.scan.toKHz, text);
        QVERIFY(c.scan.loop);
        break;
    case Command::Kind::Search:
        QCOMPARE(c.search.offset, value);
        QCOMPARE(c.search.name, text);
        QVERIFY(c.search.onAirNow);
        break;
    case Command::Kind::TakeControl: break;
    case Command::Kind::LogEntry: break;
    case Command::Kind::SinpoCheck: QCOMPARE(c.text, text); break;
    case Command::Kind::LogSave:
        QCOMPARE(qint64(c.number), value);
        QCOMPARE(c.log.remarks, text);
        QCOMPARE(c.log.utc, QStringLiteral("2026-12-13 15:24:13"));
        QCOMPARE(c.log.frequency, QStringLiteral("9420.00"));
        QCOMPARE(c.log.station, QStringLiteral("ERT"));
        QCOMPARE(c.log.site, QStringLiteral("Avlis"));
        QCOMPARE(c.log.signal, QStringLiteral("S7 (-12 dB)"));
        break;
    default: QCOMPARE(qint64(c.number), value); break;
    }
}

void WebRulesTest::messagesRefused_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("error");   // contained in the refusal

    // Anything that is not a JSON object, including a valid array, is refused with the same
    // message.
    QTest::newRow("not JSON") << QByteArray("tune 15000") << "not a JSON object";
    QTest::newRow("an array") << QByteArray(R"([{"type":"tune"}])") << "not a JSON object";
    QTest::newRow("unknown type") << QByteArray(R"({"type":"setSetting","key":"FRQ"})") << "unknown type";
    QTest::newRow("no type") << QByteArray(R"({"kHz":"15000"})") << "unknown type";
    // Fields beyond the ones a type expects are refused by name rather than ignored.
    QTest::newRow("extra field") << QByteArray(R"({"type":"tune","kHz":"15000","vfo":"B"})") << "unknown field vfo";
    QTest::newRow("missing field") << QByteArray(R"({"type":"tune"})") << "field kHz is missing";
    // The frequency must arrive as a string; a JSON number is a type error.
    QTest::newRow("number for text") << QByteArray(R"({"type":"tune","kHz":15000})") << "wrong type";
    // The range is 10 to 30000 kHz; 9,99 lies below it, and the refusal quotes the text as it was
    // sent.
    QTest::newRow("below the range") << QByteArray(R"({"type":"tune","kHz":"9,99"})") << "Frequency 9,99 refused";
    QTest::newRow("above the range") << QByteArray(R"({"type":"tune","kHz":"30000.01"})") << "enter 10 to 30000 kHz";
    QTest::newRow("no number") << QByteArray(R"({"type":"tune","kHz":"abc"})") << "refused";
    QTest::newRow("step 0") << QByteArray(R"({"type":"step","direction":0})") << "direction";
    QTest::newRow("step 2") << QByteArray(R"({"type":"step","direction":2})") << "direction";
    // The step must be a whole number within range: 99999 passes above, while 1.5 and 100000 fail.
    QTest::newRow("fractional step") << QByteArray(R"({"type":"setStep","step":1.5})") << "Step refused";
    QTest::newRow("step too big") << QByteArray(R"({"type":"setStep","step":100000})") << "Step refused";
    QTest::newRow("preset 4") << QByteArray(R"({"type":"stepPreset","index":4})") << "index must be 0 to 3";
    QTest::newRow("quick key 63") << QByteArray(R"({"type":"quickKey","index":63})") << "index must be 0 to 62";
    QTest::newRow("station 0") << QByteArray(R"({"type":"recall","number":0})") << "no station number";
    // 1e300 is valid JSON but far outside any integer, and it is refused as no station number
    // rather than converted.
    QTest::newRow("huge number") << QByteArray(R"({"type":"recall","number":1e300})") << "no station number";
    QTest::newRow("long text") << (QByteArray(R"({"type":"mode","mode":")") + QByteArray(300, 'U') + "\"}") << "too long";
    QTest::newRow("log save, field missing") << logSave("sinpo") << "field sinpo is missing";
    QTest::newRow("log save, number for text") << logSave("frequency", 9420) << "field frequency has the wrong type";
    QTest::newRow("log save, remarks too long")
        << logSave("remarks", QString(web::MaxRemarksLength + 1, u'r')) << "field remarks is too long";
    QTest::newRow("log save, station too long") << logSave("station", QString(201, u's')) << "field station is too long";
    QTest::newRow("log save, line below none") << logSave("line", -2) << "line must be";
    QTest::newRow("log save, fractional line") << logSave("line", 0.5) << "line must be";
    // A field outside the log save's set is refused by name, so the page cannot pass extra values
    // through to the program.
    QTest::newRow("log save, record number smuggled") << logSave("stationNumber", 7) << "unknown field stationNumber";
    // MaxMessageBytes of payload plus the JSON around it exceeds the limit, and the refusal names
    // 64 KiB.
    QTest::newRow("larger than 64 KiB")
        << (QByteArray(R"({"type":"mode","mode":")") + QByteArray(web::MaxMessageBytes, 'U') + "\"}") << "64 KiB";
}

void WebRulesTest::messagesRefused()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, error);
    const web::ParseResult parsed = web::parseCommand(message);
    QVERIFY(!parsed.command);
    QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
}

void WebRulesTest::rolesAndControl()
{
    // Walks every kind from Tune to LogSave by number, which relies on these kinds being
    // consecutive in the enum: listeners may send none of them, operators all of them, and each
    // has a non-empty name.
    for (int k = int(Command::Kind::Tune); k <= int(Command::Kind::LogSave); ++k) {
        const auto kind = Command::Kind(k);
        QVERIFY(!web::allowedFor(kind, web::Role::Listener));
        QVERIFY(web::allowedFor(kind, web::Role::Operator));
        QVERIFY(!web::commandName(kind).isEmpty());
    }
    // Commands that change the receiver or the scan need control; taking control and searching do
    // not.
    QVERIFY(web::needsControl(Command::Kind::Tune));
    QVERIFY(web::needsControl(Command::Kind::ScanStop));
    QVERIFY(!web::needsControl(Command::Kind::TakeControl));
    QVERIFY(!web::needsControl(Command::Kind::Search));
    // The log is an operator's command like the tuning: only with control.
    QVERIFY(web::needsControl(Command::Kind::LogEntry));
    QVERIFY(web::needsControl(Command::Kind::SinpoCheck));
    QVERIFY(web::needsControl(Command::Kind::LogSave));
}

void WebRulesTest::guardBlocksAfterFiveFailures()
{
    LoginGuard guard;
    // Two addresses, so a block on one can be checked to leave the other alone.
    const QString a = "192.0.2.1", b = "192.0.2.2";
    qint64 t = 1000;
    // Four failures one second apart, each preceded by a check that still allows the address.
    for (int i = 0; i < LoginGuard::MaxFailures - 1; ++i) {
        QVERIFY(guard.allows(a, t));
        guard.recordFailure(a, t += 1000);
    }
    QVERIFY(guard.allows(a, t));
    guard.recordFailure(a, t);   // the fifth within the minute
    int retry = 0;
    // After the fifth failure the address is blocked, and retry gives the seconds left, 60 just
    // after the failure.
    QVERIFY(!guard.allows(a, t + 1, &retry));
    QCOMPARE(retry, 60);
    QVERIFY(guard.allows(b, t + 1));   // another address is not held
    // One millisecond before the window ends, the retry rounds up to 1 second rather than down to
    // 0; exactly WindowMs after the fifth failure the address is allowed again.
    QVERIFY(!guard.allows(a, t + LoginGuard::WindowMs - 1, &retry));
    QCOMPARE(retry, 1);
    QVERIFY(guard.allows(a, t + LoginGuard::WindowMs));
    // Failures spread over more than a minute never fill the count.
    LoginGuard slow;
    for (int i = 0; i < 20; ++i) {
        QVERIFY(slow.allows(a, qint64(i) * 15000));
        slow.recordFailure(a, qint64(i) * 15000);
    }
}

void WebRulesTest::sessionsEnd()
{
    web::SessionStore store;
    QByteArray stamp = "hash-1";
    // Lookups check the role's current password stamp through this callback, so changing stamp
    // later stands for a new password.
    const auto stampOf = [&](web::Role) { return stamp; };
    const web::Session s = store.create(web::Role::Operator, "127.0.0.1", stamp, 0);
    // Tokens are 64 characters long.
    QCOMPARE(s.token.size(), 64);
    // The lifetime counts from creation at time 0: the session is found up to one millisecond
    // before LifetimeMs and is gone at LifetimeMs.
    QVERIFY(store.find(s.token, web::SessionStore::LifetimeMs - 1, stampOf));
    QVERIFY(!store.find(s.token, web::SessionStore::LifetimeMs, stampOf));   // 12 hours
    const web::Session t = store.create(web::Role::Operator, "127.0.0.1", stamp, 0);
    QVERIFY(t.token != s.token);
    stamp = "hash-2";   // a new password
    // A session made under the old stamp is no longer found once the stamp differs.
    QVERIFY(!store.find(t.token, 1, stampOf));
    const web::Session u = store.create(web::Role::Listener, "127.0.0.1", stamp, 0);
    store.end(u.token);   // log-out
    QVERIFY(!store.find(u.token, 1, stampOf));
    // An empty token never matches.
    QVERIFY(!store.find(QByteArray(), 1, stampOf));
    // Expired, outdated and ended sessions are removed rather than hidden, so the store is empty
    // after all three.
    QCOMPARE(store.size(), 0);
}

void WebRulesTest::cookieValue_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("alone") << QByteArray("marend_session=abc") << QByteArray("abc");
    // Pairs are split on semicolons, and blanks around a value are trimmed.
    QTest::newRow("among others") << QByteArray("a=1; marend_session=abc ; b=2") << QByteArray("abc");
    // The name must match whole, so a longer name that merely ends with the wanted one is ignored.
    QTest::newRow("a longer name") << QByteArray("xmarend_session=abc") << QByteArray();
    QTest::newRow("none") << QByteArray() << QByteArray();
}

void WebRulesTest::cookieValue()
{
    QFETCH(QByteArray, header);
    // QTEST compares the result with the row's value column directly.
    QTEST(web::cookieValue(header, "marend_session"), "value");
}

void WebRulesTest::settings_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("maxClients");
    QTest::addColumn<bool>("operatorPassword");
    QTest::addColumn<bool>("serve");
    QTest::addColumn<QString>("message");   // error, refusal or warning

    // An empty port, or 0, turns serving off with no message.
    QTest::newRow("off") << "" << "" << "" << false << false << "";
    QTest::newRow("0 is off") << "0" << "" << "" << false << false << "";
    // On the loopback, serving needs no operator password.
    QTest::newRow("loopback without passwords") << "8080" << "" << "" << false << true << "";
    QTest::newRow("not a port") << "80a" << "" << "" << true << false << "WEB_PORT \"80a\" is not a port number";
    QTest::newRow("beyond 65535") << "65536" << "" << "" << true << false << "is not a port number";
    QTest::newRow("not an address") << "8080" << "host.example" << "" << true << false << "WEB_ADDRESS";
    QTest::newRow("bad client count") << "8080" << "" << "0" << true << false << "WEB_MAX_CLIENTS";
    // Listening beyond the loopback without an operator password is refused outright; with one but
    // without TLS it serves with a warning.
    QTest::newRow("beyond the loopback, no operator password")
        << "8080" << "0.0.0.0" << "" << false << false << "needs an operator password";
    QTest::newRow("beyond the loopback without TLS") << "8080" << "::" << "" << true << true << "without TLS";
    // The IPv6 loopback counts as loopback, and an explicit client count is accepted.
    QTest::newRow("IPv6 loopback") << "8080" << "::1" << "4" << false << true << "";
}

void WebRulesTest::settings()
{
    QFETCH(QString, port);
    QFETCH(QString, address);
    QFETCH(QString, maxClients);
    QFETCH(bool, operatorPassword);
    QFETCH(bool, serve);
    QFETCH(QString, message);
    const web::WebSettings s = web::webSettings(port, address, maxClients, QString(), QString());
    const web::ServingDecision d = web::servingDecision(s, operatorPassword);
    QCOMPARE(d.serve, serve);
    // Error, refusal and warning are joined, so a row's message is found whichever of the three
    // carries it; an empty message requires all three to be empty.
    const QString said = s.error + d.refusal + d.warning;
    QVERIFY2(message.isEmpty() ? said.isEmpty() : said.contains(message), qPrintable(said));
    // With no client count given, an enabled setting defaults to 32 clients.
    if (maxClients.isEmpty() && s.enabled)
        QCOMPARE(s.maxClients, 32);
}

void WebRulesTest::passwordsHashSalted()
{
    // Hashes use the Argon2id encoded form and never contain the password text; hashing twice
    // gives different strings that both verify.
    const QByteArray one = web::hashPassword("correct horse");
    const QByteArray two = web::hashPassword("correct horse");
    QVERIFY(one.startsWith("$argon2id$"));
    QVERIFY(one != two);   // salted
    QVERIFY(!one.contains("correct"));
    QVERIFY(web::passwordMatches(one, "correct horse"));
    QVERIFY(web::passwordMatches(two, "correct horse"));
    QVERIFY(!web::passwordMatches(one, "correct hors"));
    // An empty stored hash matches nothing, not even an empty password.
    QVERIFY(!web::passwordMatches(QByteArray(), ""));
}

void WebRulesTest::stateMessageCarriesTheDisplay()
{
    // Fills fields of several kinds and checks the JSON names they are sent under: display as
    // frequency, linkText as link, the origin enum as a lower-case word, strength as dbOverS9, and
    // the pause flag inside a scan object.
    ControlState state;
    state.display = "15000.50";
    state.linkText = "ON LINE - ERROR";
    state.scanning = true;
    state.scanPaused = true;
    state.lastOrigin = ChangeOrigin::Rigctl;
    state.receiver.strength = -6;
    const QJsonObject o = QJsonDocument::fromJson(web::stateMessage(state)).object();
    QCOMPARE(o.value("type").toString(), QString("state"));
    QCOMPARE(o.value("frequency").toString(), QString("15000.50"));
    QCOMPARE(o.value("link").toString(), QString("ON LINE - ERROR"));
    QCOMPARE(o.value("origin").toString(), QString("rigctl"));
    QCOMPARE(o.value("dbOverS9").toInt(), -6);
    QVERIFY(o.value("scan").toObject().value("paused").toBool());
}

// Runs without a GUI application, since nothing here creates widgets.
QTEST_GUILESS_MAIN(WebRulesTest)
#include "tst_webrules.moc"
