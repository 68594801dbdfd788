/*
 * GetSetting and SaveSetting are tested against a real QSettings file. initTestCase points
 * XDG_CONFIG_HOME at a temporary folder and writes MAREND/MAREND.conf by hand, and the slots then
 * read it, write values and read them back. sectionIsGroupOfTheUserFile shows that the section
 * becomes a group of that same native file. All slots share the one file, so keys written by
 * earlier slots stay in it. namedProfileHasItsOwnStore switches to a named profile and back, so
 * later reads go to the default store again.
 */
#include "app/usersettings.h"

#include "app/profile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The per-user store on a real configuration file in a private
// XDG_CONFIG_HOME: defaults, values as text, and a file edited by hand.
class TestUserSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void handEditedFile_data();
    void handEditedFile();
    void roundTrip_data();
    void roundTrip();
    void sectionIsGroupOfTheUserFile();
    void namedProfileHasItsOwnStore();

private:
    QTemporaryDir m_config;
};

void TestUserSettings::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Before the first QSettings, which fixes its paths once per process.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QVERIFY(QDir(m_config.path()).mkpath("MAREND"));
    QFile conf(m_config.filePath("MAREND/MAREND.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // TIMEOUT= stores an empty value, which the table expects to read as empty text rather than as
    // a missing key.
    conf.write("[Communication]\nSETTINGS=9600,n,8,1\nCOM=3\nTIMEOUT=\n");
}

void TestUserSettings::handEditedFile_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultValue");
    QTest::addColumn<QString>("expected");

    // QSettings reads unquoted commas in an ini value as a list, yet GetSetting must still return
    // the whole text.
    QTest::newRow("unquoted commas stay one text") << "SETTINGS" << "2400,n,8,1" << "9600,n,8,1";
    QTest::newRow("number") << "COM" << "1" << "3";
    QTest::newRow("empty value is not the default") << "TIMEOUT" << "5" << "";
    QTest::newRow("absent key gives the default") << "RS_OR_OLE" << "0" << "0";
}

void TestUserSettings::handEditedFile()
{
    QFETCH(QString, key);
    QFETCH(QString, defaultValue);
    QFETCH(QString, expected);
    QCOMPARE(GetSetting("MAREND", "Communication", key, defaultValue), expected);
}

void TestUserSettings::roundTrip_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("line settings") << "2400,n,8,1";
    QTest::newRow("empty") << "";
    QTest::newRow("blanks around") << "  5 ";
    QTest::newRow("quotes and backslash") << "a\"b\\c";
    // QSettings gives a leading @, and quotes or backslashes, special meaning in its files; these
    // values must still come back unchanged.
    QTest::newRow("at sign first") << "@Invalid()";
    QTest::newRow("umlauts") << "Österreich";
    QTest::newRow("list separator and semicolon") << "a, b; c";
}

void TestUserSettings::roundTrip()
{
    QFETCH(QString, value);
    SaveSetting("MAREND", "Communication", "ROUND_TRIP", value);
    QCOMPARE(GetSetting("MAREND", "Communication", "ROUND_TRIP", "default"), value);
}

void TestUserSettings::sectionIsGroupOfTheUserFile()
{
    SaveSetting("MAREND", "Communication", "PRESELECTOR", "1");

    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "MAREND", "MAREND");
    QCOMPARE(store.fileName(), m_config.filePath("MAREND/MAREND.conf"));
    QCOMPARE(store.value("Communication/PRESELECTOR").toString(), QStringLiteral("1"));
    QCOMPARE(GetSetting("MAREND", "Other", "PRESELECTOR", "none"), QStringLiteral("none"));
}

// A named profile reads and writes every key in a file of its own, beside
// the default's, and starts from the defaults; the default's store keeps
// its values.
void TestUserSettings::namedProfileHasItsOwnStore()
{
    profile::setCurrent("rx2");
    QCOMPARE(GetSetting("MAREND", "Communication", "COM", "1"), QString("1"));
    SaveSetting("MAREND", "Communication", "COM", "7");
    SaveSetting("MAREND", "Ports", "COM7", "/dev/ttyUSB1");
    QCOMPARE(GetSetting("MAREND", "Communication", "COM", "1"), QString("7"));
    QCOMPARE(GetSetting("MAREND", "Ports", "COM7", ""), QString("/dev/ttyUSB1"));
    // An empty name switches back to the default profile, whose COM is still the hand-written 3.
    profile::setCurrent(QString());

    QCOMPARE(GetSetting("MAREND", "Communication", "COM", "1"), QString("3"));
    QCOMPARE(GetSetting("MAREND", "Ports", "COM7", ""), QString());
    QSettings named(m_config.filePath("MAREND/profiles/rx2/MAREND.conf"), QSettings::IniFormat);
    QCOMPARE(named.value("Communication/COM").toString(), QString("7"));
}

QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
