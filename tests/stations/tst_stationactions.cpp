/*
 * Tests StationActions' recall (set_station), save_as and save on a RECEIVE table in a temporary
 * SQLite file, checking the caption and tag property of the STATION label, the FRQDISP text, the
 * scripted dialogs and the tuning callback. init creates the table with receiveTableSql, each test
 * seeds rows through SqlFile, and then openActions opens a new StationStore with the given options
 * and builds the actions on it. Snapshots from allRows taken before an action are compared with
 * those taken after it, to show that failed or cancelled actions change nothing. cleanup resets
 * the actions first, then the store, window and directory.
 */
#include "stations/stationactions.h"
#include "stations/stationstore.h"
#include "ui/dialogs.h"

#include "sqlfile.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets QFETCH carry Dialogs::Answer in save_data's answer column.
Q_DECLARE_METATYPE(Dialogs::Answer)

enum class Procedure { Recall, SaveAs, Save };
// Procedure picks which action engineErrors runs, and Trouble picks what is done to the file
// before it runs.
enum class Trouble { Locked, WriteProtected, NoDatabase };
Q_DECLARE_METATYPE(Procedure)
Q_DECLARE_METATYPE(Trouble)

// The three station procedures on a real database file, with a label and a
// text box standing in for the main window's STATION and FRQDISP, scripted
// message boxes, and a tuning hook that records the text it found in
// FRQDISP each time the window would have tuned.
class TestStationActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recall_data();
    void recall();
    void saveAs_data();
    void saveAs();
    void saveAsSameNameTwiceThenUpdate();
    void save_data();
    void save();
    void saveWithoutCurrentStationAsksForName();
    void engineErrors_data();
    void engineErrors();
    void unopenableFileAtStartThenMended_data();
    void unopenableFileAtStartThenMended();

private:
    // Every store and SqlFile connection in a test points at this one file.
    QString path() const { return m_dir->filePath(QStringLiteral("VELM.MDB")); }
    void openActions(const StationStore::Options &options = {});
    qint64 insert(const QVariant &name, const QVariant &frequency, const QString &date = QString());
    QList<QVariantList> allRows();
    void setCurrent(const QString &caption, const QVariant &tag);
    // The record number the actions keep on the STATION label as a dynamic property; it is an
    // invalid QVariant when never set.
    QVariant tag() const { return m_station->property("tag"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StationStore> m_store;
    std::unique_ptr<QWidget> m_window;
    // Children of m_window, so they are deleted when m_window is reset.
    QLabel *m_station = nullptr;
    QLineEdit *m_frqdisp = nullptr;
    ScriptedDialogs m_dialogs;
    // One entry per tuning, each the FRQDISP text at that moment; it stays empty when nothing was
    // tuned.
    QStringList m_tunedTo;
    std::unique_ptr<StationActions> m_actions;
};

void TestStationActions::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_window = std::make_unique<QWidget>();
    m_station = new QLabel(m_window.get());
    m_station->setObjectName(QStringLiteral("STATION"));
    m_frqdisp = new QLineEdit(m_window.get());
    m_frqdisp->setObjectName(QStringLiteral("FRQDISP"));
    // Assigning a default ScriptedDialogs empties the queued inputs and answers and the shown
    // messages left by the previous test.
    m_dialogs = ScriptedDialogs();
    m_tunedTo.clear();
    {
        // Creates the RECEIVE table through a short-lived connection that closes at the end of the
        // block, before any store opens the file; exec's result is invalid when the statement
        // succeeded.
        SqlFile file(path());
        QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
    }
}

void TestStationActions::cleanup()
{
    m_actions.reset();
    m_store.reset();
    m_window.reset();
    m_dir.reset();
}

void TestStationActions::openActions(const StationStore::Options &options)
{
    // The result of open is not checked here, so tests with unopenable files still get actions;
    // those tests check isOpen themselves.
    m_store = std::make_unique<StationStore>();
    m_store->open(path(), options);
    // The tuning callback records the FRQDISP text, so each tuning can be matched against what was
    // shown.
    m_actions = std::make_unique<StationActions>(*m_store, m_dialogs, m_station, m_frqdisp,
                                                 [this] { m_tunedTo << m_frqdisp->text(); });
}

