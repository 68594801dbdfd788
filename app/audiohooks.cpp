/*
 * Connects the window's audio monitor to its controls. The constructor builds the hidden Record
 * button and its Ctrl+R shortcut, routes the monitor's signals to the button, the level panel and
 * a queued message box, then calls reload. reload shows the button and adds the panel once an
 * input is enabled. A scan calls scanStarted and scanEnded around its run, and scanHeld and
 * scanMovedOn around each stop; m_scanRecording marks a recording the scan began, so that only
 * such a recording is stopped when the scan moves on.
 */
#include "app/audiohooks.h"

#include "audio/audiosignalprobe.h"
#include "link/hamlibrules.h"
#include "ui/dialogs.h"
#include "ui/statusbar.h"
#include "ui/twips.h"

#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

namespace {

// Under the options button, right of the preselector line's text.
const QRect RecordPlace(5070, 3630, 1095, 375);
constexpr int LevelPanelWidth = 76;
constexpr int SignalLevelPanel = 6;

} // namespace

// The monitor's lambda captures iniFile by reference, so it returns the path the window holds when
// asked rather than the one at construction.
AudioHooks::AudioHooks(QWidget *window, StatusBar *bar, Dialogs &dialogs, const QString &iniFile, Subject subject)
    : QObject(window), m_window(window), m_bar(bar), m_dialogs(dialogs), m_iniFile(iniFile),
      m_subject(std::move(subject)), m_monitor([&iniFile] { return iniFile; })
{
    m_RECORD = new QPushButton(QStringLiteral("Record"), window);
    m_RECORD->setObjectName(QStringLiteral("RECORD"));
    m_RECORD->setGeometry(twipsRect(RecordPlace.x(), RecordPlace.y(), RecordPlace.width(), RecordPlace.height()));
    m_RECORD->setCheckable(true);
    m_RECORD->setToolTip(QStringLiteral("Record the receiver's audio (Ctrl+R)"));
    // Stays hidden until reload finds an input enabled.
    m_RECORD->hide();
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), window);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // The shortcut does nothing while no input is chosen, as the button is then hidden.
        if (m_RECORD->isVisible())
            RECORD_Click();
    });
    connect(m_RECORD, &QPushButton::clicked, this, &AudioHooks::RECORD_Click);
    connect(&m_monitor, &audio::AudioMonitor::levelChanged, this, &AudioHooks::refresh);
    connect(&m_monitor, &audio::AudioMonitor::problemChanged, this, &AudioHooks::refresh);
    // Keeps the button's checked state in step when a recording starts or ends without a click.
    connect(&m_monitor, &audio::AudioMonitor::recordingChanged, this, [this](bool on) {
        m_RECORD->setChecked(on);
    });
    connect(&m_monitor, &audio::AudioMonitor::recordingFailed, this, [this](const QString &message) {
        // A failed recording also drops the scan's mark, so scanMovedOn will not stop anything
        // afterwards.
        m_scanRecording = false;
        // Shown after the audio's own signal has returned, so that a scan
        // or a recording on another thread is never held by the box.
        QMetaObject::invokeMethod(this, [this, message] { m_dialogs.msgBox(m_window, message, Dialogs::OkOnly); },
                                  Qt::QueuedConnection);
    });
    reload();
}

QString AudioHooks::stationFor(const QLabel *onAir, const QLabel *recalled)
{
    // Only the text before the first ", " counts: "A, B" gives "A". An empty or missing on-air
    // label falls back to the recalled one.
    const QString onAirName = onAir ? onAir->text().section(QStringLiteral(", "), 0, 0).trimmed() : QString();
    if (!onAirName.isEmpty())
        return onAirName;
    return recalled ? recalled->text().trimmed() : QString();
}

QString AudioHooks::receiverName()
{
    const int model = hamlib::receiverModel(hamlib::storedReceiverText());
    // Model 0 is the built-in receiver; a number missing from the list still gets a name.
    if (model == 0)
        return QStringLiteral("Built-in receiver");
    for (const hamlib::Model &known : hamlib::models())
        if (known.number == model)
            return known.text();
    return QStringLiteral("Hamlib model %1").arg(model);
}

void AudioHooks::reload()
{
    m_monitor.reload();
    m_RECORD->setVisible(m_monitor.enabled());
    // The panel is added at most once; m_panel stays 0 until then, and disabling the input later
    // keeps the panel.
    if (m_monitor.enabled() && m_panel == 0)
        m_panel = m_bar->addPanel(StatusBar::Kind::Text, LevelPanelWidth, SignalLevelPanel);
    refresh();
}

void AudioHooks::refresh()
{
    if (m_panel == 0)
        return;
    m_bar->setPanelText(m_panel, m_monitor.statusText());
    m_bar->setPanelToolTip(m_panel, m_monitor.problemText().isEmpty()
                                        ? QStringLiteral("Audio level (RMS over 100 ms)")
                                        : m_monitor.problemText());
}

void AudioHooks::retuned()
{
    // Only a running recording is split into a new file.
    if (m_monitor.isRecording())
        m_monitor.retuned(m_subject());
}

void AudioHooks::RECORD_Click()
{
    // A click takes over from the scan, so scanMovedOn will not stop a recording the user started
    // or kept.
    m_scanRecording = false;
    m_monitor.toggleRecording(m_subject());
    m_RECORD->setChecked(m_monitor.isRecording());
}

void AudioHooks::scanStarted(bool receiverReportsLevel)
{
    // The old probe is dropped first, so each scan starts with a fresh noise floor and no input
    // means no probe.
    m_probe.reset();
    if (!m_monitor.enabled())
        return;
    const audio::AudioScanSettings settings = audio::AudioScanSettings::read(m_iniFile);
    // The receiver's own level is used unless the settings prefer the audio.
    if (receiverReportsLevel && !settings.preferAudio)
        return;
    m_probe = std::make_unique<audio::AudioSignalProbe>([this] { return m_monitor.level(); }, settings.marginDb);
}

void AudioHooks::scanEnded()
{
    m_probe.reset();
}

void AudioHooks::scanHeld()
{
    // A recording already running belongs to the user and is neither restarted nor marked as the
    // scan's.
    if (m_monitor.isRecording() || !audio::AudioScanSettings::read(m_iniFile).recordStops)
        return;
    m_scanRecording = true;
    m_monitor.startRecording(m_subject(), true);
}

void AudioHooks::scanMovedOn()
{
    if (!m_scanRecording)
        return;
    m_scanRecording = false;
    m_monitor.stopRecording();
}
