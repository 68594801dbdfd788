#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

// One receiver as the main window and the scanner see it, whatever reaches
// it: the built-in receiver's own protocol on the serial port, or a model
// that Hamlib drives. The frequency command keeps one contract for both:
// SENDFRQ takes the frequency command text (10 Hz units), waits at most
// COM_TIMEOUT, shows the link state through the status sink, runs the
// preselector update whatever came of it and returns 0 ON LINE,
// 1 ON LINE - ERROR or 2 OFF LINE. COM_INIT starts the link from the
// settings and never raises; a failure is a text in the status sink.
//
// A receiver that can report (Hamlib models) also follows: while following
// is allowed it reads the receiver every poll interval and says what it
// found through the signals. Reports that describe the receiver before a
// later command of the program are never delivered.
class Receiver : public QObject
{
    Q_OBJECT
public:
    enum State : qint16 { OnLine = 0, OnLineError = 1, OffLine = 2 };

    using StatusSink = std::function<void(const QString &)>;
    using PreselectorUpdate = std::function<void()>;

    using QObject::QObject;
    ~Receiver() override = default;

    void setStatusSink(StatusSink sink) { m_status = std::move(sink); }
    void setPreselectorUpdate(PreselectorUpdate update) { m_preselector = std::move(update); }

    virtual void COM_INIT() = 0;
    virtual qint16 SENDFRQ(const QString &frq) = 0;

    // The connection, for port sharing, the options dialog and EXIT.
    // setPortOpen raises VbError when the connection cannot be opened.
    virtual bool portOpen() const = 0;
    virtual void setPortOpen(bool open) = 0;

    // False for a frequency (10 Hz units) the receiver cannot take: SENDFRQ
    // then sends nothing and reports 1, and repeating it cannot help.
    virtual bool takesFrequency(qint32 tuningValue) const { Q_UNUSED(tuningValue); return true; }

    // RESET: sent without waiting for an answer.
    virtual bool canReset() const = 0;
    virtual void reset() = 0;

    // What a reporting receiver adds; the built-in receiver has none of it.
    virtual bool reportsLevel() const { return false; }
    virtual bool hasMode() const { return false; }
    // The modes it can be set to, as Hamlib spells them, in Hamlib's order.
    virtual QStringList modes() const { return {}; }
    // The receiver's mode name as Hamlib spells it ("USB"); nothing when it
    // cannot be read.
    virtual std::optional<QString> mode() { return std::nullopt; }
    // Sets a mode Hamlib knows with its normal passband; false otherwise.
    virtual bool setMode(const QString &name) { Q_UNUSED(name); return false; }
    // The signal level in dB over S9, read now; nothing when it cannot be.
    virtual std::optional<int> strength() { return std::nullopt; }
    // What the last poll (or command) found, without asking the receiver:
    // for the network port, which must never wait.
    virtual std::optional<QString> lastMode() const { return std::nullopt; }
    virtual std::optional<int> lastStrength() const { return std::nullopt; }
    // Whether the receiver may be read between commands (no command under
    // way, no scan running).
    virtual void setFollowing(bool allowed) { Q_UNUSED(allowed); }
    // How often the receiver is read while following or holding a scan.
    virtual double pollIntervalSeconds() const { return 0.5; }

signals:
    // A poll read the receiver: its frequency in hertz, and its level in dB
    // over S9 when it reports one.
    void followed(qint64 hz, std::optional<int> dbOverS9);
    // A poll could not read the receiver (state 2) or could again (state 0).
    void pollState(qint16 state);
    // The connection went away on its own (device lost, peer closed).
    void connectionLost();

protected:
    void showStatus(const QString &text) const
    {
        if (m_status)
            m_status(text);
    }
    void updatePreselector() const
    {
        if (m_preselector)
            m_preselector();
    }
    static QString stateText(qint16 state)
    {
        return state == OnLine ? QStringLiteral("ON LINE")
                               : state == OnLineError ? QStringLiteral("ON LINE - ERROR")
                                                      : QStringLiteral("OFF LINE");
    }

private:
    StatusSink m_status;
    PreselectorUpdate m_preselector;
};
