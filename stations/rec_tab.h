#pragma once

#include "stations/searchstatement.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class Dialogs;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QSqlError;
class QTableView;
class ScheduleView;
class StationResultModel;
class StationStore;
class UpDown;
struct VelmCode;

// The station search window ("Database"): criteria on the right, the
// result in a read-only grid on the left; from there the operator tunes to
// a station, deletes it or puts it on a quick key.
//
// Contract with its caller (the main window's "&Database" button):
//  - set VelmCode::CALLING_FORM to the window that must tune; every tuning
//    from here is a call of that object's invokable set_station(QString)
//    with the record number as decimal text, made by name;
//  - hand in the program's one StationStore (the grid reads its result in
//    pages and keeps no read open between them, see StationResultModel);
//  - run the window with showModal(), or construct it and exec() it.
//
// Lifecycle: every showing loads the window anew (Form_Load: pick lists,
// criteria and position from the "SEARCH DB" section of VELM.INI, first
// search), then Form_Activate puts the cursor on the station stored as
// ACTREC. Every way of closing (its buttons, Enter on the default button,
// Esc, the close box, done()/accept()/reject(), destroying a loaded
// window) runs Form_Unload exactly once, which stores criteria, position
// and current station.
//
// "Liste &scannen" hands the search to the caller for a station scan: it
// calls CALLING_FORM's invokable scan_station_list(StationScanList, bool
// onAirOnly) by name with a list that reads the search's result from the
// engine in the grid's order, from the current row on (searchScanList), and
// whether the search asked for stations on the air now, queued, so that the
// scan starts once this window has closed (which it does at once).
//
// "Jetzt auf Sendung" (kept as ONAIR) limits the search to stations with a
// schedule line on the air; below the grid the window shows the schedule
// lines of the row under the cursor.
//
// Form_Activate runs on the window's first showing and again when the
// modal quick key panel it opened has closed. Those are the only times
// another window of this program can have been active in between; a
// message box closing or a switch to another program and back is no
// activation and leaves the cursor where the operator put it.
//
// Engine errors (missing rights, a locked or damaged file) are shown in a
// message box; the grid is then empty and the window keeps working.
class REC_TAB : public QDialog
{
    Q_OBJECT
public:
    REC_TAB(VelmCode &values, Dialogs &dialogs, StationStore &store, QWidget *parent = nullptr);
    ~REC_TAB() override;

    // Constructs the window over parent, loads it and runs it modally until
    // it closes.
    static void showModal(VelmCode &values, Dialogs &dialogs, StationStore &store,
                          QWidget *parent);

    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void Command1_Click();
    void Command_setthisstation_Click();
    void Command6_Click();
    void Command_DELETE_Click();
    void Command_cancel_Click();
    void Command_scanlist_Click();
    // The grid's current cell has moved away from (lastRow, lastCol).
    void DBGrid1_RowColChange(int lastRow, int lastCol);

    bool isLoaded() const { return m_loaded; }

    // Stores the station the window opens on next time (ACTREC).
    static void storeCurrentStation(const QString &iniFile, qint64 number);

    // What the action buttons look at: the text of the grid's current cell
    // (empty when there is none), and the Number and NAME of its row.
    QString currentCellText() const;
    std::optional<qint64> currentNumber() const;
    QString currentName() const;

    // The statement behind the grid: the last search that was run.
    SearchCriteria lastSearch() const { return m_lastSearch; }

    // The grid's columns, in the order shown; each is headed by its name.
    static QStringList gridColumns();

