#include "app/marend_frm.h"

#include "app/artwork.h"
#include "app/audiohooks.h"
#include "app/filelocations.h"
#include "app/inifile.h"
#include "app/numbers.h"
#include "app/profile.h"
#include "app/usersettings.h"
#include "app/vberror.h"
#include "app/velmcode.h"
#include "app/windowactivation.h"
#include "app/windowsettings.h"
#include "link/connectionsettings.h"
#include "link/hamlibrules.h"
#include "link/receiverfollower.h"
#include "link/serialport.h"
#include "logbook/loghook.h"
#include "netcontrol/rigctlserver.h"
#include "options/frmoptions.h"
#include "quickkeys/quick_panel.h"
#include "stations/onairline.h"
#include "stations/rec_tab.h"
#include "stations/stationactions.h"
#include "tuning/frequencyentry.h"
#include "tuning/knobstrip.h"
#include "tuning/modelist.h"
#include "tuning/preselector.h"
#include "tuning/scanloop.h"
#include "tuning/scanrange.h"
#include "tuning/stationscanlist.h"
#include "tuning/tuninginput.h"
#include "ui/dialogs.h"
#include "ui/looks.h"
#include "ui/statusbar.h"
#include "ui/textbox.h"
#include "ui/twips.h"
#include "ui/updown.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>

namespace {

using windowsettings::checkValue;
using windowsettings::Section;
using windowsettings::setCheckValue;

const char *const TagProperty = "tag";
const char *const LostWithWindowProperty = "lostFocusWithWindow";

constexpr int StatusBarHeight = 20;
// The line of what is on the air at the tuned frequency, above the status
// bar, in twips.
constexpr int OnAirLineHeight = 285;
constexpr int SignalStopRowHeight = 135;   // under the preselector's row

QString tagOf(const QObject *control) { return control->property(TagProperty).toString(); }

// Applies what a key-press filter made of a typed character: unchanged, Qt
// types it; 0 swallows it; another code is typed in its place.
bool applyKeyAscii(QLineEdit *field, int typed, int mapped)
{
    if (mapped == typed)
        return false;
    if (mapped != 0)
        field->insert(QString(QChar(mapped)));
    return true;
}

} // namespace

MAREND_FRM::MAREND_FRM(VelmCode &values, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint),
      m_values(values),
      m_dialogs(dialogs),
      m_comm(new SerialPort(this)),
      m_link(*m_comm, values),
      m_receivers(m_link, *m_comm, values)
{
    setObjectName(QStringLiteral("MAREND_FRM"));
    setWindowTitle(profile::windowCaption());
    // Two rows more than the old window: signal stop, what is on the air.
    setFixedSize(twips(6195), twips(4365 + SignalStopRowHeight + OnAirLineHeight));
    m_comm->setObjectName(QStringLiteral("MSComm1"));
    m_receivers.setStatusSink([this](const QString &text) { setStatusPanel1(text); });
    m_receivers.setPreselectorUpdate([this] { PRESELECTOR_SET(); });
    m_receivers.setMessageSink([this](const QString &text) { m_dialogs.msgBox(this, text, Dialogs::OkOnly); });
    createFollower();
    createScanLoop();
    // A receiver that goes away between commands closes the port; say so at
    // once rather than leaving the last "ON LINE" standing.
    // The port is no longer held either: panel 4 turns red, so that a click
    // asks the switcher for the port again.
    connect(&m_receivers, &ReceiverChoice::connectionLost, this, [this] {
        setStatusPanel1(QStringLiteral("OFF LINE"));
        refreshPortState();
        publishReceiverState();
    });
    // A port that cannot be opened says why: one line on standard error per
    // failed open, and the same as panel 1's tooltip until the port opens.
    connect(m_comm, &SerialPort::openFailed, this, [this](const QString &reason) {
        std::fprintf(stderr, "MAREND: %s\n", qPrintable(reason));
        m_StatusBar1->setPanelToolTip(1, reason);
    });
    connect(m_comm, &SerialPort::opened, this, [this] { m_StatusBar1->setPanelToolTip(1, QString()); });
    m_PicClip1.setPicture(makeKnobStrip());
    createControls();
    m_stations = std::make_unique<StationActions>(m_Data1, m_dialogs, m_STATION, m_FRQDISP,
                                                  [this] { SET_FRQ_UPDOWN(); });
    // Only a receiver with modes takes a station's mode (one Hamlib knows;
    // any other text leaves the mode alone) or reports one to store.
    m_stations->setModeHooks(
        [this](const QString &mode) { m_modeList->setMode(mode); },
        [this]() -> std::optional<QString> {
            return receiver().hasMode() ? receiver().mode() : std::nullopt;
        });
}

MAREND_FRM::~MAREND_FRM() = default;

