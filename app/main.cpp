// MAREND: control program for an HF communications receiver on a serial line.

#include "app/allocator.h"
#include "app/artwork.h"
#include "app/commandline.h"
#include "app/filelocations.h"
#include "app/marend_frm.h"
#include "app/orderlyend.h"
#include "app/profile.h"
#include "app/singleinstance.h"
#include "app/velmcode.h"
#include "app/windowactivation.h"
#include "app/writefailurereport.h"
#include "link/class_mcomm.h"
#include "link/mcomm.h"
#include "ui/dialogs.h"
#include "ui/looks.h"
#include "web/passwordcommand.h"
#include "web/webservice.h"

#include <QApplication>
#include <QWindow>

#include <cstdio>

namespace {

// Creates the main window when it does not exist yet, loads it and shows it.
void Main(MAREND_FRM &form)
{
    if (!form.isLoaded())
        form.Form_Load();
    form.show();
}

// Brings the window of this copy to the front: an open dialog over it if
// there is one, else the main window (restored when minimised).
void raiseWindows(MAREND_FRM &form)
{
    QWidget *window = QApplication::activeModalWidget();
    if (!window)
        window = &form;
    if (form.isMinimized())
        form.showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    activateWindowById(window->winId());
}

// The command line, read before the window system is reached, so that
// --help and --version work without a display.
StartOptions readCommandLine(int argc, char *argv[])
{
    QCoreApplication probe(argc, argv);
    return parseCommandLine(QCoreApplication::arguments());
}

} // namespace

int main(int argc, char *argv[])
{
    allocator::mergeFreedBlocksAtOnce();
    const StartOptions options = readCommandLine(argc, argv);
    if (options.action == StartOptions::Action::ShowText) {
        std::fputs(qPrintable(options.text), stdout);
        return 0;
    }
    if (options.action == StartOptions::Action::UsageError) {
        std::fputs(qPrintable(options.text), stderr);
        return 2;
    }
    profile::setCurrent(options.profile);
    if (options.action == StartOptions::Action::SetWebPassword) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("MAREND"));
        QCoreApplication::setApplicationName(QStringLiteral("MAREND"));
        return web::runPasswordCommand(options.webRole);
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("MAREND"));
    QApplication::setApplicationName(QStringLiteral("MAREND"));
    // The desktop entry's name: window managers match the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral(MAREND_APP_ID));
    QApplication::setWindowIcon(artwork::applicationIcon());

    looks::applyProgramLook(app, artwork::faceColor());

    // One copy per profile: a second start brings the first one's window
    // to the front and ends.
    SingleInstance instance(velmFilePath(VelmFile::Settings) + u'\n'
                            + velmFilePath(VelmFile::UserSettings));
    switch (instance.claim()) {
    case SingleInstance::Claim::First:
        break;
    case SingleInstance::Claim::Running: {
        const QString which = options.profile.isEmpty()
                                  ? QStringLiteral("the default profile")
                                  : QStringLiteral("profile %1").arg(options.profile);
        if (instance.raiseRunning(30000))
            return 0;
        std::fprintf(stderr, "MAREND: %s runs already (PID %lld) but did not answer: %s\n",
                     qPrintable(which), qint64(instance.runningPid()), qPrintable(instance.error()));
        return 1;
    }
    case SingleInstance::Claim::Failed:
        std::fprintf(stderr, "MAREND: %s; a second start of this profile will not be noticed\n",
                     qPrintable(instance.error()));
        break;
    }

    VelmCode values;
    QtDialogs dialogs;
    SettingsWriteReport writeReport(dialogs);
    DBusPortSwitcher switcher;
    MAREND_FRM form(values, dialogs);
    form.setPortSwitcher(&switcher);

    // A logout, a shutdown or Ctrl+C closes the windows as their close boxes
    // do, so nothing shown is lost and the port's lock file goes with it.
    TerminationSignals termination;
    OrderlyEnd orderlyEnd(form, &writeReport);
    QString signalError;
    if (termination.install(&signalError))
        orderlyEnd.watch(termination);
    else
        std::fprintf(stderr, "MAREND: %s\n", qPrintable(signalError));

    // The class the port switcher calls back. It is on the bus before the
    // window loads: the switcher may call it while the load waits for the
    // switcher's own answer, and the name must be ours by then or the bus
    // would start a second program. A call that comes before the window has
    // loaded loads it first (but not again while it is loading).
    class_mcomm exported(class_mcomm::PortHost{});
    exported.setReceiverHost([&form]() -> Receiver * {
        if (!form.isLoaded() && !form.isLoading())
            form.Form_Load();
        return &form.receiver();
    });
    QObject::connect(&exported, &class_mcomm::portRequestHandled, &form, &MAREND_FRM::refreshPortState);
    if (!exported.registerOnBus())
        std::fprintf(stderr, "MAREND: %s\n", qPrintable(exported.registrationError()));

    QObject::connect(&instance, &SingleInstance::raiseRequested, &form, [&form] { raiseWindows(form); });

    Main(form);
    // The browser page (WEB_PORT), read once at start like the control port.
    WebService web(form, form.Data1(), values.INI_FILE);
    web.start();
    return app.exec();
}
