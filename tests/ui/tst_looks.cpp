#include "ui/looks.h"

#include <QApplication>
#include <QTest>

Q_DECLARE_METATYPE(QPalette::ColorRole)

// The contrast of disabled captions: the ratio itself and the palette that
// keeps them readable.
class TestLooks : public QObject
{
    Q_OBJECT

private slots:
    void contrastRatio_data();
    void contrastRatio();
    void disabledTextReadable_data();
    void disabledTextReadable();
};

void TestLooks::contrastRatio_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");

    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("either way") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("same") << QColor(0xc0, 0xc0, 0xc0) << QColor(0xc0, 0xc0, 0xc0) << 1.0;
    // The grey that just reaches 4.5 on white.
    QTest::newRow("767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    QTest::newRow("light grey on face grey") << QColor(0xbe, 0xbe, 0xbe) << QColor(0xc0, 0xc0, 0xc0) << 1.02;
}

void TestLooks::contrastRatio()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(looks::contrastRatio(a, b) - ratio) < 0.01, qPrintable(QString::number(looks::contrastRatio(a, b))));
}

void TestLooks::disabledTextReadable_data()
{
    QTest::addColumn<QPalette::ColorRole>("text");
    QTest::addColumn<QPalette::ColorRole>("background");

    QTest::newRow("window") << QPalette::WindowText << QPalette::Window;
    QTest::newRow("button") << QPalette::ButtonText << QPalette::Button;
    QTest::newRow("field") << QPalette::Text << QPalette::Base;
}

// Disabled text as light as its ground (as a light theme has it over the
// main window's grey picture) is darkened until it reads, and no further;
// text that reads already stays as it is.
void TestLooks::disabledTextReadable()
{
    QFETCH(QPalette::ColorRole, text);
    QFETCH(QPalette::ColorRole, background);
    const QColor face(0xc0, 0xc0, 0xc0);

    QPalette faint;
    faint.setColor(QPalette::Active, text, Qt::black);
    faint.setColor(QPalette::Disabled, text, QColor(0xbe, 0xbe, 0xbe));
    faint.setColor(QPalette::Disabled, background, QColor(0xef, 0xef, 0xef));
    const QColor mended = looks::withReadableDisabledText(faint, {face}).color(QPalette::Disabled, text);
    QVERIFY(looks::contrastRatio(mended, face) >= looks::MinimumDisabledContrast);
    QVERIFY(looks::contrastRatio(mended, QColor(0xef, 0xef, 0xef)) >= looks::MinimumDisabledContrast);
    QVERIFY2(looks::contrastRatio(mended, face) < looks::MinimumDisabledContrast + 0.3, qPrintable(mended.name()));
    QVERIFY(mended != QColor(Qt::black));

    QPalette readable = faint;
    readable.setColor(QPalette::Disabled, text, QColor(0x50, 0x50, 0x50));
    QCOMPARE(looks::withReadableDisabledText(readable, {face}).color(QPalette::Disabled, text),
             QColor(0x50, 0x50, 0x50));
}

QTEST_MAIN(TestLooks)
#include "tst_looks.moc"
