/*
 * Connects the main window's Log button to the log dialogs. attachLogButton adds Ctrl+L and a
 * context-menu action that opens the log window. openLogEntry fills "Log entry" from the program's
 * log control and runs it modally. showLogWindow runs the log window with a tune callback that
 * drives the receiver through RigctlHost.
 */
#include "logbook/loghook.h"

#include "app/numbers.h"
#include "logbook/logcontrol.h"
#include "logbook/logentrydialog.h"
#include "logbook/logstore.h"
#include "logbook/logwindow.h"
#include "netcontrol/rigctlhost.h"
#include "stations/stationstore.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QShortcut>

namespace logbook {

void attachLogButton(QPushButton *button, std::function<void()> showLogWindow)
{
    // The shortcut belongs to the button's window, so Ctrl+L works anywhere in it. It clicks only
    // an enabled button, so a disabled Log stays unreachable.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), button->window());
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled())
            button->click();
    });
    auto *window = new QAction(QStringLiteral("Log"), button);
    window->setObjectName(QStringLiteral("LOG_WINDOW_ACTION"));
    QObject::connect(window, &QAction::triggered, button, std::move(showLogWindow));
    button->addAction(window);
    button->setContextMenuPolicy(Qt::ActionsContextMenu);
}

qint64 openLogEntry(LogControl &control, QWidget *parent, std::function<void()> showLogWindow)
{
    const LogFilling filling = control.fillEntry();
    // A LogStore over the control's station store, living only as long as the dialog.
    LogStore log(control.logStations());
    LogEntryDialog dialog(log, filling.entry, filling.onAir, parent);
    dialog.setShowLogWindow(std::move(showLogWindow));
    dialog.exec();
    return dialog.savedNumber();
}

void showLogWindow(StationStore &store, Dialogs &dialogs, const QString &iniFile, QWidget *parent,
                   RigctlHost &control)
{
    // Opens over an open modal dialog, such as "Log entry", rather than behind it.
    QWidget *over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent;
    const auto tune = [&control](const QString &khz, const QString &mode) {
        // The kHz text is multiplied by 1000 and rounded, so "9410.5" tunes to 9410500.
        control.tune(qRound64(num::val(khz) * 1000.0), ChangeOrigin::Window);
        // The mode is sent only when it is non-empty and the receiver lets modes be set.
        if (!mode.isEmpty() && control.receiverState().modeSettable)
            control.setMode(mode, ChangeOrigin::Window);
    };
    LogWindow window(store, dialogs, iniFile, tune, over);
    window.exec();
}

} // namespace logbook
