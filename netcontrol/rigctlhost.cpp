/*
 * Maps each ChangeOrigin to its lowercase name; Program, and any value outside the enum, falls
 * through to "program".
 */
#include "netcontrol/rigctlhost.h"

QString changeOriginName(ChangeOrigin origin)
{
    switch (origin) {
    case ChangeOrigin::Window: return QStringLiteral("window");
    case ChangeOrigin::Page: return QStringLiteral("page");
    case ChangeOrigin::Rigctl: return QStringLiteral("rigctl");
    case ChangeOrigin::Receiver: return QStringLiteral("receiver");
    case ChangeOrigin::Program: break;
    }
    return QStringLiteral("program");
}
