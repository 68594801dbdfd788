#include "app/orderlyend.h"

#include "app/marend_frm.h"
#include "app/vberror.h"
#include "app/writefailurereport.h"
#include "link/serialport.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

const int TerminationSignalNumbers[] = {SIGTERM, SIGHUP, SIGINT};

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals()
{
    if (!m_installed)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : TerminationSignalNumbers)
        sigaction(number, &action, nullptr);
    delete m_notifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

bool TerminationSignals::install(QString *error)
{
    if (signalPipe[0] >= 0) {
        *error = QStringLiteral("termination signals are already watched");
        return false;
    }
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        signalPipe[0] = signalPipe[1] = -1;
        return false;
    }
    m_installed = true;
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : TerminationSignalNumbers) {
        if (sigaction(number, &action, nullptr) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    return true;
}

void TerminationSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit received(bytes[i]);
    }
}

OrderlyEnd::OrderlyEnd(MAREND_FRM &form, SettingsWriteReport *report, QObject *parent)
    : QObject(parent), m_form(form), m_report(report)
{
}

void OrderlyEnd::watch(TerminationSignals &termination)
{
    connect(&termination, &TerminationSignals::received, this, &OrderlyEnd::request);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &OrderlyEnd::request);
}

void OrderlyEnd::request()
{
    if (m_requested)
        return;
    m_requested = true;
    if (m_report)
        m_report->setBoxesAllowed(false);
    m_form.installEventFilter(this);
    step();
}

void OrderlyEnd::step()
{
    if (m_finished)
        return;
    // The load is still running (it waits for the port switcher, say): the
    // window closes once it stands.
    if (m_form.isLoading()) {
        QTimer::singleShot(100, this, &OrderlyEnd::step);
        return;
    }
    // The dialog on top first: its close box unloads it, and the handler
    // that opened it returns before the main window goes.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != &m_form) {
        modal->close();
        if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && dialog->isVisible())
            dialog->reject();
        if (modal->isVisible())
            modal->hide();
        QTimer::singleShot(0, this, &OrderlyEnd::step);
        return;
    }
    // A running scan defers this close and closes the window itself once
    // it has stopped; the window's hiding then finishes the end.
    if (m_form.isVisible())
        m_form.close();
    if (!m_form.isVisible())
        finish();
}

void OrderlyEnd::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    try {
        m_form.MSComm1().setPortOpen(false);
    } catch (const VbError &) {
        // a port that was not open has nothing to release
    }
    QCoreApplication::quit();
}

bool OrderlyEnd::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_form && event->type() == QEvent::Hide && m_requested)
        QTimer::singleShot(0, this, &OrderlyEnd::finish);
    return QObject::eventFilter(watched, event);
}
