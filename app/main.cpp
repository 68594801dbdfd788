// MAREND: control program for an HF communications receiver on a serial line.

#include "app/artwork.h"
#include "app/marend_frm.h"
#include "app/orderlyend.h"
#include "app/velmcode.h"
#include "app/writefailurereport.h"
#include "link/class_mcomm.h"
#include "link/mcomm.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QFont>

#include <cstdio>

namespace {

// Creates the main window when it does not exist yet, loads it and shows it.
void Main(MAREND_FRM &form)
{
    if (!form.isLoaded())
        form.Form_Load();
    form.show();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("MAREND"));
    QApplication::setApplicationName(QStringLiteral("MAREND"));
    // The desktop entry's name: window managers match the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral(MAREND_APP_ID));
    QApplication::setWindowIcon(artwork::applicationIcon());

    // The layout was made for 8-point dialog type; a metric-compatible sans
    // serif keeps the captions inside their boxes.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    QApplication::setFont(font);
    // Small check marks, as on the layout's original platform, so the
    // captions beside them keep their full width.
    app.setStyleSheet(QStringLiteral(
        "QCheckBox, QRadioButton { spacing: 3px; }"
        "QCheckBox::indicator, QRadioButton::indicator { width: 11px; height: 11px; }"));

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

    Main(form);
    return app.exec();
}
