// A settings write that fails is reported once per run, in a box naming the
// file and the reason and on standard error, at the moment it happens.

#include "app/inifile.h"
#include "app/writefailurereport.h"
#include "tests/support/mainwindowfixture.h"

#include <QCheckBox>
#include <QFile>
#include <QTest>

#include <cstdio>

class WriteFailureReportTest : public QObject
{
    Q_OBJECT

private slots:
    void readOnlyIniReportedOnceAtUnload_data();
    void readOnlyIniReportedOnceAtUnload();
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

void WriteFailureReportTest::readOnlyIniReportedOnceAtUnload_data()
{
    QTest::addColumn<bool>("boxesAllowed");
    QTest::newRow("operator closes the window") << true;
    QTest::newRow("program ends on a signal: standard error only") << false;
}

void WriteFailureReportTest::readOnlyIniReportedOnceAtUnload()
{
    QFETCH(bool, boxesAllowed);
    MainWindowFixture fx;
    QString error;
    QVERIFY2(fx.setUp(&error), qPrintable(error));
    const QByteArray contents("[MAREND]\nFRQ=7000\n");
    {
        QFile ini(fx.iniPath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(contents);
    }
    QVERIFY(QFile::setPermissions(fx.iniPath(), QFile::ReadOwner | QFile::ReadGroup));

    std::FILE *errors = std::tmpfile();
    QVERIFY(errors);
    {
        SettingsWriteReport report(fx.dialogs(), errors);
        report.setBoxesAllowed(boxesAllowed);
        MAREND_FRM *form = fx.load();
        QVERIFY(fx.sim().waitForLog(QStringLiteral("FRQ C2 14 07 00 00 00 7000.00 kHz")));
        QVERIFY(fx.dialogs().shown.isEmpty());   // reading is fine

        // The preselector box writes at its click: the first failure.
        fx.control<QCheckBox>(QStringLiteral("CHK_PRESELECTOR"))->click();
        const QStringList expected = boxesAllowed
            ? QStringList{SettingsWriteReport::messageText(fx.iniPath(), QStringLiteral("the file is write-protected"))}
            : QStringList{};
        QCOMPARE(fx.dialogs().shown, expected);
        QVERIFY(fx.dialogs().shown.isEmpty() || fx.dialogs().shown.first().contains(fx.iniPath()));

        // The unload's seven writes fail as well, without a second report.
        form->close();
        QCOMPARE(fx.dialogs().shown, expected);
        QVERIFY(report.reported());
    }
    QCOMPARE(contentsOf(errors),
             QStringLiteral("MAREND: settings could not be saved to %1: the file is write-protected\n")
                 .arg(fx.iniPath()));
    std::fclose(errors);

    QFile ini(fx.iniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), contents);
}

QTEST_MAIN(WriteFailureReportTest)
#include "tst_writefailurereport.moc"