qint64 TestStationActions::insert(const QVariant &name, const QVariant &frequency, const QString &date)
{
    // Inserts through its own connection with COUNTRY fixed, then takes max(Number) after the
    // insert as the new row's number.
    SqlFile file(path());
    file.exec(QStringLiteral("INSERT INTO RECEIVE (NAME, FREQUENCY, COUNTRY, DATE) VALUES (?, ?, 'Germany', ?)"),
              {name, frequency, date});
    return file.value(QStringLiteral("SELECT max(Number) FROM RECEIVE")).toLongLong();
}

QList<QVariantList> TestStationActions::allRows()
{
    // Opened read-only so that a snapshot cannot change the file; rows come ordered by Number, so
    // two snapshots compare element by element.
    SqlFile file(path(), QStringLiteral("QSQLITE_OPEN_READONLY"));
    return file.rows(QStringLiteral("SELECT * FROM RECEIVE ORDER BY Number"));
}

void TestStationActions::setCurrent(const QString &caption, const QVariant &tagValue)
{
    m_station->setText(caption);
    m_station->setProperty("tag", tagValue);
}

// A null QVariant of string type, so the bound value is stored as NULL rather than as empty text.
static QVariant nullText()
{
    return QVariant(QMetaType(QMetaType::QString));
}

// A null QVariant of double type, so FREQUENCY is stored as NULL.
static QVariant nullNumber()
{
    return QVariant(QMetaType(QMetaType::Double));
}

void TestStationActions::recall_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QVariant>("frequency");
    QTest::addColumn<QString>("recnumber"); // "#" stands for the new row's number
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("shown");

    QTest::newRow("whole kHz") << QVariant("Radio Berlin") << QVariant(605) << "#" << true << "605.00";
    QTest::newRow("half kHz") << QVariant("Deutsche Welle") << QVariant(941.5) << "#" << true << "941.50";
    // FRQDISP gets two decimals, rounded: 7000.126 shows as 7000.13.
    QTest::newRow("rounded to two decimals") << QVariant("x") << QVariant(7000.126) << "#" << true << "7000.13";
    QTest::newRow("outside the tuning range is still shown")
        << QVariant("Far") << QVariant(1e6) << "#" << true << "1000000.00";
    QTest::newRow("empty name") << QVariant("") << QVariant(6000) << "#" << true << "6000.00";
    QTest::newRow("null name") << nullText() << QVariant(15000) << "#" << true << "15000.00";
    // A NULL FREQUENCY is shown as 0.00 and is still tuned.
    QTest::newRow("null frequency") << QVariant("No frequency") << nullNumber() << "#" << true << "0.00";
    // A text value with a decimal comma is read as 15000.5.
    QTest::newRow("decimal comma stored as text")
        << QVariant("Imported") << QVariant("15000,5") << "#" << true << "15000.50";
    // The row's number framed by blanks is still found.
    QTest::newRow("blanks around the number") << QVariant("Radio Berlin") << QVariant(605) << " # " << true << "605.00";
    // recall() turns "deleted" into the number of a row it deleted through the store.
    QTest::newRow("deleted") << QVariant("Gone") << QVariant(605) << "deleted" << false << "";
    QTest::newRow("no such number") << QVariant("Radio Berlin") << QVariant(605) << "99" << false << "";
    QTest::newRow("not a number") << QVariant("Radio Berlin") << QVariant(605) << "abc" << false << "";
    QTest::newRow("empty") << QVariant("Radio Berlin") << QVariant(605) << "" << false << "";
    // Text after the number makes the lookup fail instead of matching a row.
    QTest::newRow("number with text after it")
        << QVariant("Radio Berlin") << QVariant(605) << "# or 1=1" << false << "";
}

