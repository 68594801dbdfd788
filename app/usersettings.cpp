#include "app/usersettings.h"

#include "app/filelocations.h"
#include "app/profile.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace {

// The current profile's store: the default one where QSettings keeps
// organisation "MAREND", a named one in its own file of the same format.
std::unique_ptr<QSettings> openStore(const QString &appName)
{
    if (profile::current().isEmpty())
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("MAREND"), appName);
    return std::make_unique<QSettings>(velmFilePath(VelmFile::UserSettings), QSettings::NativeFormat);
}

} // namespace

QString GetSetting(const QString &appName, const QString &section, const QString &key,
                   const QString &defaultValue)
{
    const std::unique_ptr<QSettings> store = openStore(appName);
    store->beginGroup(section);
    const QVariant value = store->value(key);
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
    const std::unique_ptr<QSettings> store = openStore(appName);
    store->beginGroup(section);
    // Stored as a string, which QSettings quotes when it holds a comma, so
    // that it reads back as the same text and not as a list.
    store->setValue(key, value);
    store->sync();
}
