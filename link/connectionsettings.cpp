/*
 * Reads the two Communication values through GetSetting and interprets them with the num
 * conversions. Only the non-raising variants catch VbError, turning an unreadable text into
 * Unreadable or a disabled click.
 */
#include "link/connectionsettings.h"

#include "app/numbers.h"
#include "app/usersettings.h"
#include "app/vberror.h"

namespace comm {

namespace {

const QString App = QStringLiteral("MAREND");
const QString Section = QStringLiteral("Communication");

} // namespace

QString storedConnectionKindText()
{
    return GetSetting(App, Section, QStringLiteral("RS_OR_OLE"), QStringLiteral("0"));
}

QString storedPortText()
{
    return GetSetting(App, Section, QStringLiteral("COM"), QStringLiteral("1"));
}

ConnectionKind connectionKindOrRaise(const QString &stored)
{
    // The comparison is exact: "0" and "0.0" give OwnPort, while "0.4" and "-1" give PortSwitcher.
    return num::toDouble(stored) == 0.0 ? ConnectionKind::OwnPort : ConnectionKind::PortSwitcher;
}

ConnectionKind connectionKind(const QString &stored)
{
    try {
        return connectionKindOrRaise(stored);
    } catch (const VbError &) {
        return ConnectionKind::Unreadable;
    }
}

bool portPanelClickEnabled(const QString &stored)
{
    try {
        // "1.0" enables the click as well; "2" does not.
        return num::toDouble(stored) == 1.0;
    } catch (const VbError &) {
        return false;
    }
}

qint16 portNumber(const QString &stored)
{
    return num::toInteger(stored);
}

} // namespace comm
