#pragma once

#include <QString>

#include <functional>
#include <optional>

class Dialogs;
class QLabel;
class QLineEdit;
class QSqlError;
class QWidget;
class StationStore;
struct StationRecord;

// The main window's station procedures: recall a station (set_station),
// store the displayed frequency as a new station (save_as), and move the
// current station to the displayed frequency (save).
//
// They work on the window's controls: the label STATION holds the current
// station (caption: its name, empty for none; dynamic property "tag": its
// record number as decimal text) and FRQDISP the frequency text. Tuning is
// the window's SET_FRQ_UPDOWN, handed in as setFrqUpDown; it reads FRQDISP.
//
// Errors of the database engine (locked, write-protected, not a database)
// are shown in a message box and the procedure ends; the store's
// transactions guarantee that no row is left half written.
class StationActions
{
public:
    StationActions(StationStore &store, Dialogs &dialogs, QLabel *station, QLineEdit *frqdisp,
                   std::function<void()> setFrqUpDown);

    // Recalls the row with that record number: shows it as the current
    // station, puts its frequency into FRQDISP and tunes.
    void set_station(const QString &recnumber);
    // What set_station does once it has found the row.
    void recall(const StationRecord &station);
    // Asks for a name and adds a station at FRQDISP's frequency; it becomes
    // the current station. The receiver is not retuned.
    void save_as();
    // After a Yes, writes FRQDISP's frequency and today's date into the
    // current station's row; without a current station it is save_as().
    void save();

    // A receiver that has modes: a recall sets the station's MODE on it
    // after the frequency (setMode decides whether it knows the mode), and
    // "S&ave station as .." stores the mode it reports.
    void setModeHooks(std::function<void(const QString &)> setMode,
                      std::function<std::optional<QString>()> readMode)
    {
        m_setMode = std::move(setMode);
        m_readMode = std::move(readMode);
    }

    // The frequency text a recall puts into FRQDISP ("941.50" for 941.5).
    static QString frequencyText(const StationRecord &station);

    // Today as DATE holds it (stationDateText: ISO 8601, "2026-12-13").
    static QString todayText();

    static QString notFoundText() { return QStringLiteral("Not found this station. Probably deleted."); }
    static QString newNamePrompt() { return QStringLiteral("New name?"); }
    static QString updateQuestion(const QString &name)
    {
        return QStringLiteral("Update this station: ") + name + QStringLiteral(" ?");
    }
    static QString noRecordNumberText()
    {
        return QStringLiteral("No Recordnumber found. Please contact programmers!");
    }

private:
    QWidget *dialogParent() const;
    void showEngineError(const QString &what, const QSqlError &error);

    StationStore &m_store;
    Dialogs &m_dialogs;
    std::function<void(const QString &)> m_setMode;
    std::function<std::optional<QString>()> m_readMode;
    QLabel *m_STATION;
    QLineEdit *m_FRQDISP;
    std::function<void()> m_setFrqUpDown;
};
