/*
 * Drives the log window against real stores: a SQLite file of its own per test in a temporary
 * directory, or a new database on the PostgreSQL server that initTestCase starts and
 * cleanupTestCase stops. Each test fills a LogStore, opens the window and checks what its model,
 * labels and store hold after clicks on the named buttons. Modal windows are reached through
 * whenShown, whose timer fires inside the modal loop that the opening call enters. The last test
 * goes through the main window fixture instead, so the tune reaches the receiver simulator and the
 * widths land in the fixture's INI file.
 */
#include "app/inifile.h"
#include "app/marend_frm.h"
#include "logbook/logentrydialog.h"
#include "logbook/logtablemodel.h"
#include "logbook/logwindow.h"
#include "stations/stationstore.h"
#include "tests/support/mainwindowfixture.h"
#include "ui/dialogs.h"
#include "ui/largetableview.h"

#include "logcases.h"
#include "pgserver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using logcases::utc;

// "Log": the paged grid newest first on SQLite and on a PostgreSQL server,
// filters and counts, edit, delete (asked first), "&Tune" through the main
// window, and the column widths kept.
class TestLogWindow : public QObject
{
    Q_OBJECT

private slots:
    // A failed server start stops the whole run, with the server's error text as the message.
    void initTestCase();
    void cleanupTestCase();
    // Both rows run the same steps; only the store behind the window differs.
    void pagesFiltersCounts_data();
    void pagesFiltersCounts();
    void editAndDeleteAsked();
    void tuneFromMainWindowAndWidthsKept();

private:
    // Runs inspect() on the next modal window of type T once it is up (the
    // opening call may wait in a loop of its own first).
    template<typename T>
    static bool whenShown(const std::function<void(T &)> &inspect, const std::function<void()> &open);

    // Holds the SQLite files and the VELM.INI that each LogWindow here is given.
    QTemporaryDir m_dir;
    PgServer m_server;
    // Numbers the SQLite files so each test opens an empty log of its own.
    int m_files = 0;
};

template<typename T>
bool TestLogWindow::whenShown(const std::function<void(T &)> &inspect, const std::function<void()> &open)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    // The timeout runs inside the modal window's own event loop while open() is still blocked in
    // it. seen keeps a second timeout from inspecting twice. A window that inspect leaves visible
    // is rejected, which ends the modal loop so open() can return. If no window of type T ever
    // becomes the active modal widget, open() returns with seen still false.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!window || seen)
            return;
        seen = true;
        poll.stop();
        inspect(*window);
        if (window->isVisible())
            window->reject();
    });
    poll.start();
    open();
    return seen;
}

void TestLogWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_server.start(), qPrintable(m_server.error()));
}

void TestLogWindow::cleanupTestCase()
{
    QVERIFY2(m_server.stop(), qPrintable(m_server.error()));
}

