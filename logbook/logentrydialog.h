#pragma once

#include "logbook/logentry.h"
#include "stations/schedule.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class LogStore;

// "Log entry": one reception, filled in by the main window, every field
// editable. "SINPO" takes only what SINPO and SIO allow and says why
// otherwise; Enter saves ("&Save" is the default button), Escape cancels.
// The station box lists every schedule line on the air at the frequency,
// each with its language and target; picking one takes its texts.
class LogEntryDialog : public QDialog
{
    Q_OBJECT
public:
    LogEntryDialog(LogStore &log, const LogEntry &entry, const QList<ScheduleLine> &onAir,
                   QWidget *parent = nullptr);

    // The entry as the fields hold it now; nullopt with the reason when a
    // field cannot be stored.
    std::optional<LogEntry> entry(QString *reason) const;
    // The Number of the saved entry (0 before saving).
    qint64 savedNumber() const { return m_saved; }

    static QString title() { return QStringLiteral("Log entry"); }

    void accept() override;
    // What "L&og" opens (the log window); without it the button is hidden.
    void setShowLogWindow(std::function<void()> show);

private:
    void stationChosen(int index);
    void showSinpoReason();

    LogStore &m_log;
    LogEntry m_base;
    QList<ScheduleLine> m_onAir;
    std::optional<LogEntry> m_chosen;   // the station texts the operator started from
    qint64 m_saved = 0;

    QLineEdit *m_utc;
    QLineEdit *m_end;
    QLineEdit *m_frequency;
    QLineEdit *m_mode;
    QComboBox *m_station;
    QLineEdit *m_country;
    QLineEdit *m_language;
    QLineEdit *m_target;
    QLineEdit *m_site;
    QLineEdit *m_sinpo;
    QLineEdit *m_signal;
    QLineEdit *m_remarks;
    QLineEdit *m_recording;
    QLabel *m_noSchedule;
    QLabel *m_reason;
    QPushButton *m_logWindow;
    std::function<void()> m_showLogWindow;
};
