#pragma once

#include "link/builtinreceiver.h"
#include "link/receiver.h"

#include <QObject>
#include <functional>
#include <memory>

class HamlibReceiver;
class PortSwitcher;
struct VelmCode;

// Which receiver the link talks to: the built-in one, or the Hamlib model
// that the per-user "RECEIVER" names. COM_INIT reads that key afresh each
// time (start, the options dialog's OK), hands the serial port back when a
// Hamlib model takes over, and starts the chosen receiver. The signals of
// whichever receiver is current come out of this object, so the window
// connects to them once.
class ReceiverChoice : public QObject
{
    Q_OBJECT
public:
    ReceiverChoice(ReceiverLink &link, SerialPort &port, VelmCode &values, QObject *parent = nullptr);
    ~ReceiverChoice() override;

    void setStatusSink(Receiver::StatusSink sink);
    void setPreselectorUpdate(Receiver::PreselectorUpdate update);
    void setSwitcher(PortSwitcher *switcher);
    void setMessageSink(std::function<void(const QString &)> sink);

    void COM_INIT();
    Receiver &current();
    const Receiver &current() const;
    bool isBuiltIn() const { return !m_hamlib; }

signals:
    void followed(qint64 hz, std::optional<int> dbOverS9);
    void pollState(qint16 state);
    void connectionLost();

private:
    void adopt(Receiver &receiver);

    SerialPort &m_port;
    VelmCode &m_values;
    BuiltInReceiver m_builtIn;
    std::unique_ptr<HamlibReceiver> m_hamlib;
    Receiver::StatusSink m_status;
    Receiver::PreselectorUpdate m_preselector;
    PortSwitcher *m_switcher = nullptr;
    std::function<void(const QString &)> m_message;
};