void TestStationActions::recall()
{
    QFETCH(QVariant, name);
    QFETCH(QVariant, frequency);
    QFETCH(QString, recnumber);
    QFETCH(bool, found);
    QFETCH(QString, shown);

    // Neighbours on both sides show that the lookup finds the row by its number, not by taking the
    // first or last row.
    insert(QStringLiteral("Neighbour"), 500);
    const qint64 number = insert(name, frequency);
    insert(QStringLiteral("Neighbour"), 700);
    openActions();
    // The delete goes through the store opened by openActions, and recnumber then names the row
    // that is gone.
    if (recnumber == QLatin1String("deleted")) {
        QSqlError error;
        QVERIFY(m_store->deleteStation(number, &error));
        recnumber = QString::number(number);
    }
    recnumber.replace(u'#', QString::number(number));
    // A known earlier station and frequency, so a failed recall can be shown to have kept them.
    setCurrent(QStringLiteral("Before"), QStringLiteral("1"));
    m_frqdisp->setText(QStringLiteral("123.45"));
    const QList<QVariantList> rows = allRows();

    m_actions->set_station(recnumber);

    // Recall never writes: the file's rows are the same before and after.
    QCOMPARE(allRows(), rows);
    if (found) {
        QCOMPARE(m_dialogs.shown, QStringList());
        QCOMPARE(m_station->text(), name.toString());
        // The tag holds the number as text.
        QCOMPARE(tag(), QVariant(QString::number(number)));
        QCOMPARE(m_frqdisp->text(), shown);
        // Exactly one tuning, made after FRQDISP holds the new text.
        QCOMPARE(m_tunedTo, QStringList{shown});
    } else {
        // A failed recall shows one OK-only message and leaves caption, tag, frequency and tuning
        // as they were.
        QCOMPARE(m_dialogs.shown, QStringList{"Not found this station. Probably deleted."});
        QCOMPARE(m_dialogs.shownButtons, QList<Dialogs::Buttons>{Dialogs::OkOnly});
        QCOMPARE(m_station->text(), QStringLiteral("Before"));
        QCOMPARE(tag(), QVariant(QStringLiteral("1")));
        QCOMPARE(m_frqdisp->text(), QStringLiteral("123.45"));
        QCOMPARE(m_tunedTo, QStringList());
    }
}

void TestStationActions::saveAs_data()
{
    QTest::addColumn<QString>("typed"); // null: the box is cancelled
    QTest::addColumn<QString>("frqdisp");
    QTest::addColumn<QString>("stored"); // null: nothing stored
    QTest::addColumn<double>("frequency");

    // 200 chunks of nine characters, 1800 in all, cut to exactly 1000, so the row shows that a
    // name of 1000 characters is stored whole.
    QString thousand;
    for (int i = 0; i < 200; ++i)
        thousand += QStringLiteral("Sender %1 ").arg(i % 10);
    thousand.truncate(1000);

    QTest::newRow("normal") << "Radio Berlin" << "605.00" << "Radio Berlin" << 605.0;
    QTest::newRow("blanks trimmed") << "  Radio Berlin  " << "605.50" << "Radio Berlin" << 605.5;
    // Blank, empty and cancelled answers store nothing and keep the current station.
    QTest::newRow("blank name") << "   " << "605.00" << QString() << 0.0;
    QTest::newRow("empty answer") << "" << "605.00" << QString() << 0.0;
    QTest::newRow("cancelled") << QString() << "605.00" << QString() << 0.0;
    // Quotes, percent signs, underscores, backslashes and statement text are all stored exactly as
    // typed.
    QTest::newRow("quotes") << "O'Brien \"Radio\" ''" << "605.00" << "O'Brien \"Radio\" ''" << 605.0;
    QTest::newRow("percent, underscore, backslash")
        << "100% _Radio_ \\n" << "605.00" << "100% _Radio_ \\n" << 605.0;
    QTest::newRow("statement text") << "x'); DROP TABLE RECEIVE; --" << "605.00"
                                    << "x'); DROP TABLE RECEIVE; --" << 605.0;
    QTest::newRow("1000 characters") << thousand << "605.00" << thousand << 605.0;
    QTest::newRow("cyrillic") << "Радио Москва" << "605.00" << "Радио Москва" << 605.0;
    QTest::newRow("umlauts") << "Österreich 1 – Ä ö ü ß" << "605.00" << "Österreich 1 – Ä ö ü ß" << 605.0;
    QTest::newRow("markup is text") << "<b>Bold</b>" << "605.00" << "<b>Bold</b>" << 605.0;
    // Frequency text that is not a number is stored as 0.
    QTest::newRow("frequency not a number") << "Test" << "abc" << "Test" << 0.0;
    // Only the part before the comma counts: 605,5 is stored as 605.
    QTest::newRow("comma is no decimal point") << "Test" << "605,5" << "Test" << 605.0;
    // Blanks inside the number are dropped: " 6 05.5" is stored as 605.5.
    QTest::newRow("blanks inside the number") << "Test" << " 6 05.5" << "Test" << 605.5;
}

