// Termination signals reach the GUI thread as an event, through the pipe
// that the handler writes to, and nothing is run inside the handler.

#include "app/orderlyend.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

class TerminationSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signalArrivesAsEvent_data();
    void signalArrivesAsEvent();
    void secondWatcherIsRefused();

private:
    TerminationSignals m_termination;
};

void TerminationSignalsTest::initTestCase()
{
    QString error;
    QVERIFY2(m_termination.install(&error), qPrintable(error));
}

void TerminationSignalsTest::signalArrivesAsEvent_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TerminationSignalsTest::signalArrivesAsEvent()
{
    QFETCH(int, number);
    QSignalSpy spy(&m_termination, &TerminationSignals::received);
    // The process lives on: the default action (ending it) is replaced.
    QCOMPARE(::raise(number), 0);
    QCOMPARE(spy.count(), 0);   // nothing happens inside the handler
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), number);

    // Two signals before the loop runs: both are delivered, in order.
    spy.clear();
    ::raise(SIGHUP);
    ::raise(number);
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).first().toInt(), int(SIGHUP));
    QCOMPARE(spy.at(1).first().toInt(), number);
}

void TerminationSignalsTest::secondWatcherIsRefused()
{
    TerminationSignals second;
    QString error;
    QVERIFY(!second.install(&error));
    QVERIFY(!error.isEmpty());
    // The first one still works.
    QSignalSpy spy(&m_termination, &TerminationSignals::received);
    ::raise(SIGTERM);
    QTRY_COMPARE(spy.count(), 1);
}

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "tst_terminationsignals.moc"
