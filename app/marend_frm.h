#pragma once

#include "link/receiverchoice.h"
#include "link/receiverlink.h"
#include "logbook/logcontrol.h"
#include "netcontrol/rigctlhost.h"
#include "stations/stationstore.h"
#include "tuning/signalstop.h"
#include "tuning/stationscanlist.h"
#include "ui/picture.h"
#include "ui/pictureclip.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class ModeList;
class OnAirLine;
class ReceiverFollower;
class RigctlServer;
class ScanLoop;
class SerialPort;
class StationActions;
class StatusBar;
class UpDown;
class Dialogs;
class AudioHooks;
struct VelmCode;

// The main window: the program's only permanent window and its hub. It holds
// the controls under their given names (objectName = control name) and the
// handlers with their given names; each handler reads its controls, calls
// the plain rules of its folder and writes its controls. The serial link
// itself lives in ReceiverLink; the window only supplies the status panel
// and the preselector hook; the scan loop lives in ScanLoop and the
// following of a reporting receiver in ReceiverFollower. It is also the
// program's control host (RigctlHost): the network control port
// (RIGCTL_PORT in VELM.INI) and the browser page tune, step, scan and
// recall through it the way the window's controls do (marend_control.cpp).
class MAREND_FRM : public QWidget, public RigctlHost, public LogControl
{
    Q_OBJECT
public:
    MAREND_FRM(VelmCode &values, Dialogs &dialogs, QWidget *parent = nullptr);
    ~MAREND_FRM() override;

    // Lifecycle.
    void Form_Load();
    void Form_Unload();
    bool isLoaded() const { return m_loaded; }
    bool isLoading() const { return m_loading; }

    // Link.
    void COM_INIT();
    qint16 SENDFRQ(const QString &frq);
    // The result of the last frequency command (ReceiverLink::State).
    qint16 lastLinkState() const;
    void PRESELECTOR_SET();
    SerialPort &MSComm1() { return *m_comm; }
    ReceiverLink &link() { return m_link; }
    // The receiver the link talks to now: the built-in one or a Hamlib
    // model (per-user "RECEIVER", chosen anew by each COM_INIT).
    Receiver &receiver() { return m_receivers.current(); }
    void setPortSwitcher(PortSwitcher *switcher)
    {
        m_link.setSwitcher(switcher);
        m_receivers.setSwitcher(switcher);
        m_switcher = switcher;
    }

    // Tuning.
    void SET_FRQ_UPDOWN();
    void UpDown1_Change();
    void ROTATE_TUNE(qint16 rightleft);
    void SELECT_TEXT();
    void FRQDISP_KeyPress(int &keyAscii);
    void FRQDISP_KeyDown(int &keyCode, int shift);
    void Picture1_MouseDown(Qt::MouseButton button);
    void step_frq(bool plusminmus);
    void FRQSTEPDEFAULT_Click(int index);
    void FRQ_STEP_Change();
    void UpDown3_Change();
    void MANUAL_BUTTON_Click();
    int knobX() const { return m_knobX; }
    bool knobAnimation() const { return m_knobAnimation; }

    // Scanner.
    void SCAN_START_Click();
    void SCAN_STOP_Click();
    void SCAN_SUSPEND_Click();
    void SCAN_BLOKADA(qint16 onoff);
    // A scan of a range or of a station list runs; the network port then
    // reads but does not tune.
    bool isScanning() const;
    ScanLoop &scanLoop() { return *m_scan; }
    // A station scan: the stations with these record numbers in this order,
    // the first pass from the one at index first. It runs like SCAN_START_Click,
    // each step recalling a station as set_station does; the search window
    // calls it by name. With onAirOnly a station whose schedule has no line
    // on the air when its turn comes is passed over.
    Q_INVOKABLE void scan_stations(const QList<qint64> &numbers, int first, bool onAirOnly = false);
    // The same over a list that reads the search's result as it goes.
    Q_INVOKABLE void scan_station_list(const StationScanList &list, bool onAirOnly = false);

    // Stations. set_station is called by name by the windows that recall.
    Q_INVOKABLE void set_station(const QString &recnumber);
    void save_as();
    void save();
    void Command_save_P_Click();
    void Command_saveas_P_Click();
    void Database_Click();
    void QUICK_BUTTON_Click();
    void LOG_BUTTON_Click();
    void showLogWindow();
    StationStore &Data1() { return m_Data1; }

    // Options.
    void CMD_Einstellungen_Click();

    // A frequency read from a receiver that reports (its own knob, another
    // program) becomes the tuning value here, as a typed one would, except
    // that nothing is sent back: display, knob, network port, preselector.
    // A reading outside 10.00 to 30000.00 kHz is shown and not taken.
    void takeFollowedFrequency(qint64 hz);
    // The signal level last read, as S-units ("S7"; empty: none).
    QString signalLevelText() const;

    // The control host (RigctlHost).
    int tune(qint64 hz, ChangeOrigin origin) override;
    rigctl::ReceiverState receiverState() const override;
    int setMode(const QString &mode, ChangeOrigin origin) override;
    ControlState controlState() const override;
    int step(int direction, ChangeOrigin origin) override;
    bool setStep(qint32 tenHz, ChangeOrigin origin) override;
    bool selectStepPreset(int index, ChangeOrigin origin) override;
    bool startScan(const ScanRequest &request, ChangeOrigin origin) override;
    void stopScan(ChangeOrigin origin) override;
    void setScanPaused(bool paused, ChangeOrigin origin) override;
    bool recallStation(qint64 number, ChangeOrigin origin) override;
    QList<audio::RecordedFile> recentRecordings() const override;

