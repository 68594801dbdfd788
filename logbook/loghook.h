#pragma once

#include "audio/recordinghistory.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class Dialogs;
class RigctlHost;
class QPushButton;
class QWidget;
class StationStore;

// The main window's part of the log: its "&Log" button and what it opens.
namespace logbook {

// Ctrl+L clicks the button too, and its context menu holds "Log" (the log
// window), which showLogWindow opens.
void attachLogButton(QPushButton *button, std::function<void()> showLogWindow);

// What the window reads when "&Log" is pressed.
struct WindowReading
{
    QDateTime utc;                   // the window's clock
    QString frequencyText;           // the frequency box
    std::optional<QString> mode;     // the receiver's, when it has modes
    std::optional<int> dbOverS9;     // the receiver's signal, when it reports one
    QString recalledTag;             // the current station: record number and name
    QString recalledName;
    QList<audio::RecordedFile> recordings;   // the audio's files of late
};

} // namespace logbook

class LogControl;

namespace logbook {

// Opens "Log entry" filled through the program's log (control), modal
// over parent; returns the Number of the saved entry (0 when cancelled).
// Its "L&og" button runs showLogWindow.
qint64 openLogEntry(LogControl &control, QWidget *parent, std::function<void()> showLogWindow = {});

// Opens "Log" modal over parent; its "&Tune" goes through the program's
// control interface: the entry's frequency as a typed one, then its mode
// where the receiver has modes.
void showLogWindow(StationStore &store, Dialogs &dialogs, const QString &iniFile, QWidget *parent,
                   RigctlHost &control);

} // namespace logbook
