#pragma once

#include <QObject>

class MAREND_FRM;
class QSessionManager;
class QSocketNotifier;
class SettingsWriteReport;

// SIGTERM, SIGHUP and SIGINT as an event of the GUI thread. The handler
// itself only writes the signal's number into a pipe (async-signal-safe);
// the event loop watches the pipe's other end and emits received(). One
// instance per process.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Creates the pipe and installs the handlers; false with a reason.
    bool install(QString *error);

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;   // this instance owns the pipe and the handlers
};

// Ends the run the way the windows' close boxes do: an open dialog or
// message box is closed first (its own unload runs and writes its keys),
// then the main window is closed, which waits for a running scan to stop and
// then runs its unload; then the serial port is closed, which releases its
// lock file, and the event loop ends with status 0. Used on a termination
// signal and when the desktop session ends.
class OrderlyEnd : public QObject
{
    Q_OBJECT
public:
    OrderlyEnd(MAREND_FRM &form, SettingsWriteReport *report, QObject *parent = nullptr);

    // Starts the end; further calls while it runs change nothing.
    void request();
    bool requested() const { return m_requested; }

    // Connects the signals and the session manager's commit request.
    void watch(TerminationSignals &termination);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void step();
    void finish();

    MAREND_FRM &m_form;
    SettingsWriteReport *m_report;
    bool m_requested = false;
    bool m_finished = false;
};
