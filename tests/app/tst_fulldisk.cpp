// Every file the program and marend-stations write, on a real full disk (a
// small tmpfs, filled): the write fails, the old file stays byte for byte as
// it was, no temporary file is left, and the failure is told: the settings
// files to the settings write report (tst_writefailurereport shows the
// program's report at EXIT), the tool's files on standard error with exit
// status 1.

#include "app/inifile.h"
#include "app/usersettings.h"
#include "tests/support/fullfilesystem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const QString NoSpace = QStringLiteral("No space left on device");

// Settings the operator would lose: quick keys, search criteria, fields.
const QByteArray OldIni("[MAREND]\nFRQ=7000.00\nFRQ_FROM=5900\n\n[SEARCH DB]\nNAME=Radio\n\n"
                        "[QUICK KEY]\nQUICK_TXT0=Deutsche Welle\nQUICK_NR0=12\n");

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class FullDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void settingsWriteKeepsOldFile_data();
    void settingsWriteKeepsOldFile();
    void stationExport_data();
    void stationExport();

private:
    bool mountFull(testsupport::FullFileSystem &disk);
};

void FullDiskTest::init()
{
    setIniWriteFailureHandler({});
}

bool FullDiskTest::mountFull(testsupport::FullFileSystem &disk)
{
    QString why;
    if (disk.mount(&why))
        return true;
    QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
    return false;
}

void FullDiskTest::settingsWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("store");
    QTest::newRow("VELM.INI") << "VELM.INI";
    QTest::newRow("per-user store MAREND.conf") << "MAREND.conf";
}

// Each write checked: two failed writes, two reports to the handler (which
// reports the first only), and the old contents kept.
void FullDiskTest::settingsWriteKeepsOldFile()
{
    QFETCH(QString, store);
    testsupport::FullFileSystem disk;
    if (!mountFull(disk))
        return;

    QString file;
    QByteArray old;
    std::function<void(const QString &)> write;
    QString userStoreBase;
    if (store == QLatin1String("VELM.INI")) {
        file = disk.path(QStringLiteral("VELM.INI"));
        old = OldIni;
        write = [&](const QString &value) { INI_WRITE("MAREND", "FRQ", value, file); };
    } else {
        // The per-user store moved onto the small disk for this case.
        const QString current = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                          QStringLiteral("MAREND"), QStringLiteral("MAREND"))
                                    .fileName();
        userStoreBase = current.section(u'/', 0, -3);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, disk.path(QString()));
        QVERIFY(QDir().mkpath(disk.path(QStringLiteral("MAREND"))));
        file = disk.path(QStringLiteral("MAREND/MAREND.conf"));
        old = "[Communication]\nCOM=3\nSETTINGS=\"9600,n,8,1\"\n\n[Ports]\nCOM3=/dev/ttyUSB0\n";
        write = [&](const QString &value) {
            SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Communication"), QStringLiteral("COM"), value);
        };
    }
    QVERIFY(writeBytes(file, old));
    QString error;
    QVERIFY2(disk.fill(&error), qPrintable(error));
    const QStringList before = disk.entries();

    QStringList reported;
    setIniWriteFailureHandler([&](const QString &failed, const QString &reason) {
        reported << failed + QStringLiteral(": ") + reason;
    });
    write(QStringLiteral("15000.00"));
    write(QStringLiteral("16000.00"));
    setIniWriteFailureHandler({});
    if (!userStoreBase.isEmpty())
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userStoreBase);

    QCOMPARE(readBytes(file), old);
    QCOMPARE(disk.entries(), before);   // no temporary file left behind
    const QString expected = file + QStringLiteral(": ") + NoSpace;
    QCOMPARE(reported, QStringList({expected, expected}));
}

void FullDiskTest::stationExport_data()
{
    QTest::addColumn<bool>("toStandardOutput");
    QTest::newRow("export FILE") << false;
    QTest::newRow("export - > FILE") << true;
}

// marend-stations itself, as a user runs it.
void FullDiskTest::stationExport()
{
    QFETCH(bool, toStandardOutput);
    testsupport::FullFileSystem disk;
    if (!mountFull(disk))
        return;
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString db = home.filePath(QStringLiteral("VELM.MDB"));
    auto tool = [&](const QStringList &arguments, const QString &standardOutput = QString()) {
        QProcess process;
        if (!standardOutput.isEmpty())
            process.setStandardOutputFile(standardOutput, QIODevice::Append);
        process.start(QStringLiteral(MAREND_STATIONS_TOOL), arguments);
        process.waitForFinished(60000);
        return std::pair{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                         QString::fromUtf8(process.readAllStandardError())};
    };
    QCOMPARE(tool({QStringLiteral("import"),
                   QStringLiteral(MAREND_TEST_FIXTURES "/stations/mdb-export-receive.csv"),
                   QStringLiteral("--db"), db})
                 .first,
             0);

    // Standard output goes to an empty file: the shell's ">" has emptied it.
    const QString csv = disk.path(QStringLiteral("stations.csv"));
    const QByteArray old = toStandardOutput ? QByteArray() : QByteArray("NAME,FREQUENCY\r\n\"Kept\",6075\r\n");
    QVERIFY(writeBytes(csv, old));
    QString error;
    QVERIFY2(disk.fill(&error), qPrintable(error));

    const auto [status, message] =
        toStandardOutput ? tool({QStringLiteral("export"), QStringLiteral("-"), QStringLiteral("--db"), db}, csv)
                         : tool({QStringLiteral("export"), csv, QStringLiteral("--db"), db});
    QCOMPARE(status, 1);
    QVERIFY2(message.contains(NoSpace), qPrintable(message));
    QCOMPARE(message.count(NoSpace), 1);
    QCOMPARE(disk.entries(), QStringList{QStringLiteral("stations.csv")});
    QCOMPARE(readBytes(csv), old);
}

MAREND_TEST_MAIN_WITH_OWN_MOUNTS(FullDiskTest)
#include "tst_fulldisk.moc"
