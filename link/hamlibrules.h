#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The rules of the receivers reached through Hamlib, apart from Hamlib
// itself: which receiver the per-user settings choose, how Hamlib's answers
// become the link state, how a signal level reads in S-units, which mode
// names Hamlib knows, and when a network receiver would be this program's
// own control port.
namespace hamlib {

// Per-user settings, application "MAREND", section "Communication".
// "RECEIVER": empty or 0 is the built-in receiver; any other number is
// that Hamlib model. A text that is no whole number counts as the built-in
// receiver, so a damaged value never leaves the operator without a link.
QString storedReceiverText();
int receiverModel(const QString &stored);
// "RIG_PATH": a device path, or host:port for network models; empty means
// the device that "COM" maps to.
QString storedRigPath();

// The link state of a Hamlib return code (0 or a negated error number):
// 0 ON LINE for success, 2 OFF LINE when nothing usable came back (timeout,
// I/O error, the port gone, no connection), 1 ON LINE - ERROR when the
// radio answered but refused.
qint16 linkStateOf(int hamlibCode);
// True for the codes after which the connection is closed and opened anew
// at the next use (the device may have gone away).
bool needsReopen(int hamlibCode);

// "S7", "S9", "S9+20" for a level in dB relative to S9 (Hamlib's
// STRENGTH): 6 dB per S-unit below S9, S0 at the bottom; above S9 the
// decibels are shown in whole numbers.
QString sUnitsText(int dbOverS9);
// The S-unit texts the signal stop offers, weakest first.
QStringList signalLevelChoices();
// The level in dB relative to S9 of such a text ("S7" -> -12, "S9+20" -> 20,
// also without the leading S or with blanks); nothing for other text.
std::optional<int> dbOverS9(const QString &sUnits);

// A station's MODE as Hamlib's mode name ("usb " -> "USB"), when Hamlib
// knows it; nothing for any other text (empty, "DRM?", "J3E").
std::optional<QString> knownModeName(const QString &stationMode);
// The names of the modes in a Hamlib mode mask, in the order of its bits.
QStringList modeNames(quint64 modeMask);

// One receiver model as the options dialog lists it.
struct Model
{
    int number = 0;
    QString maker;
    QString name;
    // "maker model (number)"
    QString text() const;
};
// Every model Hamlib drives, sorted by text (case ignored).
QList<Model> models();
// Whether Hamlib drives this model over the network (host:port).
bool isNetworkModel(int number);

// The host and port of a host:port path ("127.0.0.1:4532", "[::1]:4532",
// "localhost"; a missing port is Hamlib's 4532). Nothing for a path that is
// not of that form.
struct HostPort
{
    QString host;
    quint16 port = 0;
};
std::optional<HostPort> hostPort(const QString &path);
// True when a network receiver at rigPath would reach this program's own
// network control port (RIGCTL_PORT, enabled; RIGCTL_ADDRESS is read only
// to check the setting): the path's port is that port and its host is this
// machine (localhost, the host name, a loopback, unspecified or interface
// address, or a name resolving to one of them). It would tune itself in a
// loop.
bool pointsAtOwnPort(const QString &rigPath, const QString &listenPortText,
                     const QString &listenAddressText);

} // namespace hamlib
