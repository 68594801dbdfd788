/*
 * Each switcher call builds a fresh automation object for the switcher's bus name, using the
 * stored timeout and a wait that serves the switcher's incoming calls. It then makes one method
 * call on it, so no connection state survives between MCOMM_GET_PORT, MCOMM_DEMAND and
 * MCOMM_LEAVE.
 */
#include "link/mcomm.h"

namespace {

// What the program asks the switcher for, in the switcher's own numbering.
constexpr qint16 PortRequest = 3;

} // namespace

const QString DBusPortSwitcher::ProgId = QStringLiteral("MCOMM.Class_mcomm");

DBusPortSwitcher::DBusPortSwitcher(int timeoutMs) : m_timeoutMs(timeoutMs)
{
}

AutomationObject DBusPortSwitcher::createSwitcher() const
{
    return AutomationObject(ProgId, m_timeoutMs, AutomationObject::Wait::ServingCalls);
}

qint16 DBusPortSwitcher::MCOMM_GET_PORT()
{
    return createSwitcher().callInt16(QStringLiteral("GET_MCOMM_Portnummer"));
}

QString DBusPortSwitcher::MCOMM_DEMAND()
{
    // DEMAND and LEAVE send the same request value, passed as a 16-bit integer.
    return createSwitcher().callText(QStringLiteral("COM_DEMAND"),
                                     {QVariant::fromValue<qint16>(PortRequest)});
}

QString DBusPortSwitcher::MCOMM_LEAVE()
{
    return createSwitcher().callText(QStringLiteral("COM_LEAVE"),
                                     {QVariant::fromValue<qint16>(PortRequest)});
}
