#pragma once

#include "link/automation.h"
#include "link/receiverlink.h"

// The calls to the port switcher "MCOMM.Class_mcomm" on the session bus.
// Every call creates the switcher's object anew and drops it afterwards, so
// nothing is kept between calls. No error is trapped: a switcher that is not
// there raises VbError 429, an error answer or no answer within the timeout
// raises 440, and MCOMM_GET_PORT raises 6 or 13 for an answer that is no
// 16-bit number. COM_DEMAND and COM_LEAVE get the 16-bit integer 3 (D-Bus
// type 'n'); their answers come back as text, unexamined.
//
// While a call waits, incoming calls of the switcher (CLOSE_COM, OPEN_COM of
// class_mcomm) are served; user input stays queued until the call is over.
class DBusPortSwitcher : public PortSwitcher
{
public:
    static const QString ProgId;

    explicit DBusPortSwitcher(int timeoutMs = AutomationObject::DefaultTimeoutMs);

    qint16 MCOMM_GET_PORT() override;
    QString MCOMM_DEMAND() override;
    QString MCOMM_LEAVE() override;

private:
    AutomationObject createSwitcher() const;

    int m_timeoutMs;
};
