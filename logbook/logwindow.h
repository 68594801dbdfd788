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
class QAction;
class QPushButton;
namespace audio { class RecordingPlayer; }

// "Log": the reception log, newest first, in a paged grid like the search
// window's, filtered by text (station, remarks; accents and case aside),
// UTC days, a frequency range and the profile. "&Edit" opens the entry,
// "&Delete" asks first, "&Tune" recalls the entry's frequency and mode as a
// station recall does. Below the grid: entries shown, distinct stations,
// distinct countries, counted in slices between events (LogCounter) and
// shown when complete. "&Play" (and the grid's context menu) plays the
// entry's recording on the default audio output and stops it again; it is
// disabled, saying why, when the entry has none or its file is missing.
// The column widths are kept in VELM.INI, section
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
    // Plays the current entry's recording, or stops what plays.
    void playCurrent();
    audio::RecordingPlayer &player() const { return *m_player; }
    // The full path of an entry's recording (empty when it has none).
    static QString recordingFile(const LogEntry &entry);

protected:
    void done(int result) override;

private:
    const LogEntry *current() const;
    void saveWidths();
    void showPlayState();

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
    QPushButton *m_play;
    QAction *m_playAction;
    QLabel *m_playState;
    audio::RecordingPlayer *m_player;
};
