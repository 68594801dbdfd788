/*
 * Drives the main window's log dialog from end to end. Each test gets a new MainWindowFixture,
 * imports a schedule file into the window's station database, and loads the window with its on-air
 * clock fixed. It then opens the dialog by button or Ctrl+L and inspects it from a polling timer
 * while the dialog runs modally. Once the dialog closes, logged() reads back what was saved
 * through a LogStore on the window's own store. The tests cover prefilled fields, SINPO checks
 * while typing and on save, Escape discarding the entry, and mode and signal read from a dummy
 * receiver behind rigctld.
 */
#include "app/marend_frm.h"
#include "app/usersettings.h"
#include "logbook/logentrydialog.h"
#include "logbook/logstore.h"
#include "stations/onairline.h"
#include "stations/stationimport.h"
#include "stations/stationstore.h"
#include "tests/support/mainwindowfixture.h"
#include "tests/support/rigctld.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <memory>

using testsupport::Rigctld;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

} // namespace

// "Log entry" from the main window: filled from the window's clock, the
// tuned frequency, the schedule (a real EiBi file), the recalled station and
// Hamlib's dummy receiver; checked while typing; saved with Enter.
class TestLogEntry : public QObject
{
    Q_OBJECT

private slots:
    // init makes the fixture and cleanup destroys it, so each test function starts from a fresh
    // one.
    void init();
    void cleanup();
    void filledFromWindow_data();
    void filledFromWindow();
    void sinpoCheckedEnterSavesEscapeCancels();
    void modeAndSignalFromHamlib();

private:
    MAREND_FRM *load(const QDateTime &now);
    // Presses "&Log" (or Ctrl+L) and hands the dialog to inspect() while it is open.
    void withDialog(const std::function<void(LogEntryDialog &)> &inspect, bool shortcut = false);
    QList<LogEntry> logged();

    // Held by unique_ptr so cleanup can destroy the fixture before the next init makes a new one.
    std::unique_ptr<MainWindowFixture> m_fx;
};

void TestLogEntry::init()
{
    m_fx = std::make_unique<MainWindowFixture>();
}

void TestLogEntry::cleanup()
{
    m_fx.reset();
}

MAREND_FRM *TestLogEntry::load(const QDateTime &now)
{
    {
        // The store is opened and closed inside this block, so the import is finished before the
        // window opens the same file.
        StationStore store;
        if (!store.open(m_fx->path(QStringLiteral("VELM.MDB"))))
            return nullptr;
        const StationImportReport report = StationImporter(store).importFile(
            QStringLiteral(MAREND_TEST_FIXTURES "/stations/eibi-season-b.csv"), {});
        // A failed open or import returns nullptr, which the callers' QVERIFY reports.
        if (!report.ok)
            return nullptr;
    }
    // The hook gives the on-air line a clock that always returns now, so the schedule lookup and
    // the dialog's time both use it.
    return m_fx->load([now](MAREND_FRM &form) { form.findChild<OnAirLine *>()->setClock([now] { return now; }); });
}

void TestLogEntry::withDialog(const std::function<void(LogEntryDialog &)> &inspect, bool shortcut)
{
    // The receiver may be read inside the click (a nested wait): the check
    // runs each time events are processed until the dialog is up.
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    // The form is the context object, so the lambda is not called after the form is gone.
    QObject::connect(&poll, &QTimer::timeout, m_fx->form(), [&] {
        auto *dialog = qobject_cast<LogEntryDialog *>(QApplication::activeModalWidget());
        // seen stops a second inspection when a timeout was already queued before stop.
        if (!dialog || seen)
            return;
        seen = true;
        poll.stop();
        inspect(*dialog);
        // A dialog the inspection left open is rejected so the click or key press can return; one
        // the inspection closed is left alone.
        if (dialog->isVisible())
            dialog->reject();
    });
    poll.start();
    if (shortcut)
        QTest::keyClick(m_fx->form(), Qt::Key_L, Qt::ControlModifier);
    else
        m_fx->control<QPushButton>(QStringLiteral("LOG_BUTTON"))->click();
    // Fails when the dialog never came up while the click or key press ran.
    QVERIFY(seen);
}