void MAREND_FRM::createControls()
{
    auto place = [](QWidget *w, const char *name, int left, int top, int width, int height) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(twipsRect(left, top, width, height));
    };
    auto button = [&](QWidget *parent, const char *name, const QString &caption, int l, int t, int w, int h) {
        auto *b = new QPushButton(caption, parent);
        place(b, name, l, t, w, h);
        b->setAutoDefault(false);
        return b;
    };
    auto label = [&](QWidget *parent, const char *name, const QString &caption, int l, int t, int w, int h) {
        auto *lbl = new QLabel(caption, parent);
        place(lbl, name, l, t, w, h);
        return lbl;
    };
    auto field = [&](QWidget *parent, const char *name, const QString &text, int l, int t, int w, int h) {
        auto *e = new QLineEdit(text, parent);
        place(e, name, l, t, w, h);
        e->setTextMargins(0, 0, 0, 0);
        e->installEventFilter(this);
        return e;
    };
    auto spinner = [&](QWidget *parent, const char *name, Qt::Orientation o, QRect r) {
        auto *u = new UpDown(o, parent);
        u->setObjectName(QLatin1String(name));
        u->setGeometry(r);
        return u;
    };

    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("background"));
    m_background->setGeometry(0, 0, 230, 231);
    m_background->setPixmap(QPixmap::fromImage(artwork::background()));
    m_background->setAccessibleName(QStringLiteral("FREQUENCY KHz, - TUNE +, Step x10[Hz]"));
    m_background->lower();

    // Frequency display: Courier New bold 21.75 points on yellow.
    m_FRQDISP = field(this, "FRQDISP", QString(), 150, 330, 2655, 495);
    QFont displayFont(QStringLiteral("Courier New"));
    displayFont.setPointSizeF(21.75);
    displayFont.setBold(true);
    m_FRQDISP->setFont(displayFont);
    textbox::setTypingLimit(m_FRQDISP, 10);
    m_FRQDISP->setStyleSheet(QStringLiteral("QLineEdit { background: #ffff00; color: black; }"));
    m_FRQDISP->setAccessibleName(QStringLiteral("FREQUENCY KHz"));

    m_Picture1 = label(this, "Picture1", QString(), 150, 1140, 1875, 1815);
    m_Picture1->setAccessibleName(QStringLiteral("TUNE knob: left click up, right click down"));

    m_Picture2 = new QWidget(this);
    place(m_Picture2, "Picture2", 2100, 1200, 705, 285);
    m_UpDown1 = spinner(m_Picture2, "UpDown1", Qt::Horizontal, QRect(QPoint(0, 0), m_Picture2->size()));
    m_UpDown1->setRange(tuning::MinTuningValue, tuning::MaxTuningValue);
    m_UpDown1->setValue(tuning::InitialTuningValue);
    m_UpDown1->setIncrement(100);
    // Wheel, keys and drags step through the tuning value; beyond the range it stays.
    new TuningInput(m_Picture1, m_FRQDISP, [this](Qt::MouseButton b) { Picture1_MouseDown(b); }, [this](int steps) {
        assignTuningValue(qint64(m_UpDown1->value()) + qint64(steps) * m_UpDown1->increment());
    }, this);
    m_CMB_MODE = new QComboBox(this);   // the receiver's mode, under the display
    place(m_CMB_MODE, "CMB_MODE", 2070, 930, 1005, 255);
    m_modeList = new ModeList(m_CMB_MODE, m_receivers, this);
    connect(m_modeList, &ModeList::modeSet, this, &MAREND_FRM::publishReceiverState);

    const char *presetNames[4] = {"FRQSTEPDEFAULT_0", "FRQSTEPDEFAULT_1", "FRQSTEPDEFAULT_2", "FRQSTEPDEFAULT_3"};
    const QString presetCaptions[4] = {QStringLiteral("9 KHz"), QStringLiteral("1 KHz"),
                                       QStringLiteral("100 Hz"), QStringLiteral("10 Hz")};
    for (int i = 0; i < 4; ++i) {
        m_FRQSTEPDEFAULT[i] = new QRadioButton(presetCaptions[i], this);
        place(m_FRQSTEPDEFAULT[i], presetNames[i], 2070, 1530 + 270 * i, 855, 255);
    }
    m_FRQSTEPDEFAULT[1]->setChecked(true);

    m_FRQ_STEP = field(this, "FRQ_STEP", QStringLiteral("100"), 2070, 2790, 615, 285);
    textbox::setTypingLimit(m_FRQ_STEP, 5);
    m_FRQ_STEP->setAccessibleName(QStringLiteral("Step x10[Hz]"));
    m_UpDown3 = spinner(this, "UpDown3", Qt::Vertical, QRect(m_FRQ_STEP->geometry().right() + 1,
                                                             m_FRQ_STEP->y(), 14, m_FRQ_STEP->height()));
    m_UpDown3->setRange(1, 99999);
    m_UpDown3->setValue(100);
    m_UpDown3->setBuddy(m_FRQ_STEP);

    m_MANUAL_BUTTON = button(this, "MANUAL_BUTTON", QStringLiteral("RESET"), 3210, 30, 1185, 435);
    m_Database = button(this, "Database", QStringLiteral("&Database"), 3210, 510, 1185, 435);
    m_QUICK_BUTTON = button(this, "QUICK_BUTTON", QStringLiteral("&Quick key"), 3210, 990, 1185, 435);
    m_LOG_BUTTON = button(this, "LOG_BUTTON", QStringLiteral("&Log"), 2100, 870, 705, 300);
    m_EXIT_BUTTON = button(this, "EXIT_BUTTON", QStringLiteral("EXIT"), 4470, 30, 1665, 435);
    m_Command_save_P = button(this, "Command_save_P", QStringLiteral("&Update station"), 4470, 510, 1665, 435);
    m_Command_saveas_P = button(this, "Command_saveas_P", QStringLiteral("S&ave station as .."), 4470, 990, 1665, 435);

    // Scan group; positions inside it are relative to it.
    m_Picture8 = new QWidget(this);
    place(m_Picture8, "Picture8", 3120, 1470, 3015, 1695);
    m_FRQ_FROM = field(m_Picture8, "FRQ_FROM", QStringLiteral("10"), 450, 30, 915, 315);
    m_FRQ_TO = field(m_Picture8, "FRQ_TO", QStringLiteral("30000"), 450, 360, 915, 315);
    m_SCAN_STEP = field(m_Picture8, "SCAN_STEP", QStringLiteral("1000"), 510, 690, 585, 315);
    m_SCAN_DWELL = field(m_Picture8, "SCAN_DWELL", QStringLiteral("1000"), 510, 1020, 585, 315);
    // Each field is named by its caption and described by its unit; a
    // unit caption wider in this type than the layout's room grows to the
    // right, away from its field.
    const struct { QLineEdit *field; QLabel *caption; QLabel *unit; } scanFields[] = {
        {m_FRQ_FROM, label(m_Picture8, "Label8", QStringLiteral("from"), 0, 90, 405, 225),
         label(m_Picture8, "Label12", QStringLiteral("[KHz]"), 1650, 90, 390, 195)},
        {m_FRQ_TO, label(m_Picture8, "Label9", QStringLiteral("to"), 0, 420, 405, 225),
         label(m_Picture8, "Label13", QStringLiteral("[KHz]"), 1650, 420, 390, 195)},
        {m_SCAN_STEP, label(m_Picture8, "Label10", QStringLiteral("Step"), 60, 720, 405, 225),
         label(m_Picture8, "Label14", QStringLiteral("[Hz]"), 1380, 750, 285, 195)},
        {m_SCAN_DWELL, label(m_Picture8, "Label11", QStringLiteral("Dwell"), 60, 1080, 405, 225),
         label(m_Picture8, "Label15", QStringLiteral("[msec]"), 1380, 1110, 465, 195)},
    };
    for (const auto &f : scanFields) {
        f.caption->setBuddy(f.field);
        f.field->setAccessibleName(f.caption->text());
        f.field->setAccessibleDescription(f.unit->text());
        looks::widenToText(f.unit);
    }
    label(m_Picture8, "Label16", QStringLiteral("SCAN"), 2370, 30, 525, 195);
    m_CHK_LOOP = new TwoStateCheckBox(QStringLiteral("Loop"), m_Picture8);
    place(m_CHK_LOOP, "CHK_LOOP", 2220, 270, 675, 195);
    m_SCAN_SUSPEND = button(m_Picture8, "SCAN_SUSPEND", QStringLiteral("Pause"), 2130, 540, 795, 345);
    m_SCAN_START = button(m_Picture8, "SCAN_START", QStringLiteral("Start scan"), 1950, 900, 975, 315);
    m_SCAN_STOP = button(m_Picture8, "SCAN_STOP", QStringLiteral("Stop scan"), 1950, 1230, 975, 345);
    m_SCAN_SUSPEND->hide();
    m_SCAN_STOP->hide();

    // The field spinners sit right of their fields.
    auto besideField = [](QLineEdit *f) { return QRect(f->geometry().right() + 1, f->y(), 14, f->height()); };
    m_UpDown6 = spinner(m_Picture8, "UpDown6", Qt::Vertical, besideField(m_FRQ_FROM));
    m_UpDown6->setRange(10, 30000000);
    m_UpDown6->setValue(10);
    m_UpDown6->setBuddy(m_FRQ_FROM);
    m_UpDown5 = spinner(m_Picture8, "UpDown5", Qt::Vertical, besideField(m_FRQ_TO));
    m_UpDown5->setRange(11, 30000);
    m_UpDown5->setValue(30000);
    m_UpDown5->setBuddy(m_FRQ_TO);
    m_UpDown7 = spinner(m_Picture8, "UpDown7", Qt::Vertical, besideField(m_SCAN_STEP));
    m_UpDown7->setRange(1, 10000);
    m_UpDown7->setValue(1000);
    m_UpDown7->setBuddy(m_SCAN_STEP);
    m_UpDown8 = spinner(m_Picture8, "UpDown8", Qt::Vertical, besideField(m_SCAN_DWELL));
    m_UpDown8->setRange(1, 20000);
    m_UpDown8->setValue(5);
    m_UpDown8->setIncrement(10);
    m_UpDown8->setBuddy(m_SCAN_DWELL);

    m_CMD_Einstellungen = button(this, "CMD_Einstellungen", QStringLiteral("&Einstellungen"), 5070, 3210, 1095, 375);
    m_STATION = label(this, "STATION", QString(), 90, 3270, 4935, 285);
    m_CHK_PRESELECTOR = new TwoStateCheckBox(QStringLiteral("Preselector Control"), this);
    place(m_CHK_PRESELECTOR, "CHK_PRESELECTOR", 90, 3600, 1635, 225);
    looks::widenToText(m_CHK_PRESELECTOR);
    m_LBL_PRESELECTOR_STATUS = label(this, "LBL_PRESELECTOR_STATUS", QString(), 1800, 3600, 4365, 195);
    m_LBL_PRESELECTOR_STATUS->setAutoFillBackground(true);
    m_LBL_PRESELECTOR_STATUS->setStyleSheet(QStringLiteral("QLabel { background: #ffff00; color: black; }"));
    // Signal stop: a row of its own (the scan group has no room clear of the
    // tuning panel). Only a receiver that reports its level can stop a scan.
    m_CHK_SIGNAL_STOP = new TwoStateCheckBox(QStringLiteral("Signal stop"), this);
    place(m_CHK_SIGNAL_STOP, "CHK_SIGNAL_STOP", 90, 3885, 1020, 240);
    looks::widenToText(m_CHK_SIGNAL_STOP);
    m_SCAN_SIGNAL_LEVEL = new QComboBox(this);
    place(m_SCAN_SIGNAL_LEVEL, "SCAN_SIGNAL_LEVEL", 1290, 3855, 840, 300);
    m_SCAN_SIGNAL_LEVEL->addItems(hamlib::signalLevelChoices());
    m_SCAN_SIGNAL_LEVEL->setCurrentText(QStringLiteral("S9"));

    // The port-state pictures lie outside the client area; the operator
    // never sees them, the status bar's port panel shows one of them.
    m_picCom[0] = makePicture(QPixmap::fromImage(artwork::plugJoined()), QStringLiteral("port held"));
    m_picCom[1] = makePicture(QPixmap::fromImage(artwork::plugSeparated()), QStringLiteral("port handed back"));
    const int picLeft[2] = {8820, 8850};
    const int picTop[2] = {2340, 2970};
    const char *picNames[2] = {"pic_com_0", "pic_com_1"};
    for (int i = 0; i < 2; ++i) {
        m_pic_com[i] = label(this, picNames[i], QString(), picLeft[i], picTop[i], 615, 525);
        m_pic_com[i]->setPixmap(m_picCom[i]->pixmap);
    }

    m_SCAN_SIGNAL_LEVEL->setAccessibleName(QStringLiteral("Signal stop level"));
    m_LBL_ONAIR = label(this, "LBL_ONAIR", QString(), 90, 4065 + SignalStopRowHeight, 6015, 255);
    m_onAirLine = new OnAirLine(m_Data1, m_LBL_ONAIR, this);

    m_StatusBar1 = new StatusBar(this);
    m_StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    m_StatusBar1->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
    m_StatusBar1->addPanel(StatusBar::Kind::Text, 0);
    m_StatusBar1->addPanel(StatusBar::Kind::Time, 52);
    m_StatusBar1->addPanel(StatusBar::Kind::Date, 72);
    m_StatusBar1->addPanel(StatusBar::Kind::Picture, 36);
    m_StatusBar1->addPanel(StatusBar::Kind::Picture, 44);
    // Panel 6: the signal level of a receiver that reports one, shown
    // right of panel 1 so that the other panels keep their places.
    m_StatusBar1->addPanel(StatusBar::Kind::Text, 44, 1);
    // At start the port panel holds its own copy of the red plug: a picture
    // that is neither of the two port-state pictures.
    m_panel4AtStart = makePicture(QPixmap::fromImage(artwork::plugSeparated()), QStringLiteral("port state"));
    m_StatusBar1->setPanelPicture(4, m_panel4AtStart);
    m_StatusBar1->setPanelPicture(5, makePicture(QPixmap::fromImage(artwork::trafficLights()), QStringLiteral("Control Center")));
    m_audio = new AudioHooks(this, m_StatusBar1, m_dialogs, m_values.INI_FILE, [this] { return audio::RecordingSubject{m_UpDown1->value() / 100.0, AudioHooks::stationFor(m_LBL_ONAIR, m_STATION), receiver().lastMode().value_or(QString()), AudioHooks::receiverName()}; });

    // Handlers, connected explicitly.
    connect(m_UpDown1, &UpDown::changed, this, &MAREND_FRM::UpDown1_Change);
    connect(m_UpDown3, &UpDown::changed, this, &MAREND_FRM::UpDown3_Change);
    connect(m_FRQ_STEP, &QLineEdit::textChanged, this, &MAREND_FRM::FRQ_STEP_Change);
    for (int i = 0; i < 4; ++i)
        connect(m_FRQSTEPDEFAULT[i], &QRadioButton::clicked, this, [this, i] { FRQSTEPDEFAULT_Click(i); });
    connect(m_MANUAL_BUTTON, &QPushButton::clicked, this, &MAREND_FRM::MANUAL_BUTTON_Click);
    connect(m_EXIT_BUTTON, &QPushButton::clicked, this, &MAREND_FRM::EXIT_BUTTON_Click);
    connect(m_Command_save_P, &QPushButton::clicked, this, &MAREND_FRM::Command_save_P_Click);
    connect(m_Command_saveas_P, &QPushButton::clicked, this, &MAREND_FRM::Command_saveas_P_Click);
    connect(m_Database, &QPushButton::clicked, this, &MAREND_FRM::Database_Click);
    connect(m_QUICK_BUTTON, &QPushButton::clicked, this, &MAREND_FRM::QUICK_BUTTON_Click);
    connect(m_LOG_BUTTON, &QPushButton::clicked, this, &MAREND_FRM::LOG_BUTTON_Click);
    logbook::attachLogButton(m_LOG_BUTTON, [this] { showLogWindow(); });
    connect(m_CMD_Einstellungen, &QPushButton::clicked, this, &MAREND_FRM::CMD_Einstellungen_Click);
    connect(m_SCAN_START, &QPushButton::clicked, this, &MAREND_FRM::SCAN_START_Click);
    connect(m_SCAN_STOP, &QPushButton::clicked, this, &MAREND_FRM::SCAN_STOP_Click);
    connect(m_SCAN_SUSPEND, &QPushButton::clicked, this, &MAREND_FRM::SCAN_SUSPEND_Click);
    connect(m_CHK_PRESELECTOR, &QCheckBox::stateChanged, this, &MAREND_FRM::CHK_PRESELECTOR_Click);
    connect(m_StatusBar1, &StatusBar::panelClick, this, &MAREND_FRM::StatusBar1_PanelClick);

    // Tab order follows the layout: display, tuning, buttons, scan, options.
    QWidget *order[] = {m_FRQDISP, m_CMB_MODE, m_FRQ_STEP, m_MANUAL_BUTTON, m_Database,
                        m_QUICK_BUTTON, m_EXIT_BUTTON, m_Command_save_P, m_Command_saveas_P, m_FRQ_FROM,
                        m_FRQ_TO, m_SCAN_STEP, m_SCAN_DWELL, m_CHK_SIGNAL_STOP, m_SCAN_SIGNAL_LEVEL,
                        m_CHK_LOOP, m_SCAN_START,
                        m_CMD_Einstellungen, m_CHK_PRESELECTOR};
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// --- Lifecycle ------------------------------------------------------------

