/*
 * Keeps port-to-device mappings in Qt's per-user native settings, organisation and application
 * both "MAREND", under keys "Ports/COM<n>". Each call opens its own QSettings and syncs it before
 * returning, so a QSettings opened later on the same store sees the change. isolateUserStore()
 * must run before any of them when XDG_CONFIG_HOME is unset.
 */
#include "tests/support/portmapping.h"

#include <QSettings>
#include <QTemporaryDir>

namespace testsupport {

namespace {

QString portKey(int portNumber)
{
    // portKey(3) gives "Ports/COM3".
    return QStringLiteral("Ports/COM%1").arg(portNumber);
}

} // namespace

void isolateUserStore()
{
    // When the variable is set, the test runner already gives the store a directory of its own.
    if (!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
        return;
    // Static, so the directory lives, and is removed, only at process exit; a local would vanish
    // on return while QSettings still points at it.
    static QTemporaryDir directory;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.path());
}

void mapPort(int portNumber, const QString &devicePath)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MAREND"),
                    QStringLiteral("MAREND"));
    store.setValue(portKey(portNumber), devicePath);
    store.sync();
}

void unmapPort(int portNumber)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MAREND"),
                    QStringLiteral("MAREND"));
    store.remove(portKey(portNumber));
    store.sync();
}

void clearUserStore()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MAREND"),
                    QStringLiteral("MAREND"));
    store.clear();
    store.sync();
}

} // namespace testsupport
