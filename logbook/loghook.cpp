#include "logbook/loghook.h"

#include "app/numbers.h"
#include "app/profile.h"
#include "link/hamlibrules.h"
#include "logbook/logentrydialog.h"
#include "logbook/logfill.h"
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

qint64 openLogEntry(StationStore &store, QWidget *parent, const WindowReading &reading,
                    std::function<void()> showLogWindow)
{
    LogMoment moment;
    moment.utc = reading.utc;
    moment.frequencyKhz = num::val(reading.frequencyText);
    moment.mode = reading.mode.value_or(QString());
    moment.dbOverS9 = reading.dbOverS9;
    if (const std::optional<qint64> number = StationStore::recordNumber(reading.recalledTag); number && *number > 0)
        moment.recalledNumber = number;
    moment.recalledName = reading.recalledName;
    moment.recordings = reading.recordings;
    moment.profile = profile::current();
    const int model = hamlib::receiverModel(hamlib::storedReceiverText());
    moment.receiver = model == 0 ? QStringLiteral("built-in") : QStringLiteral("Hamlib model %1").arg(model);
    const QList<ScheduleLine> onAir = onAirAt(store, moment);
    LogStore log(store);
    LogEntryDialog dialog(log, filledEntry(moment, onAir), onAir, parent);
    dialog.setShowLogWindow(std::move(showLogWindow));
    dialog.exec();
    return dialog.savedNumber();
}

void showLogWindow(StationStore &store, Dialogs &dialogs, const QString &iniFile, QWidget *parent,
                   RigctlHost &control)
{
    QWidget *over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent;
    const auto tune = [&control](const QString &khz, const QString &mode) {
        control.tune(qRound64(num::val(khz) * 1000.0), ChangeOrigin::Window);
        if (!mode.isEmpty() && control.receiverState().modeSettable)
            control.setMode(mode, ChangeOrigin::Window);
    };
    LogWindow window(store, dialogs, iniFile, tune, over);
    window.exec();
}

} // namespace logbook
