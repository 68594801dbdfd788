/*
 * Drives the station search window REC_TAB against a temporary station store filled from an EiBi
 * season fixture and a temporary INI file, with the window's clock fixed by each test. Each test
 * builds the window through open(), which sets the clock before Form_Load, then fills the search
 * fields, clicks Command1 and reads back the NAME column of the result model and the rows of the
 * ScheduleView. ScanningForm is installed as CALLING_FORM so that the station numbers and the
 * on-air flag of a list scan can be checked. init imports the fixture before every test, and
 * cleanup closes the store before the directory is deleted, so each test starts from the same
 * imported stations.
 */
#include "stations/rec_tab.h"

#include "app/inifile.h"
#include "app/velmcode.h"
#include "stations/scheduleview.h"
#include "stations/stationresultmodel.h"
#include "stations/stationimport.h"
#include "stations/stationstore.h"
#include "tuning/stationscanlist.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

// Stands in for the main window: records the station scans it is asked for.
class ScanningForm : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void set_station(const QString &) {}
    // Works on a copy because next() advances the list it is called on, and drains it with a
    // callback that answers every number with the same fixed text, so only the order and count of
    // station numbers are recorded; clearing first means scanned holds only the last scan.
    Q_INVOKABLE void scan_station_list(const StationScanList &list, bool onAirOnly)
    {
        StationScanList stations = list;
        scanned.clear();
        while (const std::optional<qint64> number =
                   stations.next([](qint64) { return std::optional<QString>(QStringLiteral("6000.00")); }))
            scanned << *number;
        onAirScan = onAirOnly;
    }
    // Station numbers in the order the last scan yielded them.
    QList<qint64> scanned;
    // The onAirOnly flag of the last scan, checked by listScanOfStationsOnTheAir.
    bool onAirScan = false;
};

namespace {

// INI section under which the window keeps the state of the on-air box, read back with INI_READ.
const QString Section = QStringLiteral("SEARCH DB");

// Builds a UTC moment so that the tests' clocks do not depend on the machine's time zone;
// utc(2025, 3, 1, 11, 15) is 11:15 UTC on 1 March 2025.
QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

} // namespace

// The search window's "Jetzt auf Sendung" and the schedule of the row under
// the cursor, on a real station file holding an EiBi season and a real
// settings file, under a clock of the test's.
class TestSearchOnAir : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void boxLimitsTheSearch_data();
    void boxLimitsTheSearch();
    void boxIsKeptInTheSettings();
    void scheduleOfTheCurrentRow();
    void listScanOfStationsOnTheAir();
    void newControlsBelowTheOldWindow();
    void outOfSeasonSaysSo();

private:
    std::unique_ptr<REC_TAB> open(const QDateTime &now);
    QStringList names(REC_TAB &w) const;

    // Recreated in init, so every test gets fresh VELM.INI and VELM.MDB files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Settings handed to each window; init points INI_FILE and MDB_FILE into m_dir and
    // CALLING_FORM at m_form.
    VelmCode m_values;
    ScriptedDialogs m_dialogs;
    // Opened once per test in init and shared by every window that test opens.
    StationStore m_store;
    ScanningForm m_form;
};

void TestSearchOnAir::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_values.INI_FILE = m_dir->filePath(QStringLiteral("VELM.INI"));
    m_values.MDB_FILE = m_dir->filePath(QStringLiteral("VELM.MDB"));
    // The window hands list scans to CALLING_FORM, so pointing it at m_form lets
    // listScanOfStationsOnTheAir see them.
    m_values.CALLING_FORM = &m_form;
    QVERIFY(m_store.open(m_values.MDB_FILE));
    // Imports the season fixture with default options; a failed import stops the test and prints
    // the importer's error text.
    const StationImportReport report = StationImporter(m_store).importFile(
        QStringLiteral(MAREND_TEST_FIXTURES "/stations/eibi-season-b.csv"), {});
    QVERIFY2(report.ok, qPrintable(report.error));
}

void TestSearchOnAir::cleanup()
{
    // The store is closed before the directory is removed, so its file is no longer open when it
    // is deleted.
    m_store.close();
    m_dir.reset();
}

std::unique_ptr<REC_TAB> TestSearchOnAir::open(const QDateTime &now)
{
    // The clock must be set before Form_Load, because when the stored box is ticked the search run
    // during loading already filters by time, as boxIsKeptInTheSettings shows by finding 6 rows
    // without a click.
    auto w = std::make_unique<REC_TAB>(m_values, m_dialogs, m_store);
    w->setClock([now] { return now; });
    w->Form_Load();
    w->show();
    return w;
}

QStringList TestSearchOnAir::names(REC_TAB &w) const
{
    QStringList result;
    // Finds the NAME column by field name, so the helper does not depend on column order; it
    // returns one entry per result row in model order, so comparisons also check the order.
    const int column = w.result()->record().indexOf(QStringLiteral("NAME"));
    for (int row = 0; row < w.result()->rowCount(); ++row)
        result << w.result()->index(row, column).data().toString();
    return result;
}