void TestStationActions::saveAs()
{
    QFETCH(QString, typed);
    QFETCH(QString, frqdisp);
    QFETCH(QString, stored);
    QFETCH(double, frequency);

    // A current station whose caption and tag must survive a save_as that stores nothing.
    const qint64 existing = insert(QStringLiteral("Before"), 500);
    openActions();
    setCurrent(QStringLiteral("Before"), QString::number(existing));
    m_frqdisp->setText(frqdisp);
    m_dialogs.inputs << typed;
    const QList<QVariantList> rows = allRows();
    // Today's text is taken on both sides of the call, so the stored DATE matches one of them even
    // if midnight passes during save_as.
    const QString dayBefore = StationActions::todayText();

    m_actions->save_as();

    const QString dayAfter = StationActions::todayText();
    QCOMPARE(m_dialogs.shown, QStringList{"New name?"});
    // The name box opens empty, not with the current caption.
    QCOMPARE(m_dialogs.inputDefaults, QStringList{QString()});
    // save_as never tunes and leaves FRQDISP as it was.
    QCOMPARE(m_tunedTo, QStringList());
    QCOMPARE(m_frqdisp->text(), frqdisp);
    const QList<QVariantList> after = allRows();
    if (stored.isNull()) {
        QCOMPARE(after, rows);
        QCOMPARE(m_station->text(), QStringLiteral("Before"));
        QCOMPARE(tag(), QVariant(QString::number(existing)));
        return;
    }
    // Exactly one row is added, and the earlier rows are unchanged.
    QCOMPARE(after.size(), rows.size() + 1);
    QCOMPARE(after.mid(0, rows.size()), rows);

    SqlFile file(path());
    // Number>existing picks the new row, since existing was the only row before the call.
    const QVariantList row = file.rows(QStringLiteral(
        "SELECT Number, NAME, FREQUENCY, DATE, COUNTRY, MODE, BANDWITH FROM RECEIVE WHERE Number>?"), {existing}).first();
    QCOMPARE(row.at(1).toString(), stored);
    QCOMPARE(row.at(2).toDouble(), frequency);
    QVERIFY2(row.at(3) == dayBefore || row.at(3) == dayAfter, qPrintable(row.at(3).toString()));
    // COUNTRY, MODE and BANDWITH are left NULL.
    QVERIFY(row.at(4).isNull() && row.at(5).isNull() && row.at(6).isNull());
    // The label now shows the new row: the tag is its Number as text and the caption is the stored
    // name.
    QCOMPARE(tag(), QVariant(row.at(0).toString()));
    QCOMPARE(m_station->text(), stored);

    // Read back through the procedures themselves.
    m_actions->set_station(tag().toString());
    QCOMPARE(m_station->text(), stored);
}