    // The program's log (LogControl): the window's "&Log" and the page's.
    logbook::WindowReading logReading() override;
    StationStore &logStations() override;

signals:
    // After a followed frequency was shown (and taken as tuning value when
    // it lies in the tuning range).
    void frequencyFollowed(qint64 hz);

public:

    // Buttons and status bar.
    void EXIT_BUTTON_Click();
    void StatusBar1_PanelClick(int index);
    void CHK_PRESELECTOR_Click();

    // Port-state pictures: pic_com(0) (port held), pic_com(1) (handed back).
    PicturePtr pic_com(int index) const { return m_picCom[index]; }
    // Shows the port's state on status panel 4 in shared-port mode.
    void refreshPortState();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Changes made inside a scope are published as made by origin.
    class OriginScope
    {
    public:
        OriginScope(MAREND_FRM &form, ChangeOrigin origin) : m_form(form), m_outer(form.m_origin)
        {
            form.m_origin = origin;
        }
        ~OriginScope() { m_form.m_origin = m_outer; }
        OriginScope(const OriginScope &) = delete;
        OriginScope &operator=(const OriginScope &) = delete;

    private:
        MAREND_FRM &m_form;
        ChangeOrigin m_outer;
    };

    void createControls();
    void createFollower();
    void createScanLoop();
    bool assignTuningValue(qint64 value);
    void setStatusPanel1(const QString &text);
    void portStateClick();
    bool filterKeyPress(QLineEdit *field, QKeyEvent *event);
    void startRigctl();
    void publishReceiverState();
    void showSignalLevel(std::optional<int> dbOverS9);
    std::optional<tuning::SignalStopSettings> signalStopSettings() const;
    void refreshReceiverControls();
    void loadSignalStop();
    void saveSignalStop();

    VelmCode &m_values;
    Dialogs &m_dialogs;
    SerialPort *m_comm;
    ReceiverLink m_link;
    ReceiverChoice m_receivers;
    std::optional<int> m_lastLevel;
    PortSwitcher *m_switcher = nullptr;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_unloaded = false;

    ReceiverFollower *m_follower = nullptr;
    // Scanner; a scan asked for by a page reads its own values, not the
    // window's fields.
    ScanLoop *m_scan = nullptr;
    std::optional<ScanRequest> m_pageScan;
    ChangeOrigin m_scanOrigin = ChangeOrigin::Window;
    bool m_closeAfterScan = false;
    // What the changes being made come from, and what made the last one.
    ChangeOrigin m_origin = ChangeOrigin::Window;
    ChangeOrigin m_lastOrigin = ChangeOrigin::Program;

    qint32 m_lastTuningValue = 1000000;
    RigctlServer *m_rigctl = nullptr;
    bool m_frequencyCommandRunning = false;

    // Knob.
    PictureClip m_PicClip1;
    int m_knobX = 0;
    bool m_knobAnimation = false;

    PicturePtr m_picCom[2];
    PicturePtr m_panel4AtStart;   // the panel's own copy of the red plug

    StationStore m_Data1;
    std::unique_ptr<StationActions> m_stations;
    AudioHooks *m_audio = nullptr;   // the receiver's audio (app/audiohooks.h)

    // Controls.
    QLabel *m_background = nullptr;
    StatusBar *m_StatusBar1 = nullptr;
    QLineEdit *m_FRQDISP = nullptr;
    QLabel *m_Picture1 = nullptr;
    QWidget *m_Picture2 = nullptr;
    UpDown *m_UpDown1 = nullptr;
    QRadioButton *m_FRQSTEPDEFAULT[4] = {};
    QLineEdit *m_FRQ_STEP = nullptr;
    UpDown *m_UpDown3 = nullptr;
    QPushButton *m_MANUAL_BUTTON = nullptr;
    QPushButton *m_Database = nullptr;
    QPushButton *m_QUICK_BUTTON = nullptr;
    QPushButton *m_LOG_BUTTON = nullptr;
    QPushButton *m_EXIT_BUTTON = nullptr;
    QPushButton *m_Command_save_P = nullptr;
    QPushButton *m_Command_saveas_P = nullptr;
    QWidget *m_Picture8 = nullptr;
    QLineEdit *m_FRQ_FROM = nullptr;
    QLineEdit *m_FRQ_TO = nullptr;
    QLineEdit *m_SCAN_STEP = nullptr;
    QLineEdit *m_SCAN_DWELL = nullptr;
    UpDown *m_UpDown5 = nullptr;
    UpDown *m_UpDown6 = nullptr;
    UpDown *m_UpDown7 = nullptr;
    UpDown *m_UpDown8 = nullptr;
    QPushButton *m_SCAN_START = nullptr;
    QPushButton *m_SCAN_STOP = nullptr;
    QPushButton *m_SCAN_SUSPEND = nullptr;
    QCheckBox *m_CHK_LOOP = nullptr;
    QCheckBox *m_CHK_SIGNAL_STOP = nullptr;
    QComboBox *m_SCAN_SIGNAL_LEVEL = nullptr;
    QComboBox *m_CMB_MODE = nullptr;
    ModeList *m_modeList = nullptr;
    QCheckBox *m_CHK_PRESELECTOR = nullptr;
    QLabel *m_LBL_PRESELECTOR_STATUS = nullptr;
    QPushButton *m_CMD_Einstellungen = nullptr;
    QLabel *m_STATION = nullptr;
    QLabel *m_LBL_ONAIR = nullptr;
    OnAirLine *m_onAirLine = nullptr;
    QLabel *m_pic_com[2] = {};
};
