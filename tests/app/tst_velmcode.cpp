/*
 * Checks three helpers: programFilePath, which joins a directory and a file name;
 * programDirectory, which setProgramDirectory can point elsewhere and an empty string points back
 * at the application directory; and WAIT_TIME, which for a positive time waits at least that long
 * while running queued events. QTest calls each _data method before its test to supply the rows.
 */
#include "app/velmcode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

// Program directory seam, the path rule and the event-processing wait.
class TestVelmCode : public QObject
{
    Q_OBJECT

private slots:
    void programFilePath_data();
    void programFilePath();
    void programDirectoryCanBePointedElsewhere();
    void waitTime_data();
    void waitTime();
};

void TestVelmCode::programFilePath_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("directory") << "/opt/marend" << "VELM.INI" << "/opt/marend/VELM.INI";
    QTest::newRow("root") << "/" << "VELM.INI" << "/VELM.INI";
    // The separator is not doubled: "/opt/marend/" and "VELM.MDB" give "/opt/marend/VELM.MDB".
    QTest::newRow("trailing separator") << "/opt/marend/" << "VELM.MDB" << "/opt/marend/VELM.MDB";
}

void TestVelmCode::programFilePath()
{
    QFETCH(QString, dir);
    QFETCH(QString, fileName);
    QFETCH(QString, expected);
    // The leading :: calls the free function, not this slot of the same name.
    QCOMPARE(::programFilePath(dir, fileName), expected);
}

void TestVelmCode::programDirectoryCanBePointedElsewhere()
{
    QCOMPARE(programDirectory(), QCoreApplication::applicationDirPath());
    setProgramDirectory("/tmp/marend-test");
    QCOMPARE(programDirectory(), QStringLiteral("/tmp/marend-test"));
    // An empty string drops the override, so later code sees the application directory again.
    setProgramDirectory(QString());
    QCOMPARE(programDirectory(), QCoreApplication::applicationDirPath());
}

void TestVelmCode::waitTime_data()
{
    QTest::addColumn<float>("seconds");
    QTest::addColumn<bool>("processesEvents");

    QTest::newRow("zero returns at once") << 0.0f << false;
    QTest::newRow("negative returns at once") << -1.0f << false;
    QTest::newRow("50 ms") << 0.05f << true;
}

void TestVelmCode::waitTime()
{
    QFETCH(float, seconds);
    QFETCH(bool, processesEvents);

    bool eventRan = false;
    // A zero-delay single shot runs only once events are processed, so eventRan tells whether
    // WAIT_TIME entered the event loop; for zero or negative seconds it must stay false.
    QTimer::singleShot(0, this, [&] { eventRan = true; });
    QElapsedTimer clock;
    clock.start();

    WAIT_TIME(seconds);

    const qint64 elapsedMs = clock.elapsed();
    QCOMPARE(eventRan, processesEvents);
    if (seconds > 0) {
        QVERIFY2(elapsedMs >= qint64(seconds * 1000), qPrintable(QString::number(elapsedMs)));
        QVERIFY2(elapsedMs < 10000, qPrintable(QString::number(elapsedMs)));
    }
    QCoreApplication::processEvents(); // let a pending single shot go before the next row
}

QTEST_GUILESS_MAIN(TestVelmCode)
#include "tst_velmcode.moc"
