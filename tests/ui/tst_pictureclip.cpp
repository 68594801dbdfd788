#include "ui/pictureclip.h"

#include <QTest>

// A strip laid out like the knob strip: eight 125-pixel frames at X = 124 k.
// Every frame is filled with its own colour and its two edge columns are
// marked, so a clip in the wrong place or of the wrong width shows.
class TestPictureClip : public QObject
{
    Q_OBJECT

private:
    static QColor frameColour(int k) { return QColor::fromHsv(k * 45, 255, 200).toRgb(); }
    static QColor edgeColour(int x) { return QColor(x % 256, x / 256, 77); }

    static QImage strip()
    {
        QImage image(993, 121, QImage::Format_RGB32);
        for (int k = 0; k < 8; ++k)
            for (int x = 124 * k + 1; x < 124 * k + 124; ++x)
                for (int y = 0; y < 121; ++y)
                    image.setPixelColor(x, y, frameColour(k));
        for (int x = 0; x <= 992; x += 124)
            for (int y = 0; y < 121; ++y)
                image.setPixelColor(x, y, edgeColour(x));
        return image;
    }

private slots:
    void cut_data();
    void cut();
    void scaled_data();
    void scaled();
    void nothingToCut();
};

void TestPictureClip::cut_data()
{
    QTest::addColumn<int>("frame");
    for (int k = 0; k < 8; ++k)
        QTest::addRow("frame %d", k) << k;
}

void TestPictureClip::cut()
{
    QFETCH(int, frame);
    PictureClip clip;
    clip.setPicture(strip());
    clip.setClipHeight(121);
    clip.setClipWidth(125);
    clip.setClipX(124 * frame);

    const QImage image = clip.clipped(QSize(125, 121)).toImage();
    QCOMPARE(image.size(), QSize(125, 121));
    QCOMPARE(image.pixelColor(0, 60), edgeColour(124 * frame));
    QCOMPARE(image.pixelColor(124, 60), edgeColour(124 * frame + 124));
    QCOMPARE(image.pixelColor(62, 0), frameColour(frame));
    QCOMPARE(image.pixelColor(62, 120), frameColour(frame));
}

void TestPictureClip::scaled_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("doubled") << QSize(250, 242);
    QTest::newRow("shrunk") << QSize(60, 50);
    QTest::newRow("stretched") << QSize(300, 40);
}

void TestPictureClip::scaled()
{
    QFETCH(QSize, size);
    PictureClip clip;
    clip.setPicture(strip());
    clip.setClipHeight(121);
    clip.setClipWidth(125);
    clip.setClipX(372);

    const QImage image = clip.clipped(size).toImage();
    QCOMPARE(image.size(), size);
    QCOMPARE(image.pixelColor(size.width() / 2, size.height() / 2), frameColour(3));
    // The cut-out, not the strip, is what gets scaled: no neighbour's colour
    // inside the picture.
    const QImage whole = image;
    for (int x = size.width() / 8; x < size.width() * 7 / 8; ++x)
        QCOMPARE(whole.pixelColor(x, size.height() / 2), frameColour(3));
}

void TestPictureClip::nothingToCut()
{
    PictureClip clip;
    QVERIFY(clip.clipped(QSize(125, 121)).isNull());
    clip.setPicture(strip());
    clip.setClipHeight(121);
    clip.setClipWidth(125);
    QVERIFY(clip.clipped(QSize(0, 0)).isNull());
    clip.setClipX(2000);
    QVERIFY(clip.clipped(QSize(125, 121)).isNull());
}

QTEST_MAIN(TestPictureClip)
#include "tst_pictureclip.moc"
