// The program's command line and what a profile's name decides: the
// options, the names refused (exit status 2), the caption and the bus name.

#include "app/commandline.h"
#include "app/profile.h"

#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // The profile is process-wide state; resetting it keeps a name set by namesOfAProfile from
    // reaching later rows.
    void cleanup() { profile::setCurrent(QString()); }
    void parse_data();
    void parse();
    void namesOfAProfile_data();
    void namesOfAProfile();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("text");   // contained in the text shown

    // Actions are stored as int so the data column needs no registered enum type.
    const int run = int(StartOptions::Action::Run);
    const int show = int(StartOptions::Action::ShowText);
    const int usage = int(StartOptions::Action::UsageError);
    // An empty text column always matches, because every string contains "", so such rows check
    // only action and profile.
    QTest::newRow("nothing: the default profile") << QStringList{} << run << "" << "";
    QTest::newRow("--profile") << QStringList{"--profile", "rx2"} << run << "rx2" << "";
    QTest::newRow("-p") << QStringList{"-p", "Yaesu_FT-991"} << run << "Yaesu_FT-991" << "";
    QTest::newRow("--profile=") << QStringList{"--profile=2"} << run << "2" << "";
    // 32 characters is the longest name accepted; the 33-character row below is refused.
    QTest::newRow("32 characters") << QStringList{"-p", QString(32, u'a')} << run << QString(32, u'a') << "";
    // Qt's window-system options pass through without counting as unexpected arguments.
    QTest::newRow("window system options are Qt's")
        << QStringList{"-platform", "offscreen", "-p", "rx2", "-reverse"} << run << "rx2" << "";
    QTest::newRow("--help") << QStringList{"--help"} << show << "" << "--profile <NAME>";
    QTest::newRow("-h") << QStringList{"-h"} << show << "" << "--version";
    QTest::newRow("--version") << QStringList{"--version"} << show << "" << "marend 7.7.12";
    QTest::newRow("33 characters") << QStringList{"-p", QString(33, u'a')} << usage << ""
                                   << "invalid profile name";
    // The refused name is quoted back in the message.
    QTest::newRow("blank") << QStringList{"-p", "rx 2"} << usage << "" << "invalid profile name 'rx 2'";
    QTest::newRow("slash") << QStringList{"-p", "../rx"} << usage << "" << "invalid profile name";
    QTest::newRow("dot") << QStringList{"-p", "rx.2"} << usage << "" << "invalid profile name";
    QTest::newRow("accented letter") << QStringList{"-p", "empfänger"} << usage << "" << "invalid profile name";
    // An empty value after = is an invalid name, while --profile with nothing after it is a
    // missing value.
    QTest::newRow("empty") << QStringList{"--profile="} << usage << "" << "invalid profile name";
    QTest::newRow("missing name") << QStringList{"--profile"} << usage << "" << "Missing value";
    QTest::newRow("twice") << QStringList{"-p", "a", "-p", "b"} << usage << "" << "more than once";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << usage << "" << "Try 'marend --help'";
    QTest::newRow("stray argument") << QStringList{"rx2"} << usage << "" << "unexpected argument 'rx2'";
    // Setting a web password still carries the profile given with -p.
    const int password = int(StartOptions::Action::SetWebPassword);
    QTest::newRow("--web-password operator") << QStringList{"--web-password", "operator"} << password << "" << "";
    QTest::newRow("a profile's listener password")
        << QStringList{"-p", "rx2", "--web-password=listener"} << password << "rx2" << "";
    QTest::newRow("--web-password, no such role")
        << QStringList{"--web-password", "admin"} << usage << "" << "takes operator or listener, not 'admin'";
    QTest::newRow("--web-password without a role") << QStringList{"--web-password"} << usage << "" << "Missing value";
    QTest::newRow("--help names --web-password") << QStringList{"--help"} << show << "" << "--web-password <ROLE>";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, text);

    // The list starts with the program name, as QCoreApplication::arguments does.
    const StartOptions options = parseCommandLine(QStringList{QStringLiteral("marend")} + arguments);
    QCOMPARE(int(options.action), action);
    // QTEST reads the row's profile column directly, without QFETCH.
    QTEST(options.profile, "profile");
    // On failure, the whole text shown is printed.
    QVERIFY2(options.text.contains(text), qPrintable(options.text));
}

void TestCommandLine::namesOfAProfile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("busName");

    // The default profile, with an empty name, adds neither a bracket to the caption nor a suffix
    // to the bus name.
    QTest::newRow("default") << "" << "MAREND V7712" << "MAREND.class_mcomm";
    QTest::newRow("rx2") << "rx2" << "MAREND V7712 [rx2]" << "MAREND_rx2.class_mcomm";
    // A leading digit and a hyphen go into the bus name unchanged.
    QTest::newRow("leading digit, hyphen") << "2-hf" << "MAREND V7712 [2-hf]" << "MAREND_2-hf.class_mcomm";
}

void TestCommandLine::namesOfAProfile()
{
    QFETCH(QString, name);
    profile::setCurrent(name);
    QTEST(profile::windowCaption(), "caption");
    QTEST(profile::busName(), "busName");
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
