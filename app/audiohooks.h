#pragma once

#include "audio/audiomonitor.h"
#include "tuning/signalprobe.h"

#include <QObject>

#include <functional>
#include <memory>

class Dialogs;
class QLabel;
class QPushButton;
class StatusBar;

// The main window's audio: the "Record" button (and Ctrl+R), the level
// panel of the status bar right of the signal level, the message when a
// recording ends by itself, and the scan's questions to the audio. With no
// input chosen nothing of it is shown and nothing changes.
class AudioHooks : public QObject
{
    Q_OBJECT
public:
    using Subject = std::function<audio::RecordingSubject()>;

    // iniFile is kept by reference: the window sets its VELM.INI path at load.
    AudioHooks(QWidget *window, StatusBar *bar, Dialogs &dialogs, const QString &iniFile, Subject subject);

    // The station a recording is named after: the on-air line's first
    // station, else the recalled one.
    static QString stationFor(const QLabel *onAir, const QLabel *recalled);
    // The receiver chosen in the options, as the options list it.
    static QString receiverName();

    // Reads the chosen input again (after the options dialog).
    void reload();
    // The tuned frequency changed: a recording goes on in a new file.
    void retuned();
    void RECORD_Click();

    // A scan starts: the audio decides its signal stop when the receiver
    // reports no level, or SCAN_SIGNAL_SOURCE is "audio" (and an input is
    // chosen); its noise floor starts afresh.
    void scanStarted(bool receiverReportsLevel);
    void scanEnded();
    bool decidesSignalStop() const { return m_probe != nullptr; }
    // The scan's probe while the audio decides its signal stop.
    tuning::SignalProbe *probe() const { return m_probe.get(); }
    // The scan holds on a signal / moves on: with SCAN_RECORD the signal is
    // recorded from two seconds before the hold until the scan moves on.
    void scanHeld();
    void scanMovedOn();

    audio::AudioMonitor &monitor() { return m_monitor; }
    QPushButton *recordButton() const { return m_RECORD; }
    int levelPanel() const { return m_panel; }

private:
    void refresh();

    QWidget *m_window;
    StatusBar *m_bar;
    Dialogs &m_dialogs;
    const QString &m_iniFile;   // the window's VELM.INI path, set at its load
    Subject m_subject;
    audio::AudioMonitor m_monitor;
    QPushButton *m_RECORD = nullptr;
    int m_panel = 0;
    bool m_scanRecording = false;
    std::unique_ptr<tuning::SignalProbe> m_probe;
};
