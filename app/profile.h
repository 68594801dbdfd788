#pragma once

#include <QString>

// Named profiles: one per receiver, so that several copies of the program
// can run side by side on one desktop. A named profile has its own VELM.INI
// and per-user settings (see filelocations.h), its own bus name and its own
// caption; the station database is shared by every profile. Without a
// profile (the empty name) the program is the default profile, with the
// files, names and texts it always had.
namespace profile {

constexpr int MaxNameLength = 32;

// 1 to 32 ASCII letters, digits, "-" and "_".
bool isValidName(const QString &name);
// Why a name is refused ("invalid profile name 'a b': use 1 to 32 letters,
// digits, - and _"); empty for a valid one.
QString nameRefusal(const QString &name);

// The profile this process runs: set once at start, before any file or
// name is used; empty for the default profile.
QString current();
void setCurrent(const QString &name);

// "MAREND V7712", or "MAREND V7712 [NAME]".
QString windowCaption();

// The bus name the program owns: "MAREND.class_mcomm" for the default
// profile, "MAREND_NAME.class_mcomm" for a named one.
QString busName();

} // namespace profile