void TestStationActions::saveAsSameNameTwiceThenUpdate()
{
    openActions();
    m_frqdisp->setText(QStringLiteral("605.00"));
    // One input is queued for each save_as call, both with the same name.
    m_dialogs.inputs << QStringLiteral("Radio") << QStringLiteral("Radio");
    m_actions->save_as();
    const QString first = tag().toString();
    m_actions->save_as();
    const QString second = tag().toString();
    // A second save_as with the same name adds another row instead of reusing the first.
    QVERIFY(first != second);

    SqlFile file(path());
    QCOMPARE(file.rows(QStringLiteral("SELECT Number, NAME, FREQUENCY FROM RECEIVE ORDER BY Number")),
             (QList<QVariantList>{{first.toLongLong(), "Radio", 605.0}, {second.toLongLong(), "Radio", 605.0}}));

    m_frqdisp->setText(QStringLiteral("610.25"));
    m_dialogs.answers << Dialogs::Yes;
    // save updates the current station, which after the second save_as is the second row; the
    // first keeps 605.
    m_actions->save();
    QCOMPARE(m_dialogs.shown.last(), QStringLiteral("Update this station: Radio ?"));
    QCOMPARE(file.rows(QStringLiteral("SELECT Number, NAME, FREQUENCY FROM RECEIVE ORDER BY Number")),
             (QList<QVariantList>{{first.toLongLong(), "Radio", 605.0}, {second.toLongLong(), "Radio", 610.25}}));
}

void TestStationActions::save_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QVariant>("tag"); // "#" stands for the station's number; invalid: never set
    QTest::addColumn<Dialogs::Answer>("answer");
    QTest::addColumn<QString>("frqdisp");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("message"); // empty: none after the question
    QTest::addColumn<double>("updated");   // negative: no row changes

    // Expected dialog texts: the question for the seeded station and the two failure messages.
    const QString ask = QStringLiteral("Update this station: Radio Berlin ?");
    const QString noNumber = QStringLiteral("No Recordnumber found. Please contact programmers!");
    const QString notFound = QStringLiteral("Not found this station. Probably deleted.");

    QTest::newRow("yes") << "Radio Berlin" << QVariant("#") << Dialogs::Yes << "610.25" << ask << "" << 610.25;
    // The caption is trimmed before it is put into the question.
    QTest::newRow("caption trimmed in the question")
        << "  Radio Berlin " << QVariant("#") << Dialogs::Yes << "610.25" << ask << "" << 610.25;
    // The question uses the caption, not the stored NAME, and the update still goes to the tagged
    // row.
    QTest::newRow("caption differs from the stored name")
        << "Renamed" << QVariant("#") << Dialogs::Yes << "611" << "Update this station: Renamed ?" << "" << 611.0;
    QTest::newRow("frequency not a number")
        << "Radio Berlin" << QVariant("#") << Dialogs::Yes << "abc" << ask << "" << 0.0;
    QTest::newRow("no") << "Radio Berlin" << QVariant("#") << Dialogs::No << "610.25" << ask << "" << -1.0;
    // Empty, unset, non-numeric, zero and negative tags all fail after Yes with the no-number
    // message.
    QTest::newRow("tag empty") << "Radio Berlin" << QVariant("") << Dialogs::Yes << "610.25" << ask << noNumber << -1.0;
    QTest::newRow("tag never set") << "Radio Berlin" << QVariant() << Dialogs::Yes << "610.25" << ask << noNumber << -1.0;
    QTest::newRow("tag abc") << "Radio Berlin" << QVariant("abc") << Dialogs::Yes << "610.25" << ask << noNumber << -1.0;
    QTest::newRow("tag 0") << "Radio Berlin" << QVariant("0") << Dialogs::Yes << "610.25" << ask << noNumber << -1.0;
    QTest::newRow("tag negative") << "Radio Berlin" << QVariant("-2") << Dialogs::Yes << "610.25" << ask << noNumber << -1.0;
    // With No the tag is never checked, so no message follows the question.
    QTest::newRow("no number after yes only")
        << "Radio Berlin" << QVariant("abc") << Dialogs::No << "610.25" << ask << "" << -1.0;
    // 99 is a valid number with no row behind it, which gives the not-found message instead.
    QTest::newRow("row deleted") << "Radio Berlin" << QVariant("99") << Dialogs::Yes << "610.25" << ask << notFound << -1.0;
    // A fractional number passes the number check but finds no row.
    QTest::newRow("tag not a whole number")
        << "Radio Berlin" << QVariant("#.5") << Dialogs::Yes << "610.25" << ask << notFound << -1.0;
}