void MAREND_FRM::Form_Load()
{
    m_loading = true;
    m_values.INI_FILE = velmFilePath(VelmFile::Settings);
    m_values.MDB_FILE = velmFilePath(VelmFile::Stations);
    // The station list: VELM.MDB, or the server the key STATIONS names. One
    // that cannot be reached is reported and the program runs on; every
    // station action tries it again.
    const StationLocation stations = StationLocation::fromText(
        StationLocation::programDatabase(m_values.INI_FILE, m_values.MDB_FILE));
    if (!m_Data1.open(stations, StationStore::programOptions())) {
        QString text = m_Data1.unavailableText();
        if (!stations.refusal().isEmpty())
            text = QStringLiteral("Key STATIONS in section MAREND of %1:\n").arg(m_values.INI_FILE) + text;
        m_dialogs.msgBox(this, text, Dialogs::OkOnly);
    }
    QCoreApplication::processEvents();
    COM_INIT();

    m_PicClip1.setClipHeight(KnobFrameHeight);
    m_PicClip1.setClipWidth(KnobFrameWidth);
    m_knobAnimation = true;
    ROTATE_TUNE(1);

    const QString &ini = m_values.INI_FILE;
    setCheckValue(m_CHK_PRESELECTOR, num::val(INI_READ(Section, QStringLiteral("PRESELECTOR"), QStringLiteral("0"), ini)));
    m_FRQ_FROM->setText(INI_READ(Section, QStringLiteral("FRQ_FROM"), QStringLiteral("1"), ini));
    m_FRQ_TO->setText(INI_READ(Section, QStringLiteral("FRQ_TO"), QStringLiteral("29999"), ini));
    m_SCAN_STEP->setText(INI_READ(Section, QStringLiteral("SCAN_STEP"), QStringLiteral("10"), ini));
    m_SCAN_DWELL->setText(INI_READ(Section, QStringLiteral("SCAN_DWELL"), QStringLiteral("10"), ini));
    m_FRQDISP->setText(INI_READ(Section, QStringLiteral("FRQ"), QStringLiteral("10"), ini));
    m_FRQ_STEP->setText(INI_READ(Section, QStringLiteral("FRQ_STEP"), QStringLiteral("100"), ini));
    setCheckValue(m_CHK_LOOP, num::val(INI_READ(Section, QStringLiteral("LOOP"), QStringLiteral("0"), ini)));
    loadSignalStop();

    SET_FRQ_UPDOWN();
    startRigctl();
    m_loading = false;
    m_loaded = true;
}

