#pragma once

#include <QString>

// The per-user settings store: QSettings in its native format, organisation
// "MAREND", application "MAREND" (~/.config/MAREND/MAREND.conf). The section
// is the QSettings group. Values are read and written as text. A named
// profile has a store of its own (velmFilePath(VelmFile::UserSettings)):
// every key follows the profile. A write replaces the file whole or not at
// all (WholeFileWriter); one that fails leaves the file as it was and goes
// to the settings write-failure handler (setIniWriteFailureHandler).
QString GetSetting(const QString &appName, const QString &section, const QString &key,
                   const QString &defaultValue);
void SaveSetting(const QString &appName, const QString &section, const QString &key,
                 const QString &value);
