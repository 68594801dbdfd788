#pragma once

#include <QString>

// Where the program's two files live. One rule, used by the program, the
// benchmarks and every tool that opens these files:
//  - the installed program (its directory is the install's binary directory,
//    compiled in from the build's install layout) keeps them per user:
//    VELM.INI in $XDG_CONFIG_HOME/MAREND (default ~/.config/MAREND) and
//    VELM.MDB in $XDG_DATA_HOME/MAREND (default ~/.local/share/MAREND);
//    this holds for root too, so nothing is ever written beside an installed
//    executable;
//  - a program anywhere else (the build tree, a folder an operator copied
//    it into with the files of an old installation) keeps them next to its
//    executable, in programDirectory().
// A named profile (profile.h) keeps its own VELM.INI and per-user settings
// in a folder profiles/NAME inside the folder where the default profile's
// file lives; every profile shares the one VELM.MDB.

enum class VelmFile {
    Settings,       // VELM.INI
    Stations,       // VELM.MDB
    UserSettings,   // the per-user settings store's file, MAREND.conf
};

// The full path of the file by the rule above, for the current profile. In
// the per-user case and for a named profile's folder the directory is
// created when missing (with every missing parent), readable by its owner
// only; a directory that cannot be created is left to the first write,
// which then fails and is reported like any failed write. The per-user
// settings of the default profile are where QSettings keeps organisation
// and application "MAREND" ($XDG_CONFIG_HOME/MAREND/MAREND.conf).
QString velmFilePath(VelmFile file);

// True when programDirectory() is the install's binary directory.
bool runsInstalled();

// The install's binary directory: compiled in, unless a test pointed it
// elsewhere (an empty text goes back to the compiled-in one).
QString installedBinaryDirectory();
void setInstalledBinaryDirectory(const QString &dir);