void MAREND_FRM::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    if (m_rigctl)
        m_rigctl->close();
    const QString &ini = m_values.INI_FILE;
    INI_WRITE(Section, QStringLiteral("FRQ_FROM"), m_FRQ_FROM->text(), ini);
    INI_WRITE(Section, QStringLiteral("FRQ_TO"), m_FRQ_TO->text(), ini);
    INI_WRITE(Section, QStringLiteral("SCAN_STEP"), m_SCAN_STEP->text(), ini);
    INI_WRITE(Section, QStringLiteral("SCAN_DWELL"), m_SCAN_DWELL->text(), ini);
    INI_WRITE(Section, QStringLiteral("FRQ"), m_FRQDISP->text(), ini);
    INI_WRITE(Section, QStringLiteral("FRQ_STEP"), m_FRQ_STEP->text(), ini);
    INI_WRITE(Section, QStringLiteral("LOOP"), QString::number(checkValue(m_CHK_LOOP)), ini);
    saveSignalStop();
}

void MAREND_FRM::closeEvent(QCloseEvent *event)
{
    // A running scan is on the stack below this event: ask it to stop and
    // let it close the window once it has ended, so no command is sent after
    // the window is gone.
    if (m_scan->isRunning()) {
        m_scan->stop();
        m_closeAfterScan = true;
        event->ignore();
        return;
    }
    if (m_loaded)
        Form_Unload();
    event->accept();
}

