// A station scan on the main window against the receiver simulator, started
// from the search window's "Liste &scannen": what it sends and in which
// order, the controls it locks, the station it leaves current, and the
// search window's cursor afterwards.

#include "tests/support/mainwindowfixture.h"

#include "stations/onairline.h"
#include "stations/rec_tab.h"
#include "stations/stationresultmodel.h"
#include "stations/stationimport.h"
#include "stations/stationstore.h"
#include "ui/twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

class StationScanTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttonFollowsTheResult();
    void searchResultScannedFromTheCurrentRow();
    void runsLikeTheRangeScan();
    void closingTheWindowEndsTheStationScan();
    void onAirResultPassesOverStationsGoneOffTheAir();

private:
    // Stores the stations (name, kHz) in this order; their record numbers
    // are 1, 2, ...
    void addStations(const QList<std::pair<QString, double>> &stations);
    void load(const QString &dwell);
    // Opens the search window from the main window's button and runs fn on
    // it once it is shown; returns when it has closed.
    void withSearchWindow(const std::function<void(REC_TAB &)> &fn);
    // Makes row the search window's current row and clicks "Liste &scannen".
    static void scanFrom(REC_TAB &w, int row);
    QStringList sentFrequencies();
    QPushButton *button(const char *name) { return m_fx->control<QPushButton>(name); }
    // Runs fn once, as soon as (checked every 10 ms) the simulator has
    // received count commands since the window loaded.
    void afterCommands(int count, std::function<void()> fn);

    MainWindowFixture *m_fx = nullptr;
    int m_sentAtLoad = 0;
    QTimer m_watch;
};

void StationScanTest::init()
{
    m_fx = new MainWindowFixture;
    QString error;
    QVERIFY2(m_fx->setUp(&error), qPrintable(error));
}

void StationScanTest::cleanup()
{
    delete m_fx;
    m_fx = nullptr;
}

void StationScanTest::addStations(const QList<std::pair<QString, double>> &stations)
{
    StationStore store;
    QVERIFY(store.open(m_fx->path(QStringLiteral("VELM.MDB"))));
    for (const auto &[name, frequency] : stations) {
        QSqlError error;
        QVERIFY(store.addStation(name, frequency, QStringLiteral("01.02.2003"), &error));
    }
}

void StationScanTest::load(const QString &dwell)
{
    m_fx->writeIni("FRQ_FROM", "12000");
    m_fx->writeIni("FRQ_TO", "12100");
    m_fx->writeIni("SCAN_STEP", "1000");
    m_fx->writeIni("SCAN_DWELL", dwell);
    m_fx->writeIni("FRQ", "15000");
    m_fx->load();
    QTRY_COMPARE(m_fx->sim().commands().size(), 1);
    m_sentAtLoad = 1;
}

void StationScanTest::withSearchWindow(const std::function<void(REC_TAB &)> &fn)
{
    bool ran = false;
    QTimer::singleShot(0, m_fx->form(), [&] {
        auto *w = qobject_cast<REC_TAB *>(QApplication::activeModalWidget());
        QVERIFY(w);
        ran = true;
        fn(*w);
        if (w->isVisible())
            w->close();
    });
    QTest::mouseClick(button("Database"), Qt::LeftButton);   // returns when it has closed
    QVERIFY(ran);
}

void StationScanTest::scanFrom(REC_TAB &w, int row)
{
    QTableView *grid = w.DBGrid1();
    grid->setCurrentIndex(w.result()->index(row, w.result()->record().indexOf("NAME")));
    QVERIFY(w.Command_scanlist()->isEnabled());
    QTest::mouseClick(w.Command_scanlist(), Qt::LeftButton);
    QVERIFY(!w.isVisible());
}

// The kHz text of every frequency command since the window loaded.
QStringList StationScanTest::sentFrequencies()
{
    QStringList result;
    for (const QString &line : m_fx->sim().commands().mid(m_sentAtLoad))
        result << line.section(' ', 7, 7);
    return result;
}