void TestLogWindow::pagesFiltersCounts_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void TestLogWindow::pagesFiltersCounts()
{
    QFETCH(bool, server);
    StationStore store;
    QVERIFY(store.open(server ? m_server.uri(m_server.createDatabase())
                              : m_dir.filePath(QStringLiteral("log%1.mdb").arg(++m_files))));
    LogStore log(store);
    QList<LogEntry> entries;
    // Worked: 300 entries one hour apart from 2026-01-01 00:00 at 6000+i kHz, station i%7 and
    // country i%3. The newest (i=299) is "Station 5" at 6299 kHz, the set has 7 stations and 3
    // countries, and only i=5 carries the accented remark.
    for (int i = 0; i < 300; ++i) {
        LogEntry e = logcases::entry(utc(2026, 1, 1, 0, 0).addSecs(i * 3600), 6000 + i, QStringLiteral("Station %1").arg(i % 7));
        e.country = QStringLiteral("Land %1").arg(i % 3);
        if (i == 5)
            e.remarks = QStringLiteral("Überreichweite");
        entries << e;
    }
    qsizetype failed = -1;
    QSqlError error;
    QVERIFY(log.addAll(entries, true, &failed, &error));

    ScriptedDialogs dialogs;
    LogWindow window(store, dialogs, m_dir.filePath(QStringLiteral("VELM.INI")), {});
    window.show();
    LogTableModel *model = window.model();
    // Only the first page is read when the window opens.
    QCOMPARE(model->rowCount(), LogTableModel::PageRows);
    QCOMPARE(model->entryAt(0)->station, QStringLiteral("Station %1").arg(299 % 7));
    // The counts label fills in later than the grid, hence the wait of up to 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QLabel *>(QStringLiteral("LOG_COUNTS"))->text(), QStringLiteral("300 entries, 7 stations, 3 countries"), 30000);
    // Scrolling to the end reads the following pages, in order, nothing twice.
    for (int guard = 0; guard < 10 && model->canFetchMore({}); ++guard) {
        window.grid()->scrollToBottom();
        // Each pass waits until one more page has arrived or nothing is left; guard caps the loop
        // at 10 pages.
        QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() > LogTableModel::PageRows * (guard + 1) || !model->canFetchMore({}), 20000);
    }
    QCOMPARE(model->rowCount(), 300);
    // Strictly falling start times prove newest-first order with no row repeated.
    for (int row = 1; row < 300; ++row)
        QVERIFY(model->entryAt(row - 1)->start > model->entryAt(row)->start);

    // Text without accents and case, then a frequency range.
    window.findChild<QLineEdit *>(QStringLiteral("LOG_TEXT"))->setText(QStringLiteral("uberREICH"));
    window.findChild<QPushButton *>(QStringLiteral("LOG_FILTER"))->click();
    // "uberREICH" matches "Überreichweite" only when accents and case are ignored, so entry 5, at
    // 6005 kHz, is the one row left.
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->entryAt(0)->frequencyKhz, 6005.0);
    // The text is cleared so the next filter narrows by frequency and date alone.
    window.findChild<QLineEdit *>(QStringLiteral("LOG_TEXT"))->clear();
    window.findChild<QLineEdit *>(QStringLiteral("LOG_FRQ1"))->setText(QStringLiteral("6010"));
    window.findChild<QLineEdit *>(QStringLiteral("LOG_FRQ2"))->setText(QStringLiteral("6019"));
    window.findChild<QLineEdit *>(QStringLiteral("LOG_FROM"))->setText(QStringLiteral("2026-01-01"));
    window.findChild<QLineEdit *>(QStringLiteral("LOG_TO"))->setText(QStringLiteral("2026-01-01"));
    window.findChild<QPushButton *>(QStringLiteral("LOG_FILTER"))->click();
    // Worked: 6010 to 6019 kHz are entries 10 to 19, all on 2026-01-01 (hours 10 to 19), so 10
    // rows. Their stations i%7 run 3,4,5,6,0,1,2,3,4,5, covering all 7, and i%3 covers all 3
    // countries.
    QCOMPARE(model->rowCount(), 10);
    QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QLabel *>(QStringLiteral("LOG_COUNTS"))->text(), QStringLiteral("10 entries, 7 stations, 3 countries"), 30000);
}

