// A stand-in for the installed program in the file-location test: it runs
// from wherever the test copied it, is told the install's binary directory,
// prints where the rule puts its two files, then writes a setting and
// creates the station file there, as the program does. Given a profile, it
// runs that profile, and also prints and writes its per-user settings.
//   filelocations-probe <install-bindir> [PROFILE]

#include "app/filelocations.h"
#include "app/inifile.h"
#include "app/profile.h"
#include "app/usersettings.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2 && app.arguments().size() != 3)
        return 2;
    setInstalledBinaryDirectory(app.arguments().at(1));
    profile::setCurrent(app.arguments().value(2));

    const QString ini = velmFilePath(VelmFile::Settings);
    const QString mdb = velmFilePath(VelmFile::Stations);
    std::printf("INSTALLED %d\nINI %s\nMDB %s\n", runsInstalled() ? 1 : 0, qPrintable(ini),
                qPrintable(mdb));
    if (!profile::current().isEmpty()) {
        std::printf("CONF %s\n", qPrintable(velmFilePath(VelmFile::UserSettings)));
        SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Communication"), QStringLiteral("COM"),
                    QStringLiteral("3"));
    }

    bool failed = false;
    setIniWriteFailureHandler([&](const QString &, const QString &) { failed = true; });
    INI_WRITE(QStringLiteral("MAREND"), QStringLiteral("FRQ"), QStringLiteral("7425.00"), ini);
    bool created = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(mdb);
        created = db.open()
                  && QSqlQuery(db).exec(QStringLiteral("CREATE TABLE RECEIVE (Number INTEGER PRIMARY KEY)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return failed || !created ? 1 : 0;
}