void StationScanTest::buttonFollowsTheResult()
{
    addStations({{"Alpha", 5955}, {"Beta", 6075}});
    load("0");
    withSearchWindow([this](REC_TAB &w) {
        QPushButton *scan = w.Command_scanlist();
        QCOMPARE(scan->text(), QStringLiteral("Liste &scannen"));
        QVERIFY(scan->isEnabled());
        // Below "&Löschen", clear of "Click && &Tune" and the criteria.
        QCOMPARE(scan->geometry(), twipsRect(6600, 1200, 1365, 525));
        QVERIFY(!scan->geometry().intersects(w.SCAN_LOOK()->geometry()));
        QVERIFY(!scan->geometry().intersects(w.Command_DELETE()->geometry()));
        QVERIFY(!scan->geometry().intersects(w.Picture1()->geometry()));

        // Its access key is the window's only "s".
        QStringList keys;
        for (QAbstractButton *other : w.findChildren<QAbstractButton *>()) {
            const QString text = QString(other->text()).replace("&&", "");
            const int amp = text.indexOf('&');
            if (amp >= 0 && amp + 1 < text.size())
                keys << text.at(amp + 1).toLower();
        }
        QCOMPARE(keys.count("s"), 1);
        QCOMPARE(keys.removeDuplicates(), 0);

        w.SE_NAME()->setText("Nobody");
        QTest::mouseClick(w.Command1(), Qt::LeftButton);
        QCOMPARE(w.result()->rowCount(), 0);
        QVERIFY(!scan->isEnabled());

        w.SE_NAME()->setText("Beta");
        QTest::mouseClick(w.Command1(), Qt::LeftButton);
        QVERIFY(scan->isEnabled());

        // Deleting the only row leaves nothing to scan.
        m_fx->dialogs().answers.enqueue(Dialogs::Yes);
        QTest::mouseClick(w.Command_DELETE(), Qt::LeftButton);
        QCOMPARE(w.result()->rowCount(), 0);
        QVERIFY(!scan->isEnabled());
    });
    QCOMPARE(m_fx->sim().commands().size(), m_sentAtLoad);
}

void StationScanTest::afterCommands(int count, std::function<void()> fn)
{
    m_watch.setInterval(10);
    m_watch.disconnect();
    connect(&m_watch, &QTimer::timeout, m_fx->form(), [this, count, fn] {
        if (m_fx->sim().commands().size() < m_sentAtLoad + count)
            return;
        m_watch.stop();
        fn();
    });
    m_watch.start();
}

void StationScanTest::searchResultScannedFromTheCurrentRow()
{
    addStations({{"Alpha", 5955}, {"Beta", 6075}, {"Gamma", 35000}, {"Delta", 9410},
                 {"Epsilon", 7100}});
    load("0");
    withSearchWindow([](REC_TAB &w) { scanFrom(w, 1); });
    // The scan starts once the search window has gone; without Loop it ends
    // at the end of the list.
    QTRY_COMPARE(sentFrequencies(), QStringList({"6075.00", "9410.00", "7100.00"}));
    QTRY_VERIFY(!m_fx->form()->isScanning());
    QVERIFY(button("SCAN_START")->isVisible());

    auto *station = m_fx->control<QLabel>("STATION");
    QCOMPARE(station->text(), QStringLiteral("Epsilon"));
    QCOMPARE(station->property("tag").toString(), QStringLiteral("5"));
    QCOMPARE(m_fx->field("FRQDISP")->text(), QStringLiteral("7100.00"));
    QCOMPARE(m_fx->ini("ACTREC", "SEARCH DB"), QStringLiteral("5"));
    // The range fields play no part.
    QCOMPARE(m_fx->field("FRQ_FROM")->text(), QStringLiteral("12000"));
    QCOMPARE(m_fx->field("FRQ_TO")->text(), QStringLiteral("12100"));

    // The search window opens where the scan stopped.
    std::optional<qint64> cursor;
    withSearchWindow([&](REC_TAB &w) { cursor = w.currentNumber(); });
    QCOMPARE(cursor, std::optional<qint64>(5));
    QCOMPARE(sentFrequencies().size(), 3);
}