QList<LogEntry> TestLogEntry::logged()
{
    // Up to 100 entries, with no filter and from the start, read from the store the window itself
    // uses.
    LogStore log(m_fx->form()->Data1());
    QSqlError error;
    return log.page({}, std::nullopt, 100, &error);
}

void TestLogEntry::filledFromWindow_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("recall");      // a station name to recall first
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("lines");            // lines in the station list
    QTest::addColumn<bool>("noSchedule");
    QTest::addColumn<QString>("source");
    QTest::newRow("one line on the air") << utc(2025, 1, 15, 0, 30, 42) << "6000" << "" << "R Habana Cuba" << "S" << 1
                                         << false << "schedule";
    QTest::newRow("within half a kHz") << utc(2025, 1, 15, 1, 30) << "5999.5" << "" << "R Habana Cuba" << "E" << 1
                                       << false << "schedule";
    QTest::newRow("nothing on the air, recalled") << utc(2025, 1, 15, 12, 0) << "" << "R Habana Cuba"
                                                   << "R Habana Cuba" << "" << 0 << true << "station";
    QTest::newRow("nothing at all") << utc(2025, 1, 15, 12, 0) << "7777" << "" << "" << "" << 0 << true << "typed";
}

void TestLogEntry::filledFromWindow()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, typed);
    QFETCH(QString, recall);
    QFETCH(QString, station);
    QFETCH(QString, language);
    QFETCH(int, lines);
    QFETCH(bool, noSchedule);
    QFETCH(QString, source);
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
    MAREND_FRM *form = load(now);
    QVERIFY(form);
    if (!recall.isEmpty()) {
        QSqlQuery query(form->Data1().database());
        // Recalling takes the station's Number, looked up here by its name in RECEIVE.
        QVERIFY(query.exec(QStringLiteral("SELECT Number FROM RECEIVE WHERE NAME = '%1' LIMIT 1").arg(recall)));
        QVERIFY(query.next());
        form->set_station(query.value(0).toString());
    }
    if (!typed.isEmpty())
        m_fx->typeFrequency(typed, true);
    // The frequency as the window shows it. The dialog's must agree as a number, not as text.
    const QString shown = m_fx->field(QStringLiteral("FRQDISP"))->text();
    withDialog([&](LogEntryDialog &dialog) {
        auto text = [&](const char *name) { return dialog.findChild<QLineEdit *>(QLatin1String(name))->text(); };
        QCOMPARE(text("LOG_UTC"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(text("LOG_FREQUENCY").toDouble(), shown.toDouble());
        auto *box = dialog.findChild<QComboBox *>(QStringLiteral("LOG_STATION"));
        QCOMPARE(box->currentText(), station);
        QCOMPARE(box->count(), lines);
        QCOMPARE(text("LOG_LANGUAGE"), language);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("LOG_NOSCHEDULE"))->text(),
                 noSchedule ? QStringLiteral("no schedule line") : QString());
        // The built-in receiver reads neither mode nor signal.
        QCOMPARE(text("LOG_MODE"), QString());
        QCOMPARE(text("LOG_SIGNAL"), QString());
        // Enter in the empty SINPO field saves, since an empty SINPO is accepted.
        QTest::keyClick(dialog.findChild<QLineEdit *>(QStringLiteral("LOG_SINPO")), Qt::Key_Return);
    }, true);
    const QList<LogEntry> entries = logged();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().start, now);
    QCOMPARE(entries.first().station, station);
    QCOMPARE(entries.first().source, source);
    QCOMPARE(entries.first().noSchedule, noSchedule);
    // Only a typed entry lacks a station number; schedule and recalled entries have one.
    QCOMPARE(entries.first().stationNumber.has_value(), source != QLatin1String("typed"));
}