void MAREND_FRM::EXIT_BUTTON_Click()
{
    try {
        receiver().setPortOpen(false);
    } catch (const VbError &) {
        // closing a port that never opened is not worth a word
    }
    close();
}

// --- Scanner ----------------------------------------------------------------

void MAREND_FRM::SCAN_START_Click()
{
    m_scanOrigin = m_origin;
    m_pageScan.reset();
    m_scan->runRange([this] {
        return ScanRange::fromFields(m_FRQ_TO->text(), m_SCAN_STEP->text(), m_FRQ_FROM->text());
    });
}

void MAREND_FRM::scan_stations(const QList<qint64> &numbers, int first, bool onAirOnly)
{
    scan_station_list(StationScanList(numbers, first), onAirOnly);
}

void MAREND_FRM::scan_station_list(const StationScanList &stations, bool onAirOnly)
{
    if (m_scan->isRunning() || stations.isEmpty())
        return;
    // The row found when a station's turn comes is the one recalled, so a
    // station deleted meanwhile is passed over, never reported. A station
    // the engine cannot read just then (a locked file) is passed over too:
    // a message box would hold the scan.
    std::optional<StationRecord> found;
    const StationScanList::Probe probe = [&](qint64 number) -> std::optional<QString> {
        QSqlError error;
        if (onAirOnly && !stationOnAir(m_Data1, number, m_onAirLine->now(), &error))
            return std::nullopt;
        found = m_Data1.findStation(number, &error);
        if (!found)
            return std::nullopt;
        return StationActions::frequencyText(*found);
    };
    m_scanOrigin = m_origin;
    m_pageScan.reset();
    const std::optional<qint64> inHand = m_scan->runStations(stations, probe, [&] {
        const OriginScope scope(*this, m_scanOrigin);
        m_stations->recall(*found);
    });
    // The station in hand is the current one; the search window opens on it.
    if (inHand)
        REC_TAB::storeCurrentStation(m_values.INI_FILE, *inHand);
}

