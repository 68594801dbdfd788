#include "app/usersettings.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

QString GetSetting(const QString &appName, const QString &section, const QString &key,
                   const QString &defaultValue)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MAREND"),
                    appName);
    store.beginGroup(section);
    const QVariant value = store.value(key);
    if (!value.isValid())
        return defaultValue;
    // An unquoted "2400,n,8,1" edited into the file by hand comes back from
    // QSettings as a list; the setting is the text as it stands.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

void SaveSetting(const QString &appName, const QString &section, const QString &key,
                 const QString &value)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MAREND"),
                    appName);
    store.beginGroup(section);
    // Stored as a string, which QSettings quotes when it holds a comma, so
    // that it reads back as the same text and not as a list.
    store.setValue(key, value);
    store.sync();
}
