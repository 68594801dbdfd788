#pragma once

#include "logbook/logfill.h"
#include "logbook/logform.h"
#include "logbook/loghook.h"

#include <optional>

class StationStore;

// A filled entry and the schedule lines on the air at its frequency, which
// the station field offers.
struct LogFilling
{
    LogEntry entry;
    QList<ScheduleLine> onAir;
};

// The program's reception log as its clients reach it, beside the control
// interface (RigctlHost): the main window's "&Log" and the browser page
// both ask it for a filled entry and save through it.
class LogControl
{
public:
    virtual ~LogControl() = default;

    // What the program reads at this moment for an entry: its clock, the
    // tuned frequency, the receiver's mode and signal (during a scan the
    // stop's last reading) and the recalled station.
    virtual logbook::WindowReading logReading() = 0;
    // The station database that holds the log.
    virtual StationStore &logStations() = 0;

    // The entry "Log entry" starts with, and the schedule lines on the air
    // at its frequency (the same filling for the window and the page).
    LogFilling fillEntry();
    // Saves the texts of a form that started from filled: checked as the
    // dialog checks them, the station's source kept for the offered line
    // chosen (index into filled.onAir; -1: none chosen). The new entry's
    // Number, or nullopt with the reason.
    std::optional<qint64> saveEntry(const LogFilling &filled, const LogFields &fields, int line, QString *reason);
};

namespace logbook {

// The moment of a reading: frequency, mode, signal and recalled station,
// with the profile and the receiver model that hear it.
LogMoment momentOf(const WindowReading &reading);

} // namespace logbook
