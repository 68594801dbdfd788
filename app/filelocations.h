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

enum class VelmFile {
    Settings,   // VELM.INI
    Stations,   // VELM.MDB
};

// The full path of the file by the rule above. In the per-user case its
// directory is created when missing (with every missing parent), readable
// by its owner only; a directory that cannot be created is left to the
// first write, which then fails and is reported like any failed write.
QString velmFilePath(VelmFile file);

// True when programDirectory() is the install's binary directory.
bool runsInstalled();

// The install's binary directory: compiled in, unless a test pointed it
// elsewhere (an empty text goes back to the compiled-in one).
QString installedBinaryDirectory();
void setInstalledBinaryDirectory(const QString &dir);