void TestLogEntry::sinpoCheckedEnterSavesEscapeCancels()
{
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
    QVERIFY(load(utc(2025, 1, 15, 0, 30)));
    // At this time 6000 kHz has the R Habana Cuba line on the air, which the saved entry names at
    // the end.
    m_fx->typeFrequency(QStringLiteral("6000"), true);

    // Escape: nothing is saved.
    withDialog([](LogEntryDialog &dialog) {
        QTest::keyClicks(dialog.findChild<QLineEdit *>(QStringLiteral("LOG_SINPO")), QStringLiteral("45444"));
        QTest::keyClick(dialog.findChild<QLineEdit *>(QStringLiteral("LOG_SINPO")), Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    });
    QCOMPARE(logged().size(), 0);

    withDialog([](LogEntryDialog &dialog) {
        auto *sinpo = dialog.findChild<QLineEdit *>(QStringLiteral("LOG_SINPO"));
        auto *reason = dialog.findChild<QLabel *>(QStringLiteral("LOG_REASON"));
        // A beginning is no fault yet; a digit above 5 is.
        QTest::keyClicks(sinpo, QStringLiteral("45"));
        QCOMPARE(reason->text(), QString());
        QTest::keyClicks(sinpo, QStringLiteral("6"));
        QVERIFY2(reason->text().contains(QStringLiteral("6 is no grade")), qPrintable(reason->text()));
        // Enter with an invalid SINPO keeps the dialog open, and the reason is then prefixed with
        // the field's name.
        QTest::keyClick(sinpo, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QVERIFY2(reason->text().startsWith(QStringLiteral("SINPO: ")), qPrintable(reason->text()));
        // Four digits are refused when saving, with the reason.
        sinpo->clear();
        QTest::keyClicks(sinpo, QStringLiteral("4544"));
        QTest::keyClick(sinpo, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QVERIFY2(reason->text().contains(QStringLiteral("SINPO has five, SIO three")), qPrintable(reason->text()));
        sinpo->clear();
        // Three digits are a valid SIO, so the save that follows succeeds.
        QTest::keyClicks(sinpo, QStringLiteral("454"));
        // Another line picked, the remarks typed; Enter in any field saves.
        auto *remarks = dialog.findChild<QLineEdit *>(QStringLiteral("LOG_REMARKS"));
        QTest::keyClicks(remarks, QStringLiteral("Fading"));
        QTest::keyClick(remarks, Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        // savedNumber is the new entry's Number once the dialog has saved.
        QVERIFY(dialog.savedNumber() > 0);
    });
    const QList<LogEntry> entries = logged();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().sinpo, QStringLiteral("454"));
    QCOMPARE(entries.first().remarks, QStringLiteral("Fading"));
    QCOMPARE(entries.first().station, QStringLiteral("R Habana Cuba"));
}

// The receiver's mode and signal come from Hamlib (its dummy model behind
// rigctld).
void TestLogEntry::modeAndSignalFromHamlib()
{
    QString error;
    Rigctld rigctld;
    // The fixture's setUp comes first, and rigctld starts only if it succeeded.
    QVERIFY2(m_fx->setUp(&error) && rigctld.start(1, &error), qPrintable(error));
    // The settings point the window at rigctld's address and are written before load() opens the
    // window.
    SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Communication"), QStringLiteral("RECEIVER"), QStringLiteral("2"));
    SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Communication"), QStringLiteral("RIG_PATH"), rigctld.address());
    // A stored start frequency, so no typing is needed before the dialog opens.
    m_fx->writeIni(QStringLiteral("FRQ"), QStringLiteral("6000"));
    QVERIFY(load(utc(2025, 1, 15, 0, 30)));
    // The mode is set through rigctl before the dialog is opened, so the dialog must read it from
    // the receiver.
    rigctld.rigctl({QStringLiteral("M"), QStringLiteral("USB"), QStringLiteral("0")}, &error);
    withDialog([](LogEntryDialog &dialog) {
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("LOG_MODE"))->text(), QStringLiteral("USB"));
        const QString signal = dialog.findChild<QLineEdit *>(QStringLiteral("LOG_SIGNAL"))->text();
        // The signal's value depends on the dummy receiver, so only its form is checked: an S
        // unit, an optional plus and dB, and the dB in parentheses.
        QVERIFY2(QRegularExpression(QStringLiteral("^S\\d(\\+\\d+)? \\([-+]?\\d+ dB\\)$")).match(signal).hasMatch(),
                 qPrintable(signal));
        QTest::keyClick(dialog.findChild<QLineEdit *>(QStringLiteral("LOG_SINPO")), Qt::Key_Return);
    });
    const QList<LogEntry> entries = logged();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().mode, QStringLiteral("USB"));
    QCOMPARE(entries.first().receiver, QStringLiteral("Hamlib model 2"));
    QVERIFY(!entries.first().signal.isEmpty());
}

QTEST_MAIN(TestLogEntry)
#include "tst_logentry.moc"
