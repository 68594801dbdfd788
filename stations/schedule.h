#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <optional>

class StationStore;

// One line of a station's broadcast schedule (table SCHEDULE) with the
// station it belongs to.
struct ScheduleLine
{
    qint64 number = 0;      // the station's Number
    QVariant frequency;     // the station's FREQUENCY, kHz
    QString name;
    QString country;        // the line's own ITU code (a station's lines may differ)
    QString time;           // "HHMM-HHMM" in UTC; empty when the file had no readable time
    QString days;           // as published
    QString language;
    QString target;
    QString remarks;
    QString persistence;
    QString validFrom;      // Start column as published ("2710", "[1024]")
    QString validTo;
    QString source;         // the file's name
    bool uncertain = false; // the days restrict nothing that can be read
    QString season;         // "A22"; empty when the import knew none
};
// Every member may be moved as bytes: a list grows without moving each
// line member by member.
Q_DECLARE_TYPEINFO(ScheduleLine, Q_RELOCATABLE_TYPE);

// When the stored schedule is out of season at that moment, what the lists
// say instead of showing its lines: "schedule A22 ended 2022-10-30" (or
// "schedule B27 begins 2027-10-31"); empty while it is in season, without a
// season or a schedule.
QString scheduleSeasonNote(const StationStore &store, const QDateTime &utc, QSqlError *error = nullptr);

// A stored time range as text: 2300 and 100 as "2300-0100".
QString scheduleTimeText(const QVariant &start, const QVariant &stop);

// The frequency as the lists show it: the shortest text that reads back
// as the same number ("6000", "5005.5").
QString scheduleFrequencyText(const QVariant &frequency);

// The schedule lines on the air at that moment, sorted by frequency, name
// and start time; with frequencyKhz only those of stations within
// toleranceKhz of it. Empty without error when the database has no
// schedule.
QList<ScheduleLine> onAirLines(const StationStore &store, const QDateTime &utc,
                               std::optional<double> frequencyKhz, double toleranceKhz,
                               QSqlError *error);

// Whether the station has a line on the air at that moment (false without
// a schedule or on an error).
bool stationOnAir(const StationStore &store, qint64 number, const QDateTime &utc, QSqlError *error);

// Every schedule line of one station, sorted by start time.
QList<ScheduleLine> stationSchedule(const StationStore &store, qint64 number, QSqlError *error);

// Every schedule line of every station, sorted by frequency, start time
// and name: the order of an EiBi file.
QList<ScheduleLine> wholeSchedule(const StationStore &store, QSqlError *error);

// The tuned-frequency window of the main window's line: stations within
// half a kHz.
constexpr double OnAirToleranceKhz = 0.5;
