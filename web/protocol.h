#pragma once

#include "logbook/logform.h"
#include "netcontrol/rigctlhost.h"
#include "web/sessions.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The page's messages: one small JSON object per WebSocket text message,
// {"type": ..., fields}. What a page sends is read by parseCommand, which
// accepts only the types and fields below, each checked; what the program
// sends is built by the *Message functions.
namespace web {

// A message larger than this is refused unread.
constexpr qsizetype MaxMessageBytes = 64 * 1024;
// Longest text field a command may carry.
constexpr int MaxTextLength = 200;
// Longest remarks of a log entry.
constexpr int MaxRemarksLength = 2000;

struct SearchRequest
{
    QString name;       // name pattern; empty: any
    QString fromKHz;    // range, as typed (empty: open)
    QString toKHz;
    bool onAirNow = false;
    // The page of the result to read: the rows after the first offset.
    qint64 offset = 0;
};

struct Command
{
    enum class Kind {
        Tune,            // {"type":"tune","kHz":"15000,5"}
        Step,            // {"type":"step","direction":1|-1}
        SetStep,         // {"type":"setStep","step":1..99999} (10 Hz)
        StepPreset,      // {"type":"stepPreset","index":0..3}
        Mode,            // {"type":"mode","mode":"USB"}
        ScanStart,       // {"type":"scanStart","from":"","to":"","step":"","dwell":"","loop":b,"signalStop":b,"level":"S9"}
        ScanStop,        // {"type":"scanStop"}
        ScanPause,       // {"type":"scanPause","paused":b}
        Recall,          // {"type":"recall","number":n}
        QuickKey,        // {"type":"quickKey","index":0..62}
        Search,          // {"type":"search","name":"","from":"","to":"","onAir":b[,"offset":n]}
        TakeControl,     // {"type":"takeControl"}
        ReleaseControl,  // {"type":"releaseControl"}
        LogEntry,        // {"type":"logEntry"}: a filled entry, please
        SinpoCheck,      // {"type":"sinpoCheck","sinpo":"5544"}: why it cannot be stored, as typed
        LogSave,         // {"type":"logSave","line":-1..,"utc":"",...every field of LogFields}
    };
    Kind kind = Kind::Tune;
    qint32 tuningValue = 0;   // Tune: 10 Hz units, in the tuning range
    int number = 0;           // Step: direction; SetStep: step; StepPreset, QuickKey: index;
                              // LogSave: the offered line chosen (-1: none)
    qint64 station = 0;       // Recall
    bool flag = false;        // ScanPause: paused
    QString text;             // Mode: its name; SinpoCheck: the report
    ScanRequest scan;
    SearchRequest search;
    LogFields log;            // LogSave: the form's texts, unchecked
};

// A command, or why the message was refused (shown on the page). A
// frequency outside the range is refused with the window's reason.
struct ParseResult
{
    std::optional<Command> command;
    QString error;
};
ParseResult parseCommand(const QByteArray &message);

QString commandName(Command::Kind kind);
// Whether a listener may send it (none may change anything), and whether
// the operator must hold control for it.
bool allowedFor(Command::Kind kind, Role role);
bool needsControl(Command::Kind kind);

// One page as the others see it.
struct PageInfo
{
    int id = 0;
    Role role = Role::Listener;
    QString address;
    QString since;   // ISO 8601, UTC
};

struct QuickKey
{
    int index = 0;
    QString caption;   // empty: never set
    qint64 number = 0; // the station it recalls (0: none)
};

struct StationRow
{
    qint64 number = 0;
    QString frequency;   // kHz as the display shows it
    QString name;
    QString country;
    QString mode;
};

QByteArray stateMessage(const ControlState &state);
// canLog: the program keeps a log the page's operator may write to.
QByteArray welcomeMessage(int pageId, Role role, const QStringList &modes, const QList<QuickKey> &keys,
                          bool canLog = false);
QByteArray pagesMessage(const QList<PageInfo> &pages, std::optional<int> holder, const QString &holderText);
QByteArray errorMessage(const QString &text);
QByteArray searchResultMessage(const QList<StationRow> &rows, bool more, qint64 offset);

// A schedule line on the air at the entry's frequency, as the form offers it.
struct LogLine
{
    QString text;   // name, language, target, time
    QString station;
    QString country;
    QString language;
    QString target;
};
// The filled entry: the form's texts, the offered lines, and the hint
// ("no schedule line", or empty).
QByteArray logEntryMessage(const LogFields &fields, const QList<LogLine> &lines, const QString &hint);
// Why a SINPO text as typed cannot be stored (empty: it can, or may yet).
QByteArray sinpoCheckMessage(const QString &sinpo, const QString &reason);
QByteArray logSavedMessage(qint64 number);
QByteArray logRefusedMessage(const QString &reason);

} // namespace web
