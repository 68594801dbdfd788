#include "link/receivercommand.h"

#include <QTest>

// The receiver's wire bytes for the frequency command texts the tuning code
// sends, and for the texts it should never send but might.
class TestReceiverCommand : public QObject
{
    Q_OBJECT

private slots:
    void frequencyCommand_data();
    void frequencyCommand();
    void resetCommand();
};

void TestReceiverCommand::frequencyCommand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("14230.00 kHz") << "1423000" << QByteArray::fromHex("C214142300 00");
    QTest::newRow("15000.50 kHz") << "1500050" << QByteArray::fromHex("C214150005 00");
    QTest::newRow("lowest, padded") << "1000" << QByteArray::fromHex("C214000100 00");
    QTest::newRow("highest") << "3000000" << QByteArray::fromHex("C214300000 00");
    QTest::newRow("10 Hz digit") << "1234567" << QByteArray::fromHex("C214123456 70");
    QTest::newRow("empty") << "" << QByteArray::fromHex("C214000000 00");
    QTest::newRow("eight digits keep the last seven")
        << "12345678" << QByteArray::fromHex("C214234567 80");
    // A pair is read as hexadecimal up to its first non-hex character.
    QTest::newRow("pair with a trailing letter") << "12345x7" << QByteArray::fromHex("C214123405 70");
    QTest::newRow("pair with a leading letter") << "x234567" << QByteArray::fromHex("C214003456 70");
    QTest::newRow("hex digits pass as they are") << "ABCDEF1" << QByteArray::fromHex("C214ABCDEF 10");
    QTest::newRow("seventh character not a digit") << "123456z" << QByteArray::fromHex("C214123456 00");
}

void TestReceiverCommand::frequencyCommand()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(receiver::frequencyCommand(text).toHex(' '), bytes.toHex(' '));
}

void TestReceiverCommand::resetCommand()
{
    QCOMPARE(receiver::resetCommand(), QByteArray::fromHex("C200"));
}

QTEST_GUILESS_MAIN(TestReceiverCommand)
#include "tst_receivercommand.moc"
