/*
 * Tests where VELM.INI and VELM.MDB are placed. The first test points the program directory and
 * the installed binary directory at temporary paths and checks runsInstalled and velmFilePath
 * against XDG variables it sets itself. The second copies a separate probe executable into a fake
 * install or an operator's folder. It runs the probe as root or as "nobody", then compares the
 * probe's printed report with the expected paths and checks the files, modes and owners left on
 * disk. reachableSanitizerOptions is used only when the second test drops privileges for its
 * child.
 */
#include "app/filelocations.h"
#include "app/velmcode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Where VELM.INI and VELM.MDB live: per user for the installed program,
// next to the executable anywhere else.
namespace {

// In a sanitizer build the options name a report directory and a
// suppressions file that an unprivileged child cannot reach. Such a child
// reports on its standard error instead (any report then fails its run) and
// reads a copy of the suppressions in dir.
void reachableSanitizerOptions(QProcessEnvironment &env, const QString &dir)
{
    // Only these three variables are touched; one that is absent is skipped rather than added
    // empty.
    for (const QString &name : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS"),
                                QStringLiteral("LSAN_OPTIONS")}) {
        if (!env.contains(name))
            continue;
        QStringList kept;
        // Options are colon-separated; for example "log_path=/x:halt_on_error=1" keeps only
        // "halt_on_error=1".
        for (const QString &option : env.value(name).split(u':', Qt::SkipEmptyParts)) {
            // Dropping log_path sends any report to standard error, where the failed exit code
            // makes it visible.
            if (option.startsWith(QLatin1String("log_path=")))
                continue;
            if (option.startsWith(QLatin1String("suppressions="))) {
                const QString copy = dir + QStringLiteral("/lsan.supp");
                // QFile::copy refuses to overwrite, so a copy left by an earlier row is removed
                // first.
                QFile::remove(copy);
                QFile::copy(option.mid(int(qstrlen("suppressions="))), copy);
                // Readable by everyone so the unprivileged child can open it.
                QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
                kept << QStringLiteral("suppressions=") + copy;
                continue;
            }
            kept << option;
        }
        // The variable stays set even if every option was dropped, as an empty string.
        env.insert(name, kept.join(u':'));
    }
}

} // namespace

class TestFileLocations : public QObject
{
    Q_OBJECT

private slots:
    void installedIsTheSameDirectoryHoweverSpelled_data();
    void installedIsTheSameDirectoryHoweverSpelled();
    void probeInFakeInstall_data();
    void probeInFakeInstall();
};

void TestFileLocations::installedIsTheSameDirectoryHoweverSpelled_data()
{
    // Joined to the temporary directory's path; the program itself always sits in "bin".
    QTest::addColumn<QString>("installDir");   // relative to the program's parent
    QTest::addColumn<bool>("installed");
    QTest::newRow("same") << "bin" << true;
    QTest::newRow("trailing slash") << "bin/" << true;
    QTest::newRow("through ..") << "other/../bin" << true;
    // Only resolving the link makes this the same directory as the program's.
    QTest::newRow("through a symbolic link") << "link-to-bin" << true;
    QTest::newRow("another directory") << "other" << false;
    // A directory that does not exist never counts as the program's.
    QTest::newRow("missing directory") << "missing" << false;
}

void TestFileLocations::installedIsTheSameDirectoryHoweverSpelled()
{
    QFETCH(QString, installDir);
    QFETCH(bool, installed);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("other")));
    // The link must exist before the install directory is set, or this row would be the missing
    // case.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("bin")), dir.filePath(QStringLiteral("link-to-bin"))));

    setProgramDirectory(dir.filePath(QStringLiteral("bin")));
    setInstalledBinaryDirectory(dir.path() + u'/' + installDir);
    // Pointing the XDG homes into the temporary directory keeps the expected installed paths fully
    // known.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    QCOMPARE(runsInstalled(), installed);
    QCOMPARE(velmFilePath(VelmFile::Settings),
             installed ? dir.filePath(QStringLiteral("config/MAREND/VELM.INI"))
                       : dir.filePath(QStringLiteral("bin/VELM.INI")));
    QCOMPARE(velmFilePath(VelmFile::Stations),
             installed ? dir.filePath(QStringLiteral("data/MAREND/VELM.MDB"))
                       : dir.filePath(QStringLiteral("bin/VELM.MDB")));
    // Empty strings hand the locations back to the compiled-in directory for later tests.
    setProgramDirectory(QString());
    setInstalledBinaryDirectory(QString());
    // Nothing else changed: the compiled-in directory is an absolute path.
    QVERIFY(QDir::isAbsolutePath(installedBinaryDirectory()));
}