void MAREND_FRM::SCAN_STOP_Click() { m_scan->stop(); }

void MAREND_FRM::SCAN_SUSPEND_Click() { m_scan->togglePause(); }

void MAREND_FRM::SCAN_BLOKADA(qint16 onoff)
{
    const bool running = onoff != 0;
    m_SCAN_SUSPEND->setVisible(running);
    m_SCAN_STOP->setVisible(running);
    m_SCAN_START->setVisible(!running);
    QWidget *locked[] = {m_Picture1, m_FRQDISP, m_FRQSTEPDEFAULT[0], m_FRQSTEPDEFAULT[1],
                         m_FRQSTEPDEFAULT[2], m_FRQSTEPDEFAULT[3], m_UpDown3, m_UpDown1,
                         m_FRQ_STEP, m_MANUAL_BUTTON, m_EXIT_BUTTON, m_Database, m_QUICK_BUTTON,
                         m_Command_save_P, m_Command_saveas_P};
    for (QWidget *control : locked)
        control->setEnabled(!running);
    refreshReceiverControls();
}

// --- Stations -------------------------------------------------------------

void MAREND_FRM::set_station(const QString &recnumber) { m_stations->set_station(recnumber); }
void MAREND_FRM::save_as() { m_stations->save_as(); }
void MAREND_FRM::save() { m_stations->save(); }
void MAREND_FRM::Command_save_P_Click() { save(); }
void MAREND_FRM::Command_saveas_P_Click() { save_as(); }

void MAREND_FRM::Database_Click()
{
    m_values.CALLING_FORM = this;
    REC_TAB::showModal(m_values, m_dialogs, m_Data1, this);
}

void MAREND_FRM::QUICK_BUTTON_Click()
{
    const qint32 chosen = chooseQuickKey(m_values, m_dialogs, this, tagOf(m_STATION), m_STATION->text());
    if (chosen > 0)
        set_station(QString::number(chosen));
}

void MAREND_FRM::LOG_BUTTON_Click() { logbook::openLogEntry(*this, this, [this] { showLogWindow(); }); }

void MAREND_FRM::showLogWindow() { logbook::showLogWindow(m_Data1, m_dialogs, m_values.INI_FILE, this, *this); }

// --- Options --------------------------------------------------------------

void MAREND_FRM::CMD_Einstellungen_Click()
{
    frmOptions::showModal(this, *m_comm, [this] { m_audio->reload(); COM_INIT(); });
}

// --- Link -----------------------------------------------------------------

void MAREND_FRM::COM_INIT()
{
    m_receivers.COM_INIT();
    showSignalLevel(std::nullopt);
    refreshReceiverControls();
    m_modeList->refresh();
    refreshPortState();
    publishReceiverState();
}