void TestStationActions::save()
{
    QFETCH(QString, caption);
    QFETCH(QVariant, tag);
    QFETCH(Dialogs::Answer, answer);
    QFETCH(QString, frqdisp);
    QFETCH(QString, question);
    QFETCH(QString, message);
    QFETCH(double, updated);

    // All three rows are dated 01.01.2000, so the DATE change on the updated row can be seen.
    insert(QStringLiteral("Before"), 500, QStringLiteral("01.01.2000"));
    const qint64 number = insert(QStringLiteral("Radio Berlin"), 605, QStringLiteral("01.01.2000"));
    insert(QStringLiteral("After"), 700, QStringLiteral("01.01.2000"));
    openActions();
    // Only a valid tag gets "#" replaced; an invalid QVariant leaves the property unset on the
    // label.
    if (tag.isValid())
        tag = tag.toString().replace(u'#', QString::number(number));
    setCurrent(caption, tag);
    m_frqdisp->setText(frqdisp);
    m_dialogs.answers << answer;
    const QList<QVariantList> rows = allRows();
    const QString dayBefore = StationActions::todayText();

    m_actions->save();

    const QString dayAfter = StationActions::todayText();
    QStringList expectedShown{question};
    if (!message.isEmpty())
        expectedShown << message;
    QCOMPARE(m_dialogs.shown, expectedShown);
    // The question always comes with Yes/No buttons, even when the tag is bad.
    QCOMPARE(m_dialogs.shownButtons.first(), Dialogs::YesNo);
    if (!message.isEmpty())
        QCOMPARE(m_dialogs.shownButtons.last(), Dialogs::OkOnly);
    // save never changes the caption or tag and never tunes.
    QCOMPARE(m_station->text(), caption);
    QCOMPARE(m_station->property("tag"), tag);
    QCOMPARE(m_tunedTo, QStringList());

    const QList<QVariantList> after = allRows();
    if (updated < 0) {
        QCOMPARE(after, rows);
        return;
    }
    // Only FREQUENCY and DATE of the current station's row change.
    QCOMPARE(after.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].first().toLongLong() != number) {
            QCOMPARE(after[i], rows[i]);
            continue;
        }
        // FREQUENCY at index 2 takes the new value and the last column, DATE, whatever today's
        // text was; every other column must stay as it was.
        QVariantList expected = rows[i];
        expected[2] = updated;
        const QVariant date = after[i].last();
        QVERIFY2(date == dayBefore || date == dayAfter, qPrintable(date.toString()));
        expected.last() = date;
        QCOMPARE(after[i], expected);
    }
}

void TestStationActions::saveWithoutCurrentStationAsksForName()
{
    // A recalled row without a name leaves no current station either.
    const qint64 nameless = insert(QString(), 7000);
    openActions();
    // Recalling the nameless row sets an empty caption and shows no message.
    m_actions->set_station(QString::number(nameless));
    QCOMPARE(m_station->text(), QString());
    QCOMPARE(m_dialogs.shown, QStringList());

    m_frqdisp->setText(QStringLiteral("7100.00"));
    // A cancelled name box with no current station stores nothing: the table still holds only the
    // nameless row.
    m_dialogs.inputs << QString();
    m_actions->save();
    QCOMPARE(m_dialogs.shown, QStringList{"New name?"});
    QCOMPARE(allRows().size(), 1);

    // A caption of blanks also counts as no current station, so save asks for a name and adds a
    // row as save_as would.
    m_station->setText(QStringLiteral("   "));
    m_dialogs.inputs << QStringLiteral("Fresh");
    m_actions->save();
    QCOMPARE(m_dialogs.shown, (QStringList{"New name?", "New name?"}));
    QCOMPARE(m_station->text(), QStringLiteral("Fresh"));
    SqlFile file(path());
    QCOMPARE(file.rows(QStringLiteral("SELECT NAME, FREQUENCY FROM RECEIVE WHERE Number=?"), {tag()}),
             (QList<QVariantList>{{"Fresh", 7100.0}}));
    // The recalled row keeps its 7000, so the save went to a new row.
    QCOMPARE(file.value(QStringLiteral("SELECT FREQUENCY FROM RECEIVE WHERE Number=?"), {nameless}).toDouble(), 7000.0);
}