void TestFileLocations::probeInFakeInstall_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<bool>("xdgSet");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("profile");
    // Twelve rows: two profiles, two users, and three location cases, because XDG is varied only
    // when installed.
    for (const QString &profile : {QString(), QStringLiteral("rx-2")}) {
        for (bool asRoot : {true, false}) {
            for (bool installed : {true, false}) {
                for (bool xdgSet : {false, true}) {
                    if (!installed && xdgSet)
                        continue;   // the variables play no part there
                    QTest::addRow("%s, %s%s%s", asRoot ? "root" : "normal user",
                                  installed ? "installed" : "elsewhere",
                                  installed ? (xdgSet ? ", XDG set" : ", XDG unset") : "",
                                  profile.isEmpty() ? "" : ", profile rx-2")
                        << asRoot << xdgSet << installed << profile;
                }
            }
        }
    }
}

// The probe is copied into <tmp>/usr/bin, the fake install's binary
// directory (or into <tmp>/copy, an operator's folder, with the install
// pointed at <tmp>/usr/bin all the same), and run as root or as an
// unprivileged user with a home of its own under <tmp>.
void TestFileLocations::probeInFakeInstall()
{
    QFETCH(bool, asRoot);
    QFETCH(bool, xdgSet);
    QFETCH(bool, installed);
    QFETCH(QString, profile);
    // Root rows are skipped for a normal user; a normal-user row under root switches to "nobody"
    // below.
    const bool root = ::geteuid() == 0;
    if (asRoot && !root)
        QSKIP("needs root");

    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (!asRoot && root) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("no unprivileged user 'nobody'");
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Others need read and search access to the temporary tree, so the child can reach its home
    // and probe as "nobody".
    QVERIFY(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther
                                                  | QFile::ReadGroup | QFile::ExeGroup));
    const QString bin = tmp.filePath(QStringLiteral("usr/bin"));
    const QString copy = tmp.filePath(QStringLiteral("copy"));
    const QString home = tmp.filePath(QStringLiteral("home"));
    for (const QString &dir : {bin, copy, home})
        QVERIFY(QDir().mkpath(dir));
    // Both directories stay writable only by the test's user, so a probe running as "nobody" could
    // not write beside itself anyway.
    QVERIFY(::chmod(QFile::encodeName(tmp.filePath(QStringLiteral("usr"))).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(bin).constData(), 0755) == 0);
    // The home and the operator's folder belong to the user; the install's
    // directory belongs to root (or to whoever runs the test).
    QVERIFY(::chown(QFile::encodeName(home).constData(), uid, gid) == 0);
    QVERIFY(::chown(QFile::encodeName(copy).constData(), uid, gid) == 0);
    const QString programDir = installed ? bin : copy;
    const QString probe = programDir + QStringLiteral("/filelocations-probe");
    // FILELOCATIONS_PROBE is the probe executable's path, fixed at build time.
    QVERIFY(QFile::copy(QStringLiteral(FILELOCATIONS_PROBE), probe));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // Removed so that only the rows with XDG set give the child these variables.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    const QString config = tmp.filePath(QStringLiteral("xdg-config"));
    const QString data = tmp.filePath(QStringLiteral("xdg-data"));
    if (xdgSet) {
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        QVERIFY(QDir().mkpath(config));
        QVERIFY(QDir().mkpath(data));
        // The child creates its MAREND folders inside these, so it must own them.
        QVERIFY(::chown(QFile::encodeName(config).constData(), uid, gid) == 0);
        QVERIFY(::chown(QFile::encodeName(data).constData(), uid, gid) == 0);
    }

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    // Only when the child runs as another user; otherwise it keeps the test's identity and
    // sanitizer options.
    if (uid != ::geteuid()) {
        reachableSanitizerOptions(env, tmp.path());
        // The environment is set again because it was altered after the first
        // setProcessEnvironment.
        process.setProcessEnvironment(env);
        // Runs in the child before exec. Groups and gid must be dropped before setuid, because
        // afterwards the child may no longer change them. Exit status 126 then fails the check on
        // the exit code.
        process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }
    // The first argument is the install's binary directory; the profile name follows only when one
    // is set.
    process.start(probe, profile.isEmpty() ? QStringList{bin} : QStringList{bin, profile});
    QVERIFY(process.waitForFinished(20000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    // Standard error is appended so a sanitizer report shows in the failure message.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             qPrintable(output + QString::fromUtf8(process.readAllStandardError())));

    // Installed without XDG: ~/.config/MAREND and ~/.local/share/MAREND. Anywhere else, both files
    // go beside the copied probe.
    const QString configDir = installed ? (xdgSet ? config : home + QStringLiteral("/.config")) + QStringLiteral("/MAREND")
                                        : copy;
    const QString dataDir = installed ? (xdgSet ? data : home + QStringLiteral("/.local/share")) + QStringLiteral("/MAREND")
                                      : copy;
    // A named profile keeps its VELM.INI and per-user settings in a folder
    // profiles/NAME beside the default's; the stations stay shared.
    const QString profileFolder = profile.isEmpty() ? QString() : QStringLiteral("/profiles/") + profile;
    // The per-user store is always under the config home, even when the probe does not run
    // installed.
    const QString userStore = (xdgSet ? config : home + QStringLiteral("/.config"))
                              + QStringLiteral("/MAREND") + profileFolder;
    // For example, installed with XDG unset and profile rx-2, the probe should print INSTALLED 1,
    // INI <home>/.config/MAREND/profiles/rx-2/VELM.INI, MDB <home>/.local/share/MAREND/VELM.MDB,
    // and CONF with the same profile folder.
    QCOMPARE(output, QStringLiteral("INSTALLED %1\nINI %2/VELM.INI\nMDB %3/VELM.MDB\n")
                             .arg(installed ? 1 : 0)
                             .arg(configDir + profileFolder, dataDir)
                         + (profile.isEmpty() ? QString()
                                              : QStringLiteral("CONF %1/MAREND.conf\n").arg(userStore)));
    QVERIFY(QFile::exists(configDir + profileFolder + QStringLiteral("/VELM.INI")));
    QVERIFY(QFile::exists(dataDir + QStringLiteral("/VELM.MDB")));
    if (!profile.isEmpty()) {
        QVERIFY(QFile::exists(userStore + QStringLiteral("/MAREND.conf")));
        // A named profile never creates the default's VELM.INI.
        QVERIFY(!QFile::exists(configDir + QStringLiteral("/VELM.INI")));
        for (const QString &dir : {configDir + profileFolder, userStore}) {
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(dir).constData(), &info) == 0);
            // Only the permission bits are compared; file type bits are masked off.
            QCOMPARE(info.st_mode & 07777, mode_t(0700));
            QCOMPARE(info.st_uid, uid);
        }
    }

    if (installed) {
        // Nothing beside the installed executable, whoever ran it.
        QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("filelocations-probe")});
        // The directories the program created are its owner's alone.
        for (const QString &dir : {configDir, dataDir}) {
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(dir).constData(), &info) == 0);
            QCOMPARE(info.st_mode & 07777, mode_t(0700));
            QCOMPARE(info.st_uid, uid);
        }
        // The program created ~/.local itself here, so it must be private too.
        if (!xdgSet) {
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(home + QStringLiteral("/.local")).constData(), &info) == 0);
            QCOMPARE(info.st_mode & 07777, mode_t(0700));
        }
    } else {
        // A named profile's per-user settings are there; nothing else is.
        if (profile.isEmpty())
            QVERIFY(!QFile::exists(home + QStringLiteral("/.config/MAREND")));
        else
            QCOMPARE(QDir(home + QStringLiteral("/.config/MAREND")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("profiles")});
        // Outside an install no data home is created at all.
        QVERIFY(!QFile::exists(home + QStringLiteral("/.local")));
    }
}

// QTEST_GUILESS_MAIN: a QCoreApplication main, so no display is needed.
QTEST_GUILESS_MAIN(TestFileLocations)
#include "tst_filelocations.moc"
