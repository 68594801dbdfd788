// The main window as the program's control host: the network control port
// and the browser page tune, step, scan and recall through the same
// handlers as the window's controls, and every change of state is
// published with what made it. Also what the log reads for an entry, and
// the wiring of the scan loop and of the following of a reporting receiver.

#include "app/marend_frm.h"

#include "app/audiohooks.h"
#include "app/inifile.h"
#include "app/velmcode.h"
#include "app/windowsettings.h"
#include "link/hamlibrules.h"
#include "link/receiverfollower.h"
#include "netcontrol/rigctlserver.h"
#include "stations/onairline.h"
#include "stations/stationactions.h"
#include "tuning/frequencyentry.h"
#include "tuning/modelist.h"
#include "tuning/scanloop.h"
#include "tuning/scanrange.h"
#include "ui/statusbar.h"
#include "ui/updown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>

namespace {

using windowsettings::Section;

} // namespace

void MAREND_FRM::createFollower()
{
    ReceiverFollower::Hooks hooks;
    hooks.busy = [this] { return m_scan->isRunning() || m_frequencyCommandRunning; };
    hooks.tuningValue = [this] { return qint64(m_UpDown1->value()); };
    hooks.valueFor = &tuning::followedTuningValue;
    hooks.inRange = &tuning::isTuningValue;
    hooks.assign = [this](qint64 value) {
        const OriginScope scope(*this, ChangeOrigin::Receiver);
        assignTuningValue(value);
    };
    hooks.showOnly = [this](qint64 value) { m_FRQDISP->setText(tuning::displayTextFor(qint32(value))); };
    hooks.showLevel = [this](std::optional<int> dbOverS9) { showSignalLevel(dbOverS9); };
    hooks.showLinkState = [this](qint16 state) {
        setStatusPanel1(state == ReceiverLink::OnLine ? QStringLiteral("ON LINE") : QStringLiteral("OFF LINE"));
        refreshPortState();
    };
    hooks.changed = [this] {
        const OriginScope scope(*this, ChangeOrigin::Receiver);
        publishReceiverState();
    };
    m_follower = new ReceiverFollower(m_receivers, std::move(hooks), this);
    connect(m_follower, &ReceiverFollower::followed, this, &MAREND_FRM::frequencyFollowed);
}

void MAREND_FRM::createScanLoop()
{
    ScanLoop::Hooks hooks;
    hooks.tuneTo = [this](float kHz) {
        const OriginScope scope(*this, m_scanOrigin);
        m_FRQDISP->setText(scanDisplayText(kHz));
        m_knobAnimation = false;
        SET_FRQ_UPDOWN();
        m_knobAnimation = true;
        ROTATE_TUNE(1);
    };
    hooks.dwellSeconds = [this] { return dwellSeconds(m_pageScan ? m_pageScan->dwellMs : m_SCAN_DWELL->text()); };
    hooks.loops = [this] { return m_pageScan ? m_pageScan->loop : m_CHK_LOOP->checkState() != Qt::Unchecked; };
    hooks.signalStop = [this] { return signalStopSettings(); };
    hooks.readLevel = [this] {
        const OriginScope scope(*this, m_scanOrigin);
        const std::optional<int> level = receiver().strength();
        showSignalLevel(level);
        publishReceiverState();
        return level;
    };
    hooks.pollSeconds = [this] { return receiver().pollIntervalSeconds(); };
    hooks.audioProbe = [this] { return m_audio->probe(); };
    hooks.signalHeld = [this] { m_audio->scanHeld(); };
    hooks.signalLeft = [this] { m_audio->scanMovedOn(); };
    hooks.begun = [this] {
        const OriginScope scope(*this, m_scanOrigin);
        m_audio->scanStarted(receiver().reportsLevel());
        receiver().setFollowing(false);
        publishReceiverState();
        SCAN_BLOKADA(1);
    };
    hooks.ending = [this] { SCAN_BLOKADA(0); };
    hooks.ended = [this] {
        const OriginScope scope(*this, m_scanOrigin);
        m_audio->scanEnded();
        m_follower->allow();
        m_pageScan.reset();
        publishReceiverState();
        if (m_closeAfterScan)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    };
    m_scan = new ScanLoop(std::move(hooks), this);
    connect(m_scan, &ScanLoop::pausedChanged, this, [this](bool paused) {
        m_SCAN_SUSPEND->setText(paused ? QStringLiteral("Continue") : QStringLiteral("Pause"));
        publishReceiverState();
    });
}

