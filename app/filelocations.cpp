#include "app/filelocations.h"

#include "app/profile.h"
#include "app/velmcode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace {

QString &installedBinaryDirectoryOverride()
{
    static QString dir;
    return dir;
}

// The same directory whichever way it is spelled (symbolic links, "..",
// a trailing "/"); a directory that does not exist compares by its text.
QString comparable(const QString &dir)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(dir).absolutePath()) : canonical;
}

// mkdir -p with 0700 for every directory it creates; directories that exist
// keep their permissions.
bool makeOwnerOnlyPath(const QString &dir)
{
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent != dir && !makeOwnerOnlyPath(parent))
        return false;
    return ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

QString installedBinaryDirectory()
{
    const QString &dir = installedBinaryDirectoryOverride();
    return dir.isEmpty() ? QStringLiteral(MAREND_INSTALL_BINDIR) : dir;
}

void setInstalledBinaryDirectory(const QString &dir)
{
    installedBinaryDirectoryOverride() = dir;
}

bool runsInstalled()
{
    return comparable(programDirectory()) == comparable(installedBinaryDirectory());
}

QString velmFilePath(VelmFile file)
{
    const QString named = profile::current();
    const QString profileFolder = QStringLiteral("/profiles/") + named;

    if (file == VelmFile::UserSettings) {
        const QString store = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                        QStringLiteral("MAREND"), QStringLiteral("MAREND"))
                                  .fileName();
        if (named.isEmpty())
            return store;
        const QString dir = QFileInfo(store).absolutePath() + profileFolder;
        makeOwnerOnlyPath(dir);
        return dir + QStringLiteral("/MAREND.conf");
    }

    const bool settings = file == VelmFile::Settings;
    const QString name = settings ? QStringLiteral("VELM.INI") : QStringLiteral("VELM.MDB");
    // The stations are shared: every profile opens the default's VELM.MDB.
    const bool ownFolder = settings && !named.isEmpty();
    QString dir;
    if (!runsInstalled()) {
        dir = programDirectory();
        if (!ownFolder)
            return programFilePath(dir, name);
    } else {
        // The generic locations honour XDG_CONFIG_HOME and XDG_DATA_HOME; the
        // settings file sits beside the per-user store's MAREND.conf.
        const QString base = QStandardPaths::writableLocation(
            settings ? QStandardPaths::GenericConfigLocation : QStandardPaths::GenericDataLocation);
        dir = base + QStringLiteral("/MAREND");
    }
    if (ownFolder)
        dir = QDir::cleanPath(dir + profileFolder);
    makeOwnerOnlyPath(dir);
    return programFilePath(dir, name);
}