void StationScanTest::runsLikeTheRangeScan()
{
    addStations({{"Alpha", 5955}, {"Beta", 6075}, {"Gamma", 7100}});
    load("300");
    m_fx->control<QCheckBox>("CHK_LOOP")->setChecked(true);

    const char *locked[] = {"Picture1", "FRQDISP", "FRQSTEPDEFAULT_0", "UpDown1", "UpDown3",
                            "FRQ_STEP", "MANUAL_BUTTON", "EXIT_BUTTON", "Database",
                            "QUICK_BUTTON", "Command_save_P", "Command_saveas_P"};
    QStringList wrong;
    QString stationWhileScanning;
    // Gamma, then Alpha, Beta, Gamma again: Loop starts over at the first row.
    afterCommands(4, [&] {
        if (!m_fx->form()->isScanning())
            wrong << "not scanning";
        for (const char *name : locked)
            if (m_fx->control<QWidget>(name)->isEnabled())
                wrong << QString("%1 enabled").arg(name);
        if (button("SCAN_START")->isVisible() || !button("SCAN_STOP")->isVisible()
            || !button("SCAN_SUSPEND")->isVisible())
            wrong << "scan buttons";
        stationWhileScanning = m_fx->control<QLabel>("STATION")->text();
        QTest::mouseClick(button("SCAN_STOP"), Qt::LeftButton);
    });
    withSearchWindow([](REC_TAB &w) { scanFrom(w, 2); });
    QTRY_VERIFY(!m_watch.isActive() && !m_fx->form()->isScanning());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    QCOMPARE(stationWhileScanning, QStringLiteral("Gamma"));
    QCOMPARE(sentFrequencies(), QStringList({"7100.00", "5955.00", "6075.00", "7100.00"}));

    // Stopped: the station in hand is the current one and everything is
    // usable again; "&Update station" asks about it.
    for (const char *name : locked)
        QVERIFY2(m_fx->control<QWidget>(name)->isEnabled(), name);
    QVERIFY(button("SCAN_START")->isVisible());
    QCOMPARE(m_fx->control<QLabel>("STATION")->property("tag").toString(), QStringLiteral("3"));
    QCOMPARE(m_fx->ini("ACTREC", "SEARCH DB"), QStringLiteral("3"));
    m_fx->dialogs().answers.enqueue(Dialogs::No);
    QTest::mouseClick(button("Command_save_P"), Qt::LeftButton);
    QCOMPARE(m_fx->dialogs().shown.last(), QStringLiteral("Update this station: Gamma ?"));
}

void StationScanTest::closingTheWindowEndsTheStationScan()
{
    addStations({{"Alpha", 5955}, {"Beta", 6075}});
    load("100");
    m_fx->control<QCheckBox>("CHK_LOOP")->setChecked(true);
    int sentAtClose = -1;
    afterCommands(1, [&] {
        sentAtClose = m_fx->sim().commands().size();
        m_fx->form()->close();   // the close box
    });
    withSearchWindow([](REC_TAB &w) { scanFrom(w, 0); });
    QTRY_VERIFY(!m_fx->form()->isVisible());
    QVERIFY(!m_fx->form()->isScanning());
    QCOMPARE(m_fx->ini("ACTREC", "SEARCH DB"), QStringLiteral("1"));
    QTest::qWait(300);
    QCOMPARE(m_fx->sim().commands().size(), sentAtClose);
}

// A result of "Jetzt auf Sendung" scans the stations that were on the air
// at the search and passes over those gone off the air when their turn
// comes (here three whose lines end at 02:00).
void StationScanTest::onAirResultPassesOverStationsGoneOffTheAir()
{
    {
        StationStore store;
        QVERIFY(store.open(m_fx->path(QStringLiteral("VELM.MDB"))));
        QVERIFY(StationImporter(store)
                    .importFile(QStringLiteral(MAREND_TEST_FIXTURES "/stations/eibi-season-b.csv"), {})
                    .ok);
    }
    load("0");
    const QDateTime search(QDate(2025, 1, 15), QTime(1, 59), Qt::UTC);
    m_fx->form()->findChild<OnAirLine *>()->setClock([search] { return search.addSecs(60); });
    withSearchWindow([search](REC_TAB &w) {
        w.setClock([search] { return search; });
        w.CHK_ONAIR()->setChecked(true);
        w.FRQ1()->setText(QStringLiteral("0"));
        w.FRQ2()->setText(QStringLiteral("0"));
        QTest::mouseClick(w.Command1(), Qt::LeftButton);
        QStringList names;
        for (int row = 0; row < w.result()->rowCount(); ++row)
            names << w.result()->index(row, w.result()->record().indexOf("NAME")).data().toString();
        QCOMPARE(names, (QStringList{"R Romania Antena Satelor", "R Rebelde", "R Habana Cuba", "Weather Beacon",
                                     "R Exterior de España", "Rádio Nacional da Amazônia", "DDK9 Hamburg Meteo"}));
        scanFrom(w, 0);
    });
    QTRY_COMPARE(sentFrequencies(), QStringList({"153.00", "7700.00", "11780.00", "12577.00"}));
    QTRY_VERIFY(!m_fx->form()->isScanning());
}

QTEST_MAIN(StationScanTest)
#include "tst_stationscan.moc"
