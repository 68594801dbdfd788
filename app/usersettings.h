#pragma once

#include <QString>

// The per-user settings store: QSettings in its native format, organisation
// "MAREND", application "MAREND" (~/.config/MAREND/MAREND.conf). The section
// is the QSettings group. Values are read and written as text. A named
// profile has a store of its own (velmFilePath(VelmFile::UserSettings)):
// every key follows the profile.
QString GetSetting(const QString &appName, const QString &section, const QString &key,
                   const QString &defaultValue);
void SaveSetting(const QString &appName, const QString &section, const QString &key,
                 const QString &value);
