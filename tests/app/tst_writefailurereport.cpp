// A settings write that fails is reported once per file and run, in a box
// naming the file and the reason and on standard error, at the moment it
// happens; the file stays as it was. A full disk is a real one: a small tmpfs, filled
// (before, EXIT on a full disk left VELM.INI empty and said nothing).

#include "app/inifile.h"
#include "app/usersettings.h"
#include "app/writefailurereport.h"
#include "tests/support/fullfilesystem.h"
#include "tests/support/mainwindowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QPushButton>
#include <QTest>

#include <cstdio>

class WriteFailureReportTest : public QObject
{
    Q_OBJECT

private slots:
    void failedIniWriteReportedOnceAtUnload_data();
    void failedIniWriteReportedOnceAtUnload();
    void eachFileReportedAtExit();
};

namespace {

QString contentsOf(std::FILE *file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, qsizetype(n));
    return QString::fromUtf8(bytes);
}

} // namespace

void WriteFailureReportTest::failedIniWriteReportedOnceAtUnload_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<bool>("boxesAllowed");
    QTest::newRow("read-only file, operator closes the window") << false << true;
    QTest::newRow("read-only file, program ends on a signal: standard error only") << false << false;
    QTest::newRow("disk full, operator presses EXIT") << true << true;
    QTest::newRow("disk full, program ends on a signal: standard error only") << true << false;
}

void WriteFailureReportTest::failedIniWriteReportedOnceAtUnload()
{
    QFETCH(bool, diskFull);
    QFETCH(bool, boxesAllowed);
    testsupport::FullFileSystem disk;
    QString error;
    if (diskFull && !disk.mount(&error))
        QSKIP(qPrintable(error));
    MainWindowFixture fx;
    QVERIFY2(fx.setUp(&error), qPrintable(error));
    const QByteArray contents("[MAREND]\nFRQ=7000\n\n[QUICK KEY]\nQUICK_TXT0=Deutsche Welle\nQUICK_NR0=12\n");
    {
        QFile ini(fx.iniPath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(contents);
    }
    if (!diskFull)
        QVERIFY(QFile::setPermissions(fx.iniPath(), QFile::ReadOwner | QFile::ReadGroup));
    QString ini = fx.iniPath();
    const QString reason = diskFull ? QStringLiteral("No space left on device")
                                    : QStringLiteral("the file is write-protected");

    std::FILE *errors = std::tmpfile();
    QVERIFY(errors);
    {
        SettingsWriteReport report(fx.dialogs(), errors);
        report.setBoxesAllowed(boxesAllowed);
        MAREND_FRM *form = fx.load();
        QVERIFY(fx.sim().waitForLog(QStringLiteral("FRQ C2 14 07 00 00 00 7000.00 kHz")));
        QVERIFY(fx.dialogs().shown.isEmpty());   // reading is fine
        if (diskFull) {
            // From here on the window's settings file is on the full disk.
            ini = disk.path(QStringLiteral("VELM.INI"));
            QVERIFY(QFile::copy(fx.iniPath(), ini));
            QVERIFY2(disk.fill(&error), qPrintable(error));
            fx.values().INI_FILE = ini;
        }

        // The preselector box writes at its click: the first failure.
        fx.control<QCheckBox>(QStringLiteral("CHK_PRESELECTOR"))->click();
        const QStringList expected = boxesAllowed
            ? QStringList{SettingsWriteReport::messageText(ini, reason)}
            : QStringList{};
        QCOMPARE(fx.dialogs().shown, expected);

        // The unload's seven writes fail as well, without a second report.
        if (diskFull)
            QTest::mouseClick(fx.control<QPushButton>(QStringLiteral("EXIT_BUTTON")), Qt::LeftButton);
        else
            form->close();
        QTRY_VERIFY(!form->isVisible());
        QCOMPARE(fx.dialogs().shown, expected);
        QVERIFY(report.reported());
    }
    QCOMPARE(contentsOf(errors),
             QStringLiteral("MAREND: settings could not be saved to %1: %2\n").arg(ini, reason));
    std::fclose(errors);

    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
    if (diskFull)   // nothing left behind beside it
        QCOMPARE(disk.entries(), QStringList{QStringLiteral("VELM.INI")});
}

// The per-user settings fail first (their file is in the way: a folder of
// that name); VELM.INI, write-protected, then fails at EXIT. Both are
// reported, each once, in a box and on standard error.
void WriteFailureReportTest::eachFileReportedAtExit()
{
    MainWindowFixture fx;
    QString error;
    QVERIFY2(fx.setUp(&error), qPrintable(error));
    std::FILE *errors = std::tmpfile();
    QVERIFY(errors);
    const QString store = QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MAREND"),
                                    QStringLiteral("MAREND"))
                              .fileName();
    {
        QFile ini(fx.iniPath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[MAREND]\nFRQ=7000\n");
    }
    {
        SettingsWriteReport report(fx.dialogs(), errors);
        MAREND_FRM *form = fx.load();
        QVERIFY(fx.sim().waitForLog(QStringLiteral("FRQ C2 14 07 00 00 00 7000.00 kHz")));

        QFile::remove(store);
        QVERIFY(QDir().mkpath(store));
        SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Communication"), QStringLiteral("COM"),
                    QStringLiteral("2"));
        SaveSetting(QStringLiteral("MAREND"), QStringLiteral("Communication"), QStringLiteral("COM"),
                    QStringLiteral("3"));
        QCOMPARE(fx.dialogs().shown.size(), 1);
        QVERIFY2(fx.dialogs().shown.first().contains(QDir::toNativeSeparators(store)),
                 qPrintable(fx.dialogs().shown.first()));

        QVERIFY(QFile::setPermissions(fx.iniPath(), QFile::ReadOwner | QFile::ReadGroup));
        QTest::mouseClick(fx.control<QPushButton>(QStringLiteral("EXIT_BUTTON")), Qt::LeftButton);
        QTRY_VERIFY(!form->isVisible());
        QCOMPARE(fx.dialogs().shown.size(), 2);
        QCOMPARE(fx.dialogs().shown.last(),
                 SettingsWriteReport::messageText(fx.iniPath(), QStringLiteral("the file is write-protected")));
    }
    const QStringList lines = contentsOf(errors).split(u'\n', Qt::SkipEmptyParts);
    std::fclose(errors);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().startsWith(QStringLiteral("MAREND: settings could not be saved to %1: ").arg(store)),
             qPrintable(lines.first()));
    QCOMPARE(lines.last(), QStringLiteral("MAREND: settings could not be saved to %1: the file is write-protected")
                               .arg(fx.iniPath()));
    QDir(store).removeRecursively();
}

MAREND_TEST_MAIN_WITH_OWN_MOUNTS(WriteFailureReportTest)
#include "tst_writefailurereport.moc"
