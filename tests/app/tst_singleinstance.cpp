// One copy per profile: the lock and the socket in the runtime directory,
// a lock left by a copy that crashed, and the request that raises the
// running copy.

#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneCopyPerIdentity();
    void lockOfACrashedCopyIsTakenOver();
    void secondStartRaisesTheRunningCopy();

private:
    QTemporaryDir m_runtime;
};

void TestSingleInstance::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestSingleInstance::oneCopyPerIdentity()
{
    SingleInstance first(QStringLiteral("/a/VELM.INI\n/a/MAREND.conf"));
    QCOMPARE(first.claim(), SingleInstance::Claim::First);
    QVERIFY(first.lockPath().startsWith(m_runtime.path() + u'/'));

    SingleInstance again(QStringLiteral("/a/VELM.INI\n/a/MAREND.conf"));
    QCOMPARE(again.claim(), SingleInstance::Claim::Running);
    QCOMPARE(again.runningPid(), QCoreApplication::applicationPid());

    // Other files (another profile, another folder) are another copy.
    SingleInstance other(QStringLiteral("/a/profiles/rx2/VELM.INI\n/a/profiles/rx2/MAREND.conf"));
    QCOMPARE(other.claim(), SingleInstance::Claim::First);
}

// A copy that crashed leaves its lock (naming a process that has gone) and
// its socket behind: the next start takes both over.
void TestSingleInstance::lockOfACrashedCopyIsTakenOver()
{
    QProcess gone;
    gone.start(QStringLiteral("true"));
    QVERIFY(gone.waitForStarted(5000));
    const qint64 pid = gone.processId();
    QVERIFY(gone.waitForFinished(5000));

    SingleInstance instance(QStringLiteral("crashed"));
    QFile lock(instance.lockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + "\nmarend\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    QFile socket(instance.socketPath());
    QVERIFY(socket.open(QIODevice::WriteOnly));
    socket.close();

    QCOMPARE(instance.claim(), SingleInstance::Claim::First);
    SingleInstance second(QStringLiteral("crashed"));
    QCOMPARE(second.claim(), SingleInstance::Claim::Running);
}

void TestSingleInstance::secondStartRaisesTheRunningCopy()
{
    SingleInstance running(QStringLiteral("raise"));
    QCOMPARE(running.claim(), SingleInstance::Claim::First);
    QSignalSpy raised(&running, &SingleInstance::raiseRequested);

    // The second start waits for the answer without an event loop; the
    // running copy answers from its own.
    std::atomic<int> outcome{-1};
    std::thread second([&outcome] {
        SingleInstance start(QStringLiteral("raise"));
        if (start.claim() != SingleInstance::Claim::Running)
            outcome = 0;
        else
            outcome = start.raiseRunning(10000) ? 1 : 2;
    });
    QTRY_VERIFY_WITH_TIMEOUT(outcome != -1, 15000);
    second.join();
    QCOMPARE(int(outcome), 1);
    QCOMPARE(raised.count(), 1);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
