#include "app/usersettings.h"

#include "app/filelocations.h"
#include "app/profile.h"
#include "app/inifile.h"
#include "app/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <optional>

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

QString storeFile(const QString &appName)
{
    return openStore(appName)->fileName();
}

// A file of the scratch directory: each step checked, no sync to the disk
// (it is read back at once and then thrown away).
bool writeScratch(const QString &path, const QByteArray &bytes, QString *reason)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()) {
        file.close();
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    *reason = file.errorString();
    return false;
}

QVariantMap everyValue(const QSettings &settings)
{
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// The store's file with one value set, as QSettings writes it, made in a
// scratch copy. QSettings writes its file itself and, on a full disk,
// renames an empty file over the old one without noticing; so it writes
// only the copy, which is read back through a second name (none of
// QSettings' cached files) and must hold every value, and the caller puts
// the bytes in place with all its checks.
std::optional<QByteArray> withValue(const std::optional<QByteArray> &old, const QString &section,
                                    const QString &key, const QString &value, QString *reason)
{
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        *reason = scratch.errorString();
        return std::nullopt;
    }
    const QString copy = scratch.filePath(QStringLiteral("edit.conf"));
    if (old && !writeScratch(copy, *old, reason))
        return std::nullopt;
    QVariantMap expected;
    {
        QSettings edit(copy, QSettings::IniFormat);
        edit.beginGroup(section);
        // Stored as a string, which QSettings quotes when it holds a comma,
        // so that it reads back as the same text and not as a list.
        edit.setValue(key, value);
        edit.endGroup();
        edit.sync();
        expected = everyValue(edit);
    }
    QFile written(copy);
    if (!written.open(QIODevice::ReadOnly)) {
        *reason = written.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = written.readAll();
    const QString check = scratch.filePath(QStringLiteral("check.conf"));
    if (!writeScratch(check, bytes, reason))
        return std::nullopt;
    if (everyValue(QSettings(check, QSettings::IniFormat)) != expected) {
        *reason = QStringLiteral("its new contents could not be written in %1").arg(QDir::tempPath());
        return std::nullopt;
    }
    return bytes;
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
    const QString file = storeFile(appName);
    std::optional<QByteArray> old;
    if (QFileInfo::exists(file)) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            reportSettingsWriteFailure(file, in.errorString());
            return;
        }
        old = in.readAll();
    }
    QString reason;
    const std::optional<QByteArray> bytes = withValue(old, section, key, value, &reason);
    if (!bytes) {
        reportSettingsWriteFailure(file, reason);
        return;
    }
    if (old && *bytes == *old)
        return;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        reportSettingsWriteFailure(file, QStringLiteral("its directory could not be made"));
    else if (!writeWholeFile(file, *bytes, &reason))
        reportSettingsWriteFailure(file, reason);
}