void TestSearchOnAir::boxLimitsTheSearch_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("frq1");
    QTest::addColumn<QString>("frq2");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    // The first Saturday of March, late morning. A lower bound alone lists
    // in the table's order, a range by frequency.
    QTest::newRow("all_on_air") << utc(2025, 3, 1, 11, 15) << "0" << "0" << ""
                                << QStringList{"R Romania Antena Satelor", "CFRX Toronto", "Weather Beacon",
                                               "Voice of Greece", "Rádio Nacional da Amazônia", "DDK9 Hamburg Meteo"};
    // Same moment as all_on_air; only the stations between 6000 and 10000 remain.
    QTest::newRow("with_range") << utc(2025, 3, 1, 11, 15) << "6000" << "10000" << ""
                                << QStringList{"CFRX Toronto", "Weather Beacon", "Voice of Greece"};
    // A name alone, with both bounds at zero, narrows the on-air list to that one station.
    QTest::newRow("with_name") << utc(2025, 3, 1, 11, 15) << "0" << "0" << "Voice of Greece"
                               << QStringList{"Voice of Greece"};
    // Saturday's line across midnight counts on Sunday morning.
    QTest::newRow("sunday_after_midnight") << utc(2024, 12, 29, 0, 30) << "4000" << "7000" << ""
                                           << QStringList{"Kyrgyz R", "R Rebelde", "R Habana Cuba"};
}

void TestSearchOnAir::boxLimitsTheSearch()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, frq1);
    QFETCH(QString, frq2);
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    std::unique_ptr<REC_TAB> w = open(now);
    // Before any click the box is off and Form_Load has listed all 15 imported stations, so any
    // later difference comes from the box and the fields.
    QCOMPARE(w->CHK_ONAIR()->text(), QStringLiteral("Jetzt auf Sendung"));
    QVERIFY(!w->CHK_ONAIR()->isChecked());
    QCOMPARE(names(*w).size(), 15);
    w->FRQ1()->setText(frq1);
    w->FRQ2()->setText(frq2);
    w->SE_NAME()->setText(name);
    w->CHK_ONAIR()->setChecked(true);
    QTest::mouseClick(w->Command1(), Qt::LeftButton);
    QCOMPARE(names(*w), expected);
}

void TestSearchOnAir::boxIsKeptInTheSettings()
{
    {
        // By the time this window is closed and destroyed at the end of the block, the box's state
        // must be in the INI file as ON.
        std::unique_ptr<REC_TAB> w = open(utc(2025, 3, 1, 11, 15));
        w->CHK_ONAIR()->setChecked(true);
        w->close();
    }
    QCOMPARE(INI_READ(Section, QStringLiteral("ONAIR"), QString(), m_values.INI_FILE), QStringLiteral("ON"));
    {
        // Opened with the box ticked, the first search asks for it.
        std::unique_ptr<REC_TAB> w = open(utc(2025, 3, 1, 11, 15));
        QVERIFY(w->CHK_ONAIR()->isChecked());
        // 6 is the size of all_on_air's list at the same moment, so the search run while loading
        // applied the box.
        QCOMPARE(names(*w).size(), 6);
        w->CHK_ONAIR()->setChecked(false);
        w->close();
    }
    // Unticking is kept as well, as OFF.
    QCOMPARE(INI_READ(Section, QStringLiteral("ONAIR"), QString(), m_values.INI_FILE), QStringLiteral("OFF"));
}

