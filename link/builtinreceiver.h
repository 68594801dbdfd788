#pragma once

#include "link/receiver.h"

class ReceiverLink;
class SerialPort;

// The built-in receiver: its six-byte frequency command and reset command
// on the serial port, through ReceiverLink exactly as before. It reports
// nothing, so it neither follows nor has a mode or a level.
class BuiltInReceiver : public Receiver
{
    Q_OBJECT
public:
    BuiltInReceiver(ReceiverLink &link, SerialPort &port, QObject *parent = nullptr);

    void COM_INIT() override;
    qint16 SENDFRQ(const QString &frq) override;
    bool portOpen() const override;
    void setPortOpen(bool open) override;
    bool canReset() const override { return true; }
    void reset() override;

private:
    ReceiverLink &m_link;
    SerialPort &m_port;
};