bool MAREND_FRM::isScanning() const { return m_scan->isRunning(); }

qint16 MAREND_FRM::lastLinkState() const { return m_follower->linkState(); }

// --- Network control --------------------------------------------------------

// The control port is read once, at load. A port that cannot be opened is
// reported on stderr and the program runs on without it: the window shows
// nothing of the port.
void MAREND_FRM::startRigctl()
{
    const QString &ini = m_values.INI_FILE;
    const rigctl::ListenSettings settings = rigctl::listenSettings(
        INI_READ(Section, QStringLiteral("RIGCTL_PORT"), QString(), ini),
        INI_READ(Section, QStringLiteral("RIGCTL_ADDRESS"), QString(), ini));
    if (!settings.error.isEmpty())
        std::fprintf(stderr, "MAREND: %s\n", qPrintable(settings.error));
    if (!settings.enabled)
        return;
    m_rigctl = new RigctlServer(*this, this);
    m_rigctl->setObjectName(QStringLiteral("rigctlServer"));
    if (!m_rigctl->listen(settings.address, settings.port))
        std::fprintf(stderr, "MAREND: rigctl port %s:%u: %s\n", qPrintable(settings.address.toString()),
                     unsigned(settings.port), qPrintable(m_rigctl->errorString()));
}

// A frequency from outside is tuned as if typed: the kHz text goes into
// the display and the display's tuning runs, so knob, link with its retries,
// status bar and preselector follow as they do for the operator. The
// caller has checked the range, so the assignment always sends. It runs
// between window events.
int MAREND_FRM::tune(qint64 hz, ChangeOrigin origin)
{
    const OriginScope scope(*this, origin);
    m_FRQDISP->setText(tuning::displayTextFor(qint32(hz / 10)));
    SET_FRQ_UPDOWN();
    return m_follower->linkState();
}

// "On line" holds only while the port that acknowledged is still held: a
// port handed back or lost may meet a receiver that was tuned elsewhere.
rigctl::ReceiverState MAREND_FRM::receiverState() const
{
    rigctl::ReceiverState state;
    state.frequencyHz = qint64(m_UpDown1->value()) * 10;
    state.scanning = m_scan->isRunning();
    state.tuning = m_frequencyCommandRunning;
    state.onLine = m_follower->linkState() == ReceiverLink::OnLine && m_receivers.current().portOpen();
    const Receiver &current = m_receivers.current();
    state.mode = current.lastMode().value_or(QString()).toLatin1();
    state.strength = current.lastStrength();
    state.modeSettable = current.hasMode();
    return state;
}

// A mode from outside: set as a recalled station's mode is, when Hamlib
// knows it.
int MAREND_FRM::setMode(const QString &mode, ChangeOrigin origin)
{
    const OriginScope scope(*this, origin);
    if (!receiver().hasMode() || !hamlib::knownModeName(mode))
        return UnknownMode;
    // The mode list sets it, shows it and publishes the change.
    return m_modeList->setMode(mode) ? Acknowledged : ReceiverError;
}