void TestLogWindow::editAndDeleteAsked()
{
    StationStore store;
    QVERIFY(store.open(m_dir.filePath(QStringLiteral("log%1.mdb").arg(++m_files))));
    LogStore log(store);
    QSqlError error;
    // Two entries a day apart; the newer one is row 0 and the window's current entry.
    QVERIFY(log.add(logcases::entry(utc(2026, 1, 1, 10, 0), 6000, QStringLiteral("Older")), &error));
    // Its station came from a schedule line: an edit that leaves the
    // station as it was keeps where it came from.
    LogEntry fromLine = logcases::entry(utc(2026, 1, 2, 10, 0), 7000, QStringLiteral("Newest"));
    fromLine.source = logbook::sourceSchedule();
    const std::optional<qint64> newest = log.add(fromLine, &error);
    ScriptedDialogs dialogs;
    LogWindow window(store, dialogs, m_dir.filePath(QStringLiteral("VELM.INI")), {});
    window.show();

    // Edit the current (newest) entry: SINPO and remarks, Enter saves.
    QVERIFY(whenShown<LogEntryDialog>([](LogEntryDialog &dialog) {
        // Typing in SINPO and pressing Return saves and closes the dialog, so whenShown finds it
        // hidden and does not reject it.
        QTest::keyClicks(dialog.findChild<QLineEdit *>(QStringLiteral("LOG_SINPO")), QStringLiteral("55555"));
        QTest::keyClick(dialog.findChild<QLineEdit *>(QStringLiteral("LOG_SINPO")), Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
    }, [&] { window.findChild<QPushButton *>(QStringLiteral("LOG_EDIT"))->click(); }));
    // The stored entry has the new SINPO and keeps the schedule source.
    QCOMPARE(log.find(*newest, &error)->sinpo, QStringLiteral("55555"));
    QCOMPARE(log.find(*newest, &error)->source, logbook::sourceSchedule());
    // Still two entries: the edit changed one and added none.
    QCOMPARE(log.counts({}, &error).entries, 2);

    // Delete asks; No keeps it, Yes removes it.
    dialogs.answers.enqueue(Dialogs::No);
    // ScriptedDialogs answers from its queue and records the text and buttons of each question it
    // was shown.
    window.findChild<QPushButton *>(QStringLiteral("LOG_DELETE"))->click();
    QCOMPARE(dialogs.shown.last(), QStringLiteral("Delete this entry: 2026-01-02 10:00:00 7000.00 kHz Newest?"));
    QCOMPARE(dialogs.shownButtons.last(), Dialogs::YesNo);
    // After No both rows remain.
    QCOMPARE(window.model()->rowCount(), 2);
    dialogs.answers.enqueue(Dialogs::Yes);
    window.findChild<QPushButton *>(QStringLiteral("LOG_DELETE"))->click();
    QCOMPARE(window.model()->rowCount(), 1);
    QCOMPARE(window.model()->entryAt(0)->station, QStringLiteral("Older"));
    // After Yes the row and the stored entry are both gone.
    QVERIFY(!log.find(*newest, &error));
}

void TestLogWindow::tuneFromMainWindowAndWidthsKept()
{
    // The fixture loads the main window with its receiver simulator and INI file; the LogStore
    // here uses the form's Data1() store, so the window opened from the main window sees this
    // entry.
    MainWindowFixture fx;
    QString error;
    QVERIFY2(fx.setUp(&error), qPrintable(error));
    MAREND_FRM *form = fx.load();
    LogStore log(form->Data1());
    QSqlError sqlError;
    LogEntry e = logcases::entry(utc(2026, 1, 1, 10, 0), 9420.5, QStringLiteral("ERT"));
    QVERIFY(log.add(e, &sqlError));
    // The action found under LOG_BUTTON opens the log window modally, which whenShown needs.
    QAction *open = fx.control<QPushButton>(QStringLiteral("LOG_BUTTON"))->findChild<QAction *>(QStringLiteral("LOG_WINDOW_ACTION"));
    QVERIFY(open);
    QVERIFY(whenShown<LogWindow>([](LogWindow &window) {
        // Inside the modal window: widen the Station column, tune to the current entry, then close
        // with LOG_CLOSE so whenShown has nothing to reject.
        window.grid()->setColumnWidth(LogTableModel::Station, 217);
        window.findChild<QPushButton *>(QStringLiteral("LOG_TUNE"))->click();
        window.findChild<QPushButton *>(QStringLiteral("LOG_CLOSE"))->click();
    }, [&] { open->trigger(); }));
    // The tune reaches the main window's frequency display at once and the simulator later, hence
    // the wait of up to 20 s.
    QCOMPARE(fx.field(QStringLiteral("FRQDISP"))->text(), QStringLiteral("9420.50"));
    QTRY_VERIFY_WITH_TIMEOUT(fx.sim().commands().join(u'\n').contains(QStringLiteral("9420.50 kHz")), 20000);
    // Worked: the width 217 is expected in COLWIDTHS of the LOG section as "STATION 3255", that is
    // 217 times 15.
    QVERIFY(INI_READ(QStringLiteral("LOG"), QStringLiteral("COLWIDTHS"), QString(), fx.iniPath())
                .contains(QStringLiteral("STATION %1").arg(217 * 15)));
    // A second opening reads the width back as 217.
    QVERIFY(whenShown<LogWindow>([](LogWindow &window) {
        QCOMPARE(window.grid()->columnWidth(LogTableModel::Station), 217);
    }, [&] { open->trigger(); }));
}

QTEST_MAIN(TestLogWindow)
#include "tst_logwindow.moc"
