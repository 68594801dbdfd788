#pragma once

#include "logbook/logstore.h"

#include <QDialog>
#include <QHash>

#include <functional>

class Dialogs;
class LargeTableView;
class LogCounter;
class LogTableModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Log": the reception log, newest first, in a paged grid like the search
// window's, filtered by text (station, remarks; accents and case aside),
// UTC days, a frequency range and the profile. "&Edit" opens the entry,
// "&Delete" asks first, "&Tune" recalls the entry's frequency and mode as a
// station recall does. Below the grid: entries shown, distinct stations,
// distinct countries, counted in slices between events (LogCounter) and
// shown when complete. The column widths are kept in VELM.INI, section
// "LOG", key COLWIDTHS, as the search window keeps its own.
class LogWindow : public QDialog
{
    Q_OBJECT
public:
    // tune receives the frequency text ("9420.00") and the mode.
    using Tune = std::function<void(const QString &frequency, const QString &mode)>;

    LogWindow(StationStore &store, Dialogs &dialogs, const QString &iniFile, Tune tune, QWidget *parent = nullptr);
    ~LogWindow() override;

    static QString title() { return QStringLiteral("Log"); }
    static QString deleteQuestion(const LogEntry &entry);
    static QString countsText(const LogCounts &counts);

    // Reads the filter fields and shows the first page and the counts.
    void refresh();
    LargeTableView *grid() const { return m_grid; }
    LogTableModel *model() const { return m_model; }
    LogCounter *counter() const { return m_counter; }

    void editCurrent();
    void deleteCurrent();
    void tuneCurrent();

protected:
    void done(int result) override;

private:
    const LogEntry *current() const;
    void saveWidths();

    StationStore &m_store;
    LogStore m_log;
    Dialogs &m_dialogs;
    QString m_iniFile;
    Tune m_tune;
    LogTableModel *m_model;
    LargeTableView *m_grid;
    QLineEdit *m_text;
    QLineEdit *m_from;
    QLineEdit *m_to;
    QLineEdit *m_frq1;
    QLineEdit *m_frq2;
    QComboBox *m_profile;
    QLabel *m_counts;
    LogCounter *m_counter;
    QLabel *m_error;
};
