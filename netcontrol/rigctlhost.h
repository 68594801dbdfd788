#pragma once

#include "audio/recordinghistory.h"
#include "netcontrol/rigctlprotocol.h"

#include <QList>

#include <QObject>
#include <QString>
#include <optional>

// Who made a change of the program's state: its window, a browser page, a
// client of the control port, the receiver's own knob (a reading the
// program followed), or the program itself (at start, a link that went away).
enum class ChangeOrigin { Program, Window, Page, Rigctl, Receiver };

// "window", "page", "rigctl", "receiver", "program".
QString changeOriginName(ChangeOrigin origin);

// A range scan asked for from outside the window: the texts read with the
// window's rules for its scan fields (kHz, kHz, Hz, ms).
struct ScanRequest
{
    QString fromKHz;
    QString toKHz;
    QString stepHz;
    QString dwellMs;
    bool loop = false;
    bool signalStop = false;
    QString signalLevel = QStringLiteral("S9");
};

// Everything a client of the program may see, as the window shows it.
struct ControlState
{
    rigctl::ReceiverState receiver;
    QString display;      // the frequency display's text
    QString linkText;     // "ON LINE", "ON LINE - ERROR", "OFF LINE" (empty before the first command)
    QString station;      // the station label
    QString onAir;        // the line of what is on the air
    qint32 step = 0;      // the tuning step, in 10 Hz
    int stepPreset = -1;  // the preset that is chosen (0..3; -1: none)
    QString levelText;    // "S7" (empty: none)
    bool scanning = false;
    bool scanPaused = false;
    bool scanHeldBySignal = false;
    double scanKHz = 0;   // the range step being dwelt on (0: none or a station scan)
    ChangeOrigin lastOrigin = ChangeOrigin::Program;
};

// The signal of a host: raised after every change of state a client may
// see, with what made it. Several may follow one command.
class ControlEvents : public QObject
{
    Q_OBJECT
signals:
    void stateChanged(ChangeOrigin origin);
};

// The one control interface of the program, on the program's (GUI)
// thread: its state to read, and tuning, mode, step, scan and recall
// through the program's own paths (the ones the window's controls take).
// The window, the control port and the browser page all go through it.
class RigctlHost
{
public:
    // The outcome of a command, numbered as the link reports it.
    enum TuneResult : int { Acknowledged = 0, ReceiverError = 1, NoAnswer = 2, UnknownMode = 3, Refused = 4 };

    virtual ~RigctlHost() = default;

    // Tunes to hz, a multiple of 10 inside the receive range, the way a
    // frequency typed by the operator tunes; returns a TuneResult.
    virtual int tune(qint64 hz, ChangeOrigin origin) = 0;
    // The control port's tuning.
    int setFrequencyHz(qint64 hz) { return tune(hz, ChangeOrigin::Rigctl); }
    virtual rigctl::ReceiverState receiverState() const = 0;
    // Sets the receiver's mode by its Hamlib name; a TuneResult. Only asked
    // when the state says the mode can be set.
    virtual int setMode(const QString &mode, ChangeOrigin origin)
    {
        Q_UNUSED(mode);
        Q_UNUSED(origin);
        return UnknownMode;
    }
    int setModeName(const QByteArray &mode) { return setMode(QString::fromLatin1(mode), ChangeOrigin::Rigctl); }

    // The full state a page shows.
    virtual ControlState controlState() const
    {
        ControlState state;
        state.receiver = receiverState();
        state.scanning = state.receiver.scanning;
        return state;
    }
    // One step up (direction > 0) or down by the tuning step; a TuneResult.
    virtual int step(int direction, ChangeOrigin origin)
    {
        Q_UNUSED(direction);
        Q_UNUSED(origin);
        return Refused;
    }
    // The tuning step in 10 Hz (1..99999), or one of the four presets.
    virtual bool setStep(qint32 tenHz, ChangeOrigin origin)
    {
        Q_UNUSED(tenHz);
        Q_UNUSED(origin);
        return false;
    }
    virtual bool selectStepPreset(int index, ChangeOrigin origin)
    {
        Q_UNUSED(index);
        Q_UNUSED(origin);
        return false;
    }
    // A range scan, run as the window runs it; false when one runs already.
    // The scan starts once the caller has returned to the event loop.
    virtual bool startScan(const ScanRequest &request, ChangeOrigin origin)
    {
        Q_UNUSED(request);
        Q_UNUSED(origin);
        return false;
    }
    virtual void stopScan(ChangeOrigin origin) { Q_UNUSED(origin); }
    virtual void setScanPaused(bool paused, ChangeOrigin origin)
    {
        Q_UNUSED(paused);
        Q_UNUSED(origin);
    }
    // Recalls a station by its record number as the search window does;
    // false when it cannot be found or a scan owns the frequency.
    virtual bool recallStation(qint64 number, ChangeOrigin origin)
    {
        Q_UNUSED(number);
        Q_UNUSED(origin);
        return false;
    }
    // The files the audio recorded lately, the one being written last (none
    // without an audio input): what a log entry made now names
    // (LogMoment::recordings).
    virtual QList<audio::RecordedFile> recentRecordings() const { return {}; }

    ControlEvents &events() { return m_events; }

private:
    ControlEvents m_events;
};
