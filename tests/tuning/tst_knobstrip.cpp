#include "tuning/knobstrip.h"

#include <QTest>

#include <cmath>

class TestKnobStrip : public QObject
{
    Q_OBJECT

private slots:
    void sequence_data();
    void sequence();
    void fullTurn_data();
    void fullTurn();
    void strip();
    void dimpleTurnsClockwise();
};

void TestKnobStrip::sequence_data()
{
    QTest::addColumn<int>("rightleft");
    QTest::addColumn<QList<int>>("expected");

    const QList<int> clockwise{124, 248, 372, 496, 620, 744, 868, 0};
    const QList<int> counter{868, 744, 620, 496, 372, 248, 124, 0};
    QTest::newRow("+1") << 1 << clockwise;
    QTest::newRow("+2 is clockwise too") << 2 << clockwise;
    QTest::newRow("-1") << -1 << counter;
    QTest::newRow("0 is counter-clockwise") << 0 << counter;
    QTest::newRow("most negative") << -32768 << counter;
}

void TestKnobStrip::sequence()
{
    QFETCH(int, rightleft);
    QFETCH(QList<int>, expected);

    QList<int> seen;
    int x = 0;
    for (int i = 0; i < 8; ++i)
        seen << (x = nextKnobX(x, rightleft));
    QCOMPARE(seen, expected);
}

void TestKnobStrip::fullTurn_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("rightleft");
    for (int k = 0; k < 8; ++k) {
        QTest::addRow("frame %d clockwise", k) << 124 * k << 1;
        QTest::addRow("frame %d counter-clockwise", k) << 124 * k << -1;
    }
}

void TestKnobStrip::fullTurn()
{
    QFETCH(int, start);
    QFETCH(int, rightleft);
    int x = start;
    for (int i = 0; i < 8; ++i) {
        x = nextKnobX(x, rightleft);
        QVERIFY(x >= 0 && x <= 868 && x % 124 == 0);
        if (i < 7)
            QVERIFY(x != start);
    }
    QCOMPARE(x, start);
}

void TestKnobStrip::strip()
{
    const QImage image = makeKnobStrip();
    QCOMPARE(image.size(), QSize(993, 121));
    // Frames are round knobs on the window's face: the corners of every
    // frame, the shared columns included, are plain face colour.
    const QRgb face = image.pixel(0, 0);
    for (int k = 0; k < 8; ++k) {
        QCOMPARE(image.pixel(124 * k, 0), face);
        QCOMPARE(image.pixel(124 * k + 124, 120), face);
    }
    // The knob itself is dark.
    QVERIFY(qGray(image.pixel(62, 60)) < 80);
}

// Finds each frame's dimple and checks where it points: frame 6 at the top,
// frame 0 a little below the right-hand side, 45 degrees clockwise from frame
// to frame. Lighting is fixed on screen while the dimple turns, so frame k's
// dimple is where its cap differs both from frame k+2 and from frame k+4,
// whose dimples lie elsewhere; the centre of that area gives its angle.
void TestKnobStrip::dimpleTurnsClockwise()
{
    const QImage image = makeKnobStrip();
    const double cx = 62.5;
    const double cy = 60.5;
    auto gray = [&](int frame, int x, int y) {
        return qGray(image.pixel(124 * (frame % 8) + x, y));
    };

    QList<double> angles;
    for (int k = 0; k < 8; ++k) {
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < 121; ++y) {
            for (int x = 0; x < 125; ++x) {
                const double dx = x + 0.5 - cx;
                const double dy = y + 0.5 - cy;
                if (dx * dx + dy * dy > 40.0 * 40.0)
                    continue;
                const int own = gray(k, x, y);
                if (std::abs(own - gray(k + 2, x, y)) > 6
                    && std::abs(own - gray(k + 4, x, y)) > 6) {
                    sx += dx;
                    sy += dy;
                    ++n;
                }
            }
        }
        QVERIFY2(n > 50, qPrintable(QStringLiteral("no dimple in frame %1").arg(k)));
        // Counter-clockwise from 3 o'clock; screen Y points down.
        angles << std::atan2(-sy, sx) * 180.0 / M_PI;
    }

    auto near = [](double a, double b, double tolerance) {
        return std::abs(std::remainder(a - b, 360.0)) <= tolerance;
    };
    QVERIFY2(near(angles[6], 90.0, 10.0), qPrintable(QString::number(angles[6])));
    QVERIFY2(angles[0] < -3.0 && angles[0] > -25.0, qPrintable(QString::number(angles[0])));
    for (int k = 1; k < 8; ++k)
        QVERIFY2(near(angles[k], angles[k - 1] - 45.0, 3.0),
                 qPrintable(QStringLiteral("frame %1 at %2").arg(k).arg(angles[k])));
}

QTEST_MAIN(TestKnobStrip)
#include "tst_knobstrip.moc"