void TestSearchOnAir::scheduleOfTheCurrentRow()
{
    std::unique_ptr<REC_TAB> w = open(utc(2025, 3, 1, 11, 15));
    w->FRQ1()->setText(QStringLiteral("3900"));
    w->FRQ2()->setText(QStringLiteral("6100"));
    QTest::mouseClick(w->Command1(), Qt::LeftButton);
    const QStringList found = names(*w);
    // 3900 to 6100 without the box lists six stations; found fixes each name's row for moveTo.
    QCOMPARE(found, (QStringList{"Channel 292", "Kyrgyz R", "R Rebelde", "Christmas Greetings", "R Habana Cuba",
                                 "CFRX Toronto"}));
    const int nameColumn = w->result()->record().indexOf(QStringLiteral("NAME"));
    // Setting the grid's current index is enough to refresh SCHEDULE; no click is needed.
    auto moveTo = [&](const QString &name) {
        w->DBGrid1()->setCurrentIndex(w->result()->index(int(found.indexOf(name)), nameColumn));
    };
    moveTo(QStringLiteral("R Habana Cuba"));
    ScheduleView *schedule = w->SCHEDULE();
    // R Habana Cuba has three schedule lines; each row is six texts, with empty strings where the
    // line has no value.
    QCOMPARE(schedule->rowCount(), 3);
    QCOMPARE(schedule->rowTexts(0), (QStringList{"0000-0100", "", "S", "NAm", "", ""}));
    QCOMPARE(schedule->rowTexts(1), (QStringList{"0100-0200", "", "E", "NAm", "", ""}));
    QCOMPARE(schedule->rowTexts(2), (QStringList{"2300-2400", "", "S", "NAm", "", ""}));
    moveTo(QStringLiteral("Channel 292"));
    QCOMPARE(schedule->rowCount(), 1);
    QCOMPARE(schedule->rowTexts(0),
             (QStringList{"0700-0800", "irr ?", "E", "Eu", "2710[1024]-2903[0325]", "Rohrbach"}));
    moveTo(QStringLiteral("Kyrgyz R"));
    // This is the Saturday line that runs past midnight, which sunday_after_midnight relies on.
    QCOMPARE(schedule->rowTexts(0), (QStringList{"2300-0100", "Sa", "K", "CAs", "2710-2903", "Bishkek"}));

    // A search without rows leaves no schedule standing.
    w->SE_NAME()->setText(QStringLiteral("Nobody"));
    QTest::mouseClick(w->Command1(), Qt::LeftButton);
    QCOMPARE(schedule->rowCount(), 0);
}

void TestSearchOnAir::listScanOfStationsOnTheAir()
{
    std::unique_ptr<REC_TAB> w = open(utc(2025, 3, 1, 11, 15));
    w->CHK_ONAIR()->setChecked(true);
    QTest::mouseClick(w->Command1(), Qt::LeftButton);
    // Command_scanlist hands the on-air result to CALLING_FORM; QTRY_COMPARE keeps polling until
    // its timeout in case the call arrives through the event loop.
    QTest::mouseClick(w->Command_scanlist(), Qt::LeftButton);
    // Six, the same count as the on-air search at this moment.
    QTRY_COMPARE(m_form.scanned.size(), 6);
    QVERIFY(m_form.onAirScan);
}

void TestSearchOnAir::newControlsBelowTheOldWindow()
{
    std::unique_ptr<REC_TAB> w = open(utc(2025, 3, 1, 11, 15));
    // The old window ends at the lower of the grid's and the picture's bottom edges; both new
    // controls must start below it, lie inside the window and not overlap each other.
    const int oldBottom = qMax(w->DBGrid1()->geometry().bottom(), w->Picture1()->geometry().bottom());
    QVERIFY(w->CHK_ONAIR()->y() > oldBottom);
    QVERIFY(w->SCHEDULE()->y() > oldBottom);
    QVERIFY(w->rect().contains(w->CHK_ONAIR()->geometry()));
    QVERIFY(w->rect().contains(w->SCHEDULE()->geometry()));
    QVERIFY(!w->CHK_ONAIR()->geometry().intersects(w->SCHEDULE()->geometry()));
}

// An old season finds nothing on the air, and the window says why.
void TestSearchOnAir::outOfSeasonSaysSo()
{
    const StationImportReport report = StationImporter(m_store).importFile(
        QStringLiteral(MAREND_TEST_FIXTURES "/stations/sked-a22.csv"), {});
    QVERIFY2(report.ok, qPrintable(report.error));
    {
        // December 2026 lies after the A22 season; the reason appears as the single row of
        // SCHEDULE.
        std::unique_ptr<REC_TAB> w = open(utc(2026, 12, 13, 15, 10));
        w->CHK_ONAIR()->setChecked(true);
        QTest::mouseClick(w->Command1(), Qt::LeftButton);
        QCOMPARE(names(*w), QStringList());
        QCOMPARE(w->SCHEDULE()->rowCount(), 1);
        QCOMPARE(w->SCHEDULE()->rowTexts(0).first(), QStringLiteral("schedule A22 ended 2022-10-30"));
        // Without the box the stations are listed as ever.
        w->CHK_ONAIR()->setChecked(false);
        QTest::mouseClick(w->Command1(), Qt::LeftButton);
        // 16 rows, one more than the 15 listed before this import.
        QCOMPARE(names(*w).size(), 16);
        QVERIFY(w->SCHEDULE()->rowTexts(0).first() != QStringLiteral("schedule A22 ended 2022-10-30"));
    }
    // 1 June 2022 falls inside A22, so its station is on the air and its three schedule lines are
    // shown.
    std::unique_ptr<REC_TAB> w = open(utc(2022, 6, 1, 15, 10));
    w->CHK_ONAIR()->setChecked(true);
    QTest::mouseClick(w->Command1(), Qt::LeftButton);
    QCOMPARE(names(*w), QStringList{QStringLiteral("Trans World Radio")});
    QCOMPARE(w->SCHEDULE()->rowCount(), 3);
}

QTEST_MAIN(TestSearchOnAir)
#include "tst_searchonair.moc"
