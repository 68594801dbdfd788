#include "app/vberror.h"
#include "link/automation.h"
#include "link/class_mcomm.h"
#include "link/mcomm.h"
#include "tuning/preselector.h"

#include "tests/support/vberrorof.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using testsupport::errorOf;

// A desktop without a session bus (CTest starts this test with
// DBUS_SESSION_BUS_ADDRESS and DISPLAY unset and an empty XDG_RUNTIME_DIR):
// every automation path fails at once with 429, nothing hangs or crashes,
// and the program's class says why it cannot be reached.
class TestWithoutBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void automationCannotCreate();
    void switcherCallsRaise429();
    void preselectorUpdateLeavesTheLabel();
    void classCannotRegister();
};

void TestWithoutBus::initTestCase()
{
    QVERIFY2(!QDBusConnection::sessionBus().isConnected(),
             "a session bus was found: this test must run without one");
}

void TestWithoutBus::automationCannotCreate()
{
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(errorOf([] { AutomationObject object(QStringLiteral("HARMOSTAT.FRQ_SET")); }),
             int(VbError::CannotCreateObject));
    QVERIFY2(clock.elapsed() < AutomationObject::DefaultTimeoutMs,
             qPrintable(QString::number(clock.elapsed())));
}

void TestWithoutBus::switcherCallsRaise429()
{
    DBusPortSwitcher switcher;
    QCOMPARE(errorOf([&] { switcher.MCOMM_GET_PORT(); }), int(VbError::CannotCreateObject));
    QCOMPARE(errorOf([&] { switcher.MCOMM_DEMAND(); }), int(VbError::CannotCreateObject));
    QCOMPARE(errorOf([&] { switcher.MCOMM_LEAVE(); }), int(VbError::CannotCreateObject));
}

void TestWithoutBus::preselectorUpdateLeavesTheLabel()
{
    QTemporaryDir dir;
    QStringList labels;
    tuning::updatePreselector(1, dir.filePath(QStringLiteral("VELM.INI")), QStringLiteral("15000.00"),
                              [&labels](const QString &text) { labels << text; });
    QCOMPARE(labels, QStringList());
}

void TestWithoutBus::classCannotRegister()
{
    class_mcomm exported([] { return nullptr; });
    QVERIFY(!exported.registerOnBus());
    QVERIFY(!exported.isRegistered());
    QVERIFY2(exported.registrationError().startsWith(QStringLiteral("No D-Bus session bus")),
             qPrintable(exported.registrationError()));
    // Its methods still answer when called directly.
    QCOMPARE(exported.GET_PRGM_NAME(), QStringLiteral("MAREND"));
    QCOMPARE(exported.OPEN_COM(), QStringLiteral("ERROR"));
}

QTEST_GUILESS_MAIN(TestWithoutBus)
#include "tst_withoutbus.moc"