// In shared-port mode panel 4 shows who holds the port: the green plug
// (pic_com(0)) while this program holds it, the red one (pic_com(1)) once it
// was handed back or refused. Until the port was first held the panel keeps
// its own red copy, which the click treats as neither state. In own-port
// mode the panel plays no part and keeps its own copy.
void MAREND_FRM::refreshPortState()
{
    const bool shared = comm::connectionKind(comm::storedConnectionKindText())
                        == comm::ConnectionKind::PortSwitcher;
    const PicturePtr shown = m_StatusBar1->panelPicture(4);
    PicturePtr next = shown;
    if (!shared)
        next = m_panel4AtStart;
    else if (receiver().portOpen())
        next = m_picCom[0];
    else if (shown != m_panel4AtStart)
        next = m_picCom[1];
    if (next != shown)
        m_StatusBar1->setPanelPicture(4, next);
}

qint16 MAREND_FRM::SENDFRQ(const QString &frq)
{
    m_follower->setLinkState(receiver().SENDFRQ(frq));
    return m_follower->linkState();
}

void MAREND_FRM::setStatusPanel1(const QString &text) { m_StatusBar1->setPanelText(1, text); }

void MAREND_FRM::PRESELECTOR_SET()
{
    tuning::updatePreselector(checkValue(m_CHK_PRESELECTOR), m_values.INI_FILE, m_FRQDISP->text(),
                              [this](const QString &text) { m_LBL_PRESELECTOR_STATUS->setText(text); });
}

void MAREND_FRM::CHK_PRESELECTOR_Click()
{
    INI_WRITE(Section, QStringLiteral("PRESELECTOR"), QString::number(checkValue(m_CHK_PRESELECTOR)),
              m_values.INI_FILE);
}

// --- Status bar -------------------------------------------------------------

void MAREND_FRM::StatusBar1_PanelClick(int index)
{
    switch (index) {
    case 4:
        if (comm::portPanelClickEnabled(comm::storedConnectionKindText()))
            portStateClick();
        break;
    case 5:
        activateWindowByTitle(QStringLiteral("Control Center"));
        break;
    default:
        break;
    }
}

void MAREND_FRM::portStateClick()
{
    // The panel's picture object says who holds the port; the panel's own
    // copy of the red plug is neither state and calls nothing.
    const PicturePtr shown = m_StatusBar1->panelPicture(4);
    if (!m_switcher)
        return;
    try {
        if (shown == m_picCom[0]) {
            if (m_switcher->MCOMM_LEAVE() == QLatin1String("OK")) {
                receiver().setPortOpen(false);
                m_StatusBar1->setPanelPicture(4, m_picCom[1]);
            }
        } else if (shown == m_picCom[1]) {
            // A granted demand gives the port back to this program, as at
            // start-up; the port is opened only if nobody opened it yet.
            if (m_switcher->MCOMM_DEMAND() == QLatin1String("OK") && !receiver().portOpen())
                receiver().setPortOpen(true);
            refreshPortState();
        }
    } catch (const VbError &) {
        // an unreachable switcher, or a port that cannot be opened, makes
        // the click do nothing more
        refreshPortState();
    }
    publishReceiverState();
}

// --- Tuning -----------------------------------------------------------------

bool MAREND_FRM::assignTuningValue(qint64 value)
{
    // Assigning the value already held still runs the change handling, so
    // Enter on the shown frequency, or a scan that lands on the same value,
    // sends the command again.
    if (value == m_UpDown1->value()) {
        UpDown1_Change();
        return true;
    }
    return m_UpDown1->setValue64(value);
}

void MAREND_FRM::SET_FRQ_UPDOWN()
{
    if (const auto value = tuning::tuningValueForText(m_FRQDISP->text()))
        assignTuningValue(*value);
}

void MAREND_FRM::UpDown1_Change()
{
    // The knob turns the way the frequency moved. The frequency it moved
    // from is the value tuned before, not the display: by now the display
    // may already hold the typed or recalled text of the new frequency.
    const double oldKHz = m_lastTuningValue / 100.0;
    const qint32 value = m_UpDown1->value();
    m_lastTuningValue = value;
    ROTATE_TUNE(oldKHz < value / 100.0 ? 1 : -1);
    m_FRQDISP->setText(tuning::displayTextFor(value));
    m_onAirLine->setFrequency(value / 100.0);
    m_audio->retuned();
    if (m_follower->isTaking()) {
        // The receiver is there already: only the preselector follows.
        PRESELECTOR_SET();
        publishReceiverState();
        return;
    }
    m_frequencyCommandRunning = true;
    receiver().setFollowing(false);
    publishReceiverState();
    const auto send = [this] { return SENDFRQ(tuning::commandTextFor(m_UpDown1->value())); };
    // A frequency the receiver cannot take is refused without being sent;
    // asking again would only spin.
    if (receiver().takesFrequency(value))
        tuning::sendWithRetry(send);
    else
        send();
    m_frequencyCommandRunning = false;
    m_follower->allow();
    publishReceiverState();
}

