#pragma once

#include <QString>
#include <QtGlobal>

// How the per-user values "RS_OR_OLE" and "COM" (application "MAREND",
// section "Communication") are read. One reading for every place that
// looks at them: the link start, the status bar's port panel and the
// options dialog, so that they never disagree about the connection kind.
namespace comm {

enum class ConnectionKind {
    OwnPort,       // the stored number is 0
    PortSwitcher,  // any other number
    Unreadable     // the stored text is no number: the link start fails on it
};

// The stored "RS_OR_OLE" text (default "0").
QString storedConnectionKindText();
// The stored "COM" text (default "1").
QString storedPortText();

// The connection kind of a stored text. The whole text (blanks around it
// allowed) must be a number; its value is compared as it stands, so "0.4"
// and "70000" are the port switcher, not a port of the program's own.
ConnectionKind connectionKind(const QString &stored);
// The same, raising VbError TypeMismatch (13) for a text that is no number,
// as the link start reports it.
ConnectionKind connectionKindOrRaise(const QString &stored);
// True when the port panel's click hands the port over: the number is
// exactly 1.
bool portPanelClickEnabled(const QString &stored);

// The port number of a stored "COM" text as a 16-bit integer (fractions
// round half to even). No number raises TypeMismatch (13), a value beyond
// 16 bits Overflow (6).
qint16 portNumber(const QString &stored);

} // namespace comm
