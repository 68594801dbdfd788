/*
 * Drives the built-in receiver's serial link. COM_INIT sets the timeout and line settings from the
 * INI file, then opens either the program's own port or the port the switcher grants. SENDFRQ
 * writes the command and polls until a reply arrives, the port closes or the time runs out.
 */
#include "link/receiverlink.h"

#include "app/inifile.h"
#include "app/numbers.h"
#include "app/usersettings.h"
#include "app/vberror.h"
#include "app/velmcode.h"
#include "link/connectionsettings.h"
#include "link/receivercommand.h"
#include "link/serialport.h"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const QString OnLineText = QStringLiteral("ON LINE");
const QString OnLineErrorText = QStringLiteral("ON LINE - ERROR");
const QString OffLineText = QStringLiteral("OFF LINE");

} // namespace

ReceiverLink::ReceiverLink(SerialPort &port, VelmCode &values)
    : m_port(port), m_values(values)
{
}

QString ReceiverLink::failureText(int number, const QString &message, int port)
{
    return QString::number(number) + QStringLiteral("   ") + message + QStringLiteral(" COM=")
           + QString::number(port) + QStringLiteral("     Fehler bei der Initialisierung ");
}

void ReceiverLink::COM_INIT()
{
    try {
        const QString timeout = INI_READ(QStringLiteral("MAREND"), QStringLiteral("TIMEOUT"),
                                         QStringLiteral("5000"), m_values.INI_FILE);
        // TIMEOUT is in milliseconds, so the default 5000 becomes a COM_TIMEOUT of 5.0 seconds.
        m_values.COM_TIMEOUT = float(num::val(timeout) / 1000);
        m_port.setSettings(INI_READ(QStringLiteral("MAREND"), QStringLiteral("SETTINGS"),
                                    QStringLiteral("2400,n,8,1"), m_values.INI_FILE));
        m_port.setInputLen(0);
        m_port.setDTREnable(false);
        m_port.setRThreshold(0);
        m_port.setSThreshold(0);
        m_port.setParityReplace(QString());

        const comm::ConnectionKind kind = comm::connectionKindOrRaise(comm::storedConnectionKindText());
        if (kind == comm::ConnectionKind::OwnPort) {
            m_port.setCommPort(comm::portNumber(comm::storedPortText()));
            if (!m_port.portOpen())
                m_port.setPortOpen(true);
            return;
        }

        // Without a switcher the shared path raises, and the catch below turns this into the
        // failure text.
        if (!m_switcher)
            throw VbError(VbError::CannotCreateObject,
                          QStringLiteral("Cannot create object MCOMM.Class_mcomm"));
        const qint16 shared = m_switcher->MCOMM_GET_PORT();
        // A port number of 0 or less means no port was granted: nothing changes and no text is
        // shown.
        if (shared <= 0)
            return;
        // The port must be closed before setCommPort, which refuses an open port.
        if (m_port.portOpen())
            m_port.setPortOpen(false);
        m_port.setCommPort(shared);
        if (m_switcher->MCOMM_DEMAND() == QLatin1String("OK") && !m_port.portOpen())
            m_port.setPortOpen(true);
    } catch (const VbError &error) {
        // For example, error 5 with message m on port 3 shows "5   m COM=3     Fehler bei der
        // Initialisierung ".
        if (m_status)
            m_status(failureText(error.number(), error.description(), m_port.commPort()));
    }
}

qint16 ReceiverLink::SENDFRQ(const QString &frq)
{
    const QByteArray command = receiver::frequencyCommand(frq);
    for (char byte : command) {
        // A failing write is skipped and the next byte still goes out.
        try {
            m_port.output(QByteArray(1, byte));
        } catch (const VbError &) {
        }
    }

    // The wait ends strictly after start + COM_TIMEOUT, on a clock that does
    // not jump. It sleeps in the kernel until a byte arrives or the time is up.
    const double timeout = std::isnan(m_values.COM_TIMEOUT) ? 0.0 : double(m_values.COM_TIMEOUT);
    QElapsedTimer clock;
    clock.start();
    QByteArray reply;
    bool answered = false;
    for (;;) {
        // On a closed port nothing can arrive: waiting out the timeout would
        // only freeze the window, so the link is reported off at once.
        if (!m_port.portOpen())
            break;
        try {
            if (m_port.inBufferCount() > 0) {
                reply = m_port.input();
                answered = true;
                break;
            }
        } catch (const VbError &) {
        }
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        // Input is checked before time, so even a zero or NaN timeout still takes a reply that is
        // already waiting.
        if (elapsed > timeout)
            break;
        // The wait is rounded up and gets one more ms, so it ends after the deadline: 1.2345 ms
        // left gives a 3 ms wait. The INT_MAX/2 cap keeps the int conversion in range.
        const double leftMs = std::ceil((timeout - elapsed) * 1000.0);
        m_port.waitForInput(int(std::min(leftMs, double(INT_MAX / 2))) + 1);
    }

    State state = OffLine;
    if (answered)
        state = (!reply.isEmpty() && reply.at(0) == receiver::Acknowledge) ? OnLine : OnLineError;
    if (m_status)
        m_status(state == OnLine ? OnLineText : state == OnLineError ? OnLineErrorText : OffLineText);
    if (m_preselector)
        m_preselector();
    return state;
}