    QTableView *DBGrid1() const { return m_DBGrid1; }
    StationResultModel *result() const { return m_model; }
    QPushButton *Command_setthisstation() const { return m_Command_setthisstation; }
    QPushButton *Command6() const { return m_Command6; }
    QPushButton *Command_cancel() const { return m_Command_cancel; }
    QPushButton *Command_DELETE() const { return m_Command_DELETE; }
    QCheckBox *SCAN_LOOK() const { return m_SCAN_LOOK; }
    QPushButton *Command_scanlist() const { return m_Command_scanlist; }
    QWidget *Picture1() const { return m_Picture1; }
    QPushButton *Command1() const { return m_Command1; }
    QLineEdit *FRQ1() const { return m_FRQ1; }
    QLineEdit *FRQ2() const { return m_FRQ2; }
    UpDown *UpDown1() const { return m_UpDown1; }
    UpDown *UpDown2() const { return m_UpDown2; }
    QComboBox *COUNTRY() const { return m_COUNTRY; }
    QComboBox *MODE() const { return m_MODE; }
    QCheckBox *PRZED() const { return m_PRZED; }
    QLineEdit *SE_NAME() const { return m_SE_NAME; }
    QCheckBox *PO() const { return m_PO; }
    QCheckBox *CHK_ONAIR() const { return m_CHK_ONAIR; }
    ScheduleView *SCHEDULE() const { return m_SCHEDULE; }

    // The clock of "Jetzt auf Sendung" (UTC); the system's unless a test
    // hands it another.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createControls();
    SearchCriteria criteriaFromControls() const;
    void openDataSources(QSqlError *error);
    bool runLastSearch(std::optional<qint64> locate);
    std::optional<qint64> storedStation() const;
    void layoutColumns(const QList<int> &keptWidths);
    QString columnWidthsText() const;
    void makeCurrent(int row);
    int findRow(qint64 number);
    int currentColumn() const;
    void callSetStation(qint64 number);
    void showEngineError(const QString &what, const QSqlError &error);
    void showSchedule();

    VelmCode &m_values;
    Dialogs &m_dialogs;
    StationStore &m_store;

    bool m_loaded = false;
    bool m_activationPending = false;
    // Set while the window itself moves the cursor (search, activation,
    // refresh after a delete): those moves never tune.
    bool m_positioning = false;
    SearchCriteria m_lastSearch;
    int m_numberColumn = -1;
    int m_nameColumn = -1;
    int m_lastColumn = -1;
    // Where Form_Load put the window, in pixels and as the twips it read,
    // so an unmoved window writes back exactly what was stored.
    QPoint m_placedAt;
    qint64 m_placedLeftTwips = 0;
    QHash<QString, int> m_storedWidths;   // pixels by column name, as the last opening left them
    qint64 m_placedTopTwips = 0;

    QTableView *m_DBGrid1 = nullptr;
    StationResultModel *m_model = nullptr;
    QPushButton *m_Command_setthisstation = nullptr;
    QPushButton *m_Command6 = nullptr;
    QPushButton *m_Command_cancel = nullptr;
    QPushButton *m_Command_DELETE = nullptr;
    QCheckBox *m_SCAN_LOOK = nullptr;
    QPushButton *m_Command_scanlist = nullptr;
    QWidget *m_Picture1 = nullptr;
    QLabel *m_Label5 = nullptr;
    QPushButton *m_Command1 = nullptr;
    QLabel *m_Label1 = nullptr;
    QLineEdit *m_FRQ1 = nullptr;
    UpDown *m_UpDown1 = nullptr;
    QLabel *m_Label2 = nullptr;
    QLineEdit *m_FRQ2 = nullptr;
    UpDown *m_UpDown2 = nullptr;
    QLabel *m_Label3 = nullptr;
    QComboBox *m_COUNTRY = nullptr;
    QLabel *m_Label4 = nullptr;
    QComboBox *m_MODE = nullptr;
    QCheckBox *m_PRZED = nullptr;
    QLineEdit *m_SE_NAME = nullptr;
    QCheckBox *m_PO = nullptr;
    QCheckBox *m_CHK_ONAIR = nullptr;
    ScheduleView *m_SCHEDULE = nullptr;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTimeUtc(); };
};