void MAREND_FRM::ROTATE_TUNE(qint16 rightleft)
{
    if (!m_knobAnimation)
        return;
    m_knobX = nextKnobX(m_knobX, rightleft);
    m_PicClip1.setClipX(m_knobX);
    m_Picture1->setPixmap(m_PicClip1.clipped(m_Picture1->contentsRect().size()));
    m_Picture1->setAccessibleDescription(QStringLiteral("knob position %1 of 8").arg(m_knobX / KnobFrameStep + 1));
}

void MAREND_FRM::Picture1_MouseDown(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        step_frq(true);
    else if (button == Qt::RightButton)
        step_frq(false);
    QCoreApplication::processEvents();
}

void MAREND_FRM::step_frq(bool plusminmus)
{
    const qint64 increment = m_UpDown1->increment();
    const qint64 value = qint64(m_UpDown1->value()) + (plusminmus ? increment : -increment);
    // A value beyond the tuning range (or beyond 32 bits) is refused and the
    // frequency stays; the knob turns regardless.
    assignTuningValue(value);
    ROTATE_TUNE(plusminmus ? 1 : -1);
}

void MAREND_FRM::FRQSTEPDEFAULT_Click(int index)
{
    static const char *const steps[4] = {"900", "100", "10", "1"};
    if (index >= 0 && index < 4)
        m_FRQ_STEP->setText(QLatin1String(steps[index]));
}

void MAREND_FRM::FRQ_STEP_Change()
{
    bool ok = false;
    const qint32 step = num::roundToInt32(num::val(m_FRQ_STEP->text()), &ok);
    if (ok)
        m_UpDown3->setValue(step);   // refused outside 1..99999
}

void MAREND_FRM::UpDown3_Change()
{
    m_UpDown1->setIncrement(m_UpDown3->value());
    publishReceiverState();
}

void MAREND_FRM::MANUAL_BUTTON_Click()
{
    if (receiver().canReset())
        receiver().reset();
}

void MAREND_FRM::SELECT_TEXT()
{
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!field)
        return;
    field->setProperty(TagProperty, field->text());
    field->setSelection(0, field->text().length());
}

void MAREND_FRM::FRQDISP_KeyPress(int &keyAscii)
{
    keyAscii = tuning::keyascii_filter(keyAscii);
}

void MAREND_FRM::FRQDISP_KeyDown(int &keyCode, int shift)
{
    Q_UNUSED(shift);
    if (keyCode == tuning::KeyCodeEnter) {
        const double f = num::val(m_FRQDISP->text());
        if (f >= tuning::MinKHz && f <= tuning::MaxKHz) {
            SET_FRQ_UPDOWN();
            keyCode = 0;
        } else {
            // The frequency the receiver was last told, not the text the
            // field had when it got the focus: an Enter since then may have
            // tuned, and the display must never show another frequency.
            m_FRQDISP->setText(tuning::displayTextFor(m_UpDown1->value()));
        }
    } else if (keyCode == tuning::KeyCodeKeypadDecimal) {
        keyCode = tuning::KeyCodeFullStop;
    }
}

// --- Events -----------------------------------------------------------------

bool MAREND_FRM::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (!field)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        field->setProperty(LostWithWindowProperty,
                           textbox::losesFocusWithWindow(static_cast<QFocusEvent *>(event)->reason()));
        return false;
    }
    if (event->type() == QEvent::FocusIn) {
        if (!textbox::selectsTextOnFocus(static_cast<QFocusEvent *>(event)->reason(),
                                         field->property(LostWithWindowProperty).toBool()))
            return false;
        // The field takes the focus first; select once Qt has placed the
        // cursor for a mouse click, or the click would undo the selection.
        SELECT_TEXT();
        QMetaObject::invokeMethod(field, [field] { field->selectAll(); }, Qt::QueuedConnection);
        return false;
    }
    if (event->type() == QEvent::KeyPress)
        return filterKeyPress(field, static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

// Qt has one key event where the key handlers expect two: the key code
// first (key-down), then the typed character (key-press). Returns true when
// the event is consumed.
bool MAREND_FRM::filterKeyPress(QLineEdit *field, QKeyEvent *event)
{
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    int keyAscii = event->text().size() == 1 ? event->text().at(0).unicode() : -1;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        keyAscii = tuning::KeyEnter;

    if (field == m_FRQDISP) {
        int keyCode = -1;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            keyCode = tuning::KeyCodeEnter;
        else if (keypad && (event->key() == Qt::Key_Period || event->key() == Qt::Key_Comma))
            keyCode = tuning::KeyCodeKeypadDecimal;
        if (keyCode >= 0) {
            FRQDISP_KeyDown(keyCode, int(event->modifiers()));
            if (keyCode == tuning::KeyCodeFullStop) {
                field->insert(QStringLiteral("."));
                return true;
            }
        }
        if (keyAscii < 0)
            return false;
        int mapped = keyAscii;
        FRQDISP_KeyPress(mapped);
        return applyKeyAscii(field, keyAscii, mapped);
    }
    if (field == m_FRQ_FROM || field == m_SCAN_STEP || field == m_SCAN_DWELL) {
        if (keyAscii < 0)
            return false;
        return applyKeyAscii(field, keyAscii, tuning::keyascii_filter(keyAscii));
    }
    // A field without a key-press filter does not take Enter: it beeps.
    if (keyAscii == tuning::KeyEnter) {
        m_dialogs.beep();
        return true;
    }
    return false;
}
