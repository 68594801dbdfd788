#pragma once

#include <QString>
#include <functional>

class SerialPort;
struct VelmCode;

// The calls to the port switcher. Each raises VbError when the switcher
// cannot be reached or answers an error.
class PortSwitcher
{
public:
    virtual ~PortSwitcher() = default;
    virtual qint16 MCOMM_GET_PORT() = 0;
    virtual QString MCOMM_DEMAND() = 0;
    virtual QString MCOMM_LEAVE() = 0;
};

// The link procedures of the main window, on its serial port:
// COM_INIT configures and opens the port (own port, or the switcher's port
// when the per-user "RS_OR_OLE" is not 0) and never raises: a failure becomes
// failureText() in the status sink. SENDFRQ sends one frequency command,
// waits up to COM_TIMEOUT seconds for the acknowledgement without processing
// events, shows the link state, runs the preselector update whatever the
// outcome and returns the state; it never raises either. The window supplies
// where the texts go (status panel 1) and the preselector update.
class ReceiverLink
{
public:
    enum State : qint16 { OnLine = 0, OnLineError = 1, OffLine = 2 };

    ReceiverLink(SerialPort &port, VelmCode &values);

    void setStatusSink(std::function<void(const QString &)> sink) { m_status = std::move(sink); }
    void setPreselectorUpdate(std::function<void()> update) { m_preselector = std::move(update); }
    void setSwitcher(PortSwitcher *switcher) { m_switcher = switcher; }

    void COM_INIT();
    qint16 SENDFRQ(const QString &frq);

    // The failure text of COM_INIT for an error on a port number.
    static QString failureText(int number, const QString &message, int port);

private:
    SerialPort &m_port;
    VelmCode &m_values;
    std::function<void(const QString &)> m_status;
    std::function<void()> m_preselector;
    PortSwitcher *m_switcher = nullptr;
};