void TestStationActions::engineErrors_data()
{
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<Procedure>("procedure");
    QTest::addColumn<QString>("reason");

    QTest::newRow("locked: recall") << Trouble::Locked << Procedure::Recall << "locked";
    QTest::newRow("locked: save as") << Trouble::Locked << Procedure::SaveAs << "locked";
    QTest::newRow("locked: save") << Trouble::Locked << Procedure::Save << "locked";
    QTest::newRow("write-protected: save as") << Trouble::WriteProtected << Procedure::SaveAs << "readonly";
    QTest::newRow("write-protected: save") << Trouble::WriteProtected << Procedure::Save << "readonly";
    QTest::newRow("no database: recall") << Trouble::NoDatabase << Procedure::Recall << "not a database";
    QTest::newRow("no database: save as") << Trouble::NoDatabase << Procedure::SaveAs << "not a database";
    QTest::newRow("no database: save") << Trouble::NoDatabase << Procedure::Save << "not a database";
}

void TestStationActions::engineErrors()
{
    QFETCH(Trouble, trouble);
    QFETCH(Procedure, procedure);
    QFETCH(QString, reason);

    const qint64 number = insert(QStringLiteral("Radio Berlin"), 605, QStringLiteral("01.01.2000"));
    StationStore::Options options;
    // A short busy timeout makes the locked case fail quickly instead of waiting.
    options.busyTimeoutMs = 50;
    if (trouble == Trouble::WriteProtected)
        options.readOnly = !makeWriteProtected(path());
    if (trouble == Trouble::NoDatabase) {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Overwriting the file with INI-style text makes it no database, so the store fails to
        // open, as the check below requires.
        file.write("[MAREND]\nFRQDISP=605.00\n");
    }
    openActions(options);
    QCOMPARE(m_store->isOpen(), trouble != Trouble::NoDatabase);
    // The lock comes after opening: it is a write of another program that
    // is under way while the operator works.
    std::unique_ptr<SqlFile> locker;
    if (trouble == Trouble::Locked) {
        locker = std::make_unique<SqlFile>(path());
        QVERIFY(!locker->exec(QStringLiteral("BEGIN EXCLUSIVE")).isValid());
    }
    // The raw bytes are compared again after the store is closed, to show that the failed action
    // wrote nothing.
    const QByteArray bytes = fileBytes(path());

    setCurrent(QStringLiteral("Radio Berlin"), QString::number(number));
    m_frqdisp->setText(QStringLiteral("610.00"));
    QStringList prompts;
    switch (procedure) {
    case Procedure::Recall:
        m_actions->set_station(QString::number(number));
        break;
    case Procedure::SaveAs:
        m_dialogs.inputs << QStringLiteral("New");
        m_actions->save_as();
        prompts << QStringLiteral("New name?");
        break;
    case Procedure::Save:
        m_dialogs.answers << Dialogs::Yes;
        m_actions->save();
        prompts << QStringLiteral("Update this station: Radio Berlin ?");
        break;
    }

    // Each procedure shows its usual prompts, then exactly one OK-only message that names the
    // reason and the file path.
    QCOMPARE(m_dialogs.shown.size(), prompts.size() + 1);
    QCOMPARE(m_dialogs.shown.mid(0, prompts.size()), prompts);
    const QString message = m_dialogs.shown.last();
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(message.contains(path()), qPrintable(message));
    QCOMPARE(m_dialogs.shownButtons.last(), Dialogs::OkOnly);
    QCOMPARE(m_station->text(), QStringLiteral("Radio Berlin"));
    QCOMPARE(tag(), QVariant(QString::number(number)));
    QCOMPARE(m_frqdisp->text(), QStringLiteral("610.00"));
    QCOMPARE(m_tunedTo, QStringList());

    // The lock is released and actions and store are destroyed before the final comparison, so no
    // connection holds the file when it is read.
    if (locker)
        QVERIFY(!locker->exec(QStringLiteral("ROLLBACK")).isValid());
    m_actions.reset();
    m_store.reset();
    QCOMPARE(fileBytes(path()), bytes);
}

