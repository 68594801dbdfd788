/*
 * Adapts ReceiverLink and SerialPort to the Receiver interface. Init and frequency sends pass
 * straight to the link, and port state goes to the port. The link's status texts and preselector
 * requests come back through this receiver's own showStatus and updatePreselector.
 */
#include "link/builtinreceiver.h"

#include "app/vberror.h"
#include "link/receivercommand.h"
#include "link/receiverlink.h"
#include "link/serialport.h"

BuiltInReceiver::BuiltInReceiver(ReceiverLink &link, SerialPort &port, QObject *parent)
    : Receiver(parent), m_link(link), m_port(port)
{
    m_link.setStatusSink([this](const QString &text) { showStatus(text); });
    m_link.setPreselectorUpdate([this] { updatePreselector(); });
    // A lost serial device is passed on as the Receiver's own connectionLost signal.
    connect(&m_port, &SerialPort::deviceLost, this, &Receiver::connectionLost);
}

void BuiltInReceiver::COM_INIT() { m_link.COM_INIT(); }

qint16 BuiltInReceiver::SENDFRQ(const QString &frq) { return m_link.SENDFRQ(frq); }

bool BuiltInReceiver::portOpen() const { return m_port.portOpen(); }

void BuiltInReceiver::setPortOpen(bool open) { m_port.setPortOpen(open); }

void BuiltInReceiver::reset()
{
    // Two writes, nothing awaited; a closed port makes the press do nothing.
    const QByteArray command = receiver::resetCommand();
    // Each byte is written on its own. A byte whose write raises VbError is dropped and the loop
    // goes on with the next, so reset never raises.
    for (char byte : command) {
        try {
            m_port.output(QByteArray(1, byte));
        } catch (const VbError &) {
        }
    }
}