ControlState MAREND_FRM::controlState() const
{
    ControlState state;
    state.receiver = receiverState();
    state.display = m_FRQDISP->text();
    state.linkText = m_StatusBar1->panelText(1);
    state.station = m_STATION->text();
    state.onAir = m_LBL_ONAIR->text();
    state.step = m_UpDown3->value();
    for (int i = 0; i < 4; ++i) {
        if (m_FRQSTEPDEFAULT[i]->isChecked())
            state.stepPreset = i;
    }
    state.levelText = signalLevelText();
    state.scanning = m_scan->isRunning();
    state.scanPaused = m_scan->isPaused();
    state.scanHeldBySignal = m_scan->isHeldBySignal();
    state.scanKHz = m_scan->where();
    state.lastOrigin = m_lastOrigin;
    return state;
}

int MAREND_FRM::step(int direction, ChangeOrigin origin)
{
    if (m_scan->isRunning() || direction == 0)
        return Refused;
    const OriginScope scope(*this, origin);
    step_frq(direction > 0);
    return m_follower->linkState();
}

bool MAREND_FRM::setStep(qint32 tenHz, ChangeOrigin origin)
{
    if (m_scan->isRunning() || tenHz < 1 || tenHz > 99999)
        return false;
    const OriginScope scope(*this, origin);
    m_FRQ_STEP->setText(QString::number(tenHz));
    return true;
}

bool MAREND_FRM::selectStepPreset(int index, ChangeOrigin origin)
{
    if (m_scan->isRunning() || index < 0 || index > 3)
        return false;
    const OriginScope scope(*this, origin);
    m_FRQSTEPDEFAULT[index]->setChecked(true);
    FRQSTEPDEFAULT_Click(index);
    return true;
}

// A scan from outside runs the window's loop with the values it brought;
// it begins once the caller is back in the event loop, as a click would.
bool MAREND_FRM::startScan(const ScanRequest &request, ChangeOrigin origin)
{
    if (m_scan->isRunning())
        return false;
    QMetaObject::invokeMethod(this, [this, request, origin] {
        if (m_scan->isRunning())
            return;
        m_scanOrigin = origin;
        m_pageScan = request;
        m_scan->runRange([this] {
            const ScanRequest &r = m_pageScan ? *m_pageScan : ScanRequest();
            return ScanRange::fromFields(r.toKHz, r.stepHz, r.fromKHz);
        });
    }, Qt::QueuedConnection);
    return true;
}

void MAREND_FRM::stopScan(ChangeOrigin origin)
{
    const OriginScope scope(*this, origin);
    m_scan->stop();
    publishReceiverState();
}

void MAREND_FRM::setScanPaused(bool paused, ChangeOrigin origin)
{
    if (!m_scan->isRunning())
        return;
    const OriginScope scope(*this, origin);
    m_scan->setPaused(paused);
}

QList<audio::RecordedFile> MAREND_FRM::recentRecordings() const
{
    return m_audio ? m_audio->monitor().recentRecordings() : QList<audio::RecordedFile>();
}

bool MAREND_FRM::recallStation(qint64 number, ChangeOrigin origin)
{
    if (m_scan->isRunning() || number <= 0)
        return false;
    QSqlError error;
    const std::optional<StationRecord> found = m_Data1.findStation(number, &error);
    if (!found)
        return false;
    const OriginScope scope(*this, origin);
    m_stations->recall(*found);
    publishReceiverState();
    return true;
}

// --- The log ------------------------------------------------------------------

// During a scan the receiver is not asked: the stop's last reading counts.
logbook::WindowReading MAREND_FRM::logReading()
{
    Receiver &r = receiver();
    return {m_onAirLine->now(), m_FRQDISP->text(),
            r.hasMode() ? (isScanning() ? r.lastMode() : r.mode()) : std::nullopt,
            r.reportsLevel() ? (isScanning() ? r.lastStrength() : r.strength()) : std::nullopt,
            m_STATION->property("tag").toString(), m_STATION->text(), recentRecordings()};
}

StationStore &MAREND_FRM::logStations() { return m_Data1; }

void MAREND_FRM::publishReceiverState()
{
    m_lastOrigin = m_origin;
    if (m_rigctl)
        m_rigctl->hostChanged();
    emit events().stateChanged(m_origin);
}