// A station file that cannot be opened when the program starts: every
// station action says which file and that stations cannot be saved or
// recalled, and leaves the file alone; an Access/Jet file is named as such
// with the command that brings its stations across. Once the file is
// replaced, or moved away so that a fresh one is made, the very next
// action works, without a restart.
void TestStationActions::unopenableFileAtStartThenMended_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("jet");
    QTest::addColumn<bool>("replace"); // else the file is moved away

    // Two 4096-byte files whose headers the store is expected to report as an Access (Jet)
    // database, as the jet column says.
    QByteArray jet(4096, '\0');
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QByteArray ace(4096, '\0');
    ace.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard ACE DB", 19));
    const QByteArray text("[MAREND]\nFRQDISP=605.00\n");
    QTest::newRow("text file, replaced") << text << false << true;
    QTest::newRow("Jet database, moved away") << jet << true << false;
    QTest::newRow("ACE database, replaced") << ace << true << true;
}

void TestStationActions::unopenableFileAtStartThenMended()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, jet);
    QFETCH(bool, replace);

    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // The store stays closed; unavailableText is its message from opening, checked below together
    // with the two messages that follow.
    openActions();
    QVERIFY(!m_store->isOpen());
    const QString atStart = m_store->unavailableText();

    m_frqdisp->setText(QStringLiteral("610.00"));
    // The name is asked first, so shown then holds the prompt, the message from save_as and the
    // message from the recall.
    m_dialogs.inputs << QStringLiteral("New");
    m_actions->save_as();
    m_actions->set_station(QStringLiteral("1"));
    QCOMPARE(m_dialogs.shown.size(), 3);
    for (const QString &message : {atStart, m_dialogs.shown.at(1), m_dialogs.shown.at(2)}) {
        QVERIFY2(message.contains(path()), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("Stations cannot be saved or recalled until it is fixed")),
                 qPrintable(message));
        QCOMPARE(message.contains(QStringLiteral("Access (Jet) database")), jet);
        // Only Jet and ACE files get the import command, followed by the file's path.
        QCOMPARE(message.contains(QStringLiteral("marend-stations import ") + path()), jet);
    }
    QVERIFY(m_dialogs.shown.at(1).startsWith(QStringLiteral("The station could not be saved.")));
    QCOMPARE(m_station->text(), QString());
    // The file's bytes are exactly as written: neither action touched or replaced it.
    QCOMPARE(fileBytes(path()), content);

    // Replacing writes a proper RECEIVE table; moving the file away leaves none, so the store has
    // to create a fresh one.
    if (replace) {
        QFile::remove(path());
        SqlFile file(path());
        QVERIFY(!file.exec(QString::fromLatin1(receiveTableSql())).isValid());
    } else {
        QVERIFY(QFile::rename(path(), path() + QStringLiteral(".old")));
    }
    // Old messages are cleared, so only the name prompt may appear and no error follows it.
    m_dialogs.shown.clear();
    m_dialogs.inputs << QStringLiteral("Deutsche Welle");
    m_actions->save_as();
    QCOMPARE(m_dialogs.shown, QStringList{QStringLiteral("New name?")});
    QCOMPARE(m_station->text(), QStringLiteral("Deutsche Welle"));
    // The caption is cleared before the recall to show that the name comes back from the file; the
    // row was stored with FRQDISP's 610.00, and this recall is the only tuning in the test.
    const QString number = tag().toString();
    m_station->clear();
    m_actions->set_station(number);
    QCOMPARE(m_station->text(), QStringLiteral("Deutsche Welle"));
    QCOMPARE(m_tunedTo, QStringList{QStringLiteral("610.00")});
}

QTEST_MAIN(TestStationActions)
#include "tst_stationactions.moc"
