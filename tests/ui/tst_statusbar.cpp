/*
 * Drives StatusBar through its public panel calls and checks the outcome on the QLabel children it
 * creates, which the tests reach by the object names panel1, panel2 and so on. Panels are numbered
 * from 1 in the order addPanel is called. addMainPanels builds a five-panel bar of text, time,
 * date and two pictures, which four of the five tests share. Text and picture panels are checked
 * through the bar's getters and through each label's text, pixmap and accessible name. A shown bar
 * is clicked to see which mouse buttons raise panelClick, and with which index.
 */
#include "ui/statusbar.h"

#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

// The main window's bar: link state, time, date, port state, traffic lights.
class TestStatusBar : public QObject
{
    Q_OBJECT

private:
    // With this order panel 1 is the text, 2 the time, 3 the date, and 4 and 5 are pictures; the
    // index literals in the tests below depend on it.
    static void addMainPanels(StatusBar &bar)
    {
        bar.addPanel(StatusBar::Kind::Text, 0);
        bar.addPanel(StatusBar::Kind::Time, 60);
        bar.addPanel(StatusBar::Kind::Date, 80);
        bar.addPanel(StatusBar::Kind::Picture, 40);
        bar.addPanel(StatusBar::Kind::Picture, 45);
    }
    // Finds a panel's label by the object name the bar gives it, panel1 for index 1; findChild
    // returns null when no such child exists.
    static QLabel *label(StatusBar &bar, int index)
    {
        return bar.findChild<QLabel *>(QStringLiteral("panel%1").arg(index));
    }
    // A uniform 32×32 pixmap, so a single pixel such as the centre at 16,16 shows which picture a
    // label holds.
    static QPixmap filled(const QColor &colour)
    {
        QPixmap pixmap(32, 32);
        pixmap.fill(colour);
        return pixmap;
    }

private slots:
    void numbering();
    void textPanel();
    void pictureIdentity();
    void clock();
    void panelClick_data();
    void panelClick();
};

void TestStatusBar::numbering()
{
    StatusBar bar;
    // addPanel returns the new panel's 1-based index: the first call gives 1, the second 2.
    QCOMPARE(bar.addPanel(StatusBar::Kind::Text, 0), 1);
    QCOMPARE(bar.addPanel(StatusBar::Kind::Picture, 40), 2);
    QCOMPARE(bar.panelCount(), 2);

    // Indexes outside 1..count read as empty and are not written.
    bar.setPanelText(0, QStringLiteral("x"));
    bar.setPanelText(3, QStringLiteral("x"));
    QCOMPARE(bar.panelText(0), QString());
    QCOMPARE(bar.panelText(3), QString());
    // Panel 1 still reads empty, so the write to index 0 did not land on the first panel.
    QCOMPARE(bar.panelText(1), QString());
    // Reading a picture outside the range gives a null pointer.
    QVERIFY(!bar.panelPicture(3));
}

void TestStatusBar::textPanel()
{
    StatusBar bar;
    addMainPanels(bar);
    QCOMPARE(bar.panelText(1), QString());

    for (const QString &state : {QStringLiteral("ON LINE"), QStringLiteral("ON LINE - ERROR"),
                                 QStringLiteral("OFF LINE")}) {
        bar.setPanelText(1, state);
        QCOMPARE(bar.panelText(1), state);
        QCOMPARE(label(bar, 1)->text(), state);
        // The label's accessible name follows its text, so the link state is announced as it is
        // shown.
        QCOMPARE(label(bar, 1)->accessibleName(), state);
    }
}

void TestStatusBar::pictureIdentity()
{
    StatusBar bar;
    addMainPanels(bar);
    const PicturePtr joined = makePicture(filled(Qt::green), QStringLiteral("port held"));
    const PicturePtr separated = makePicture(filled(Qt::red), QStringLiteral("port handed back"));
    // Same pixmap and description but a distinct object, so the checks below can tell identity
    // from equal content.
    const PicturePtr separatedCopy = makePicture(separated->pixmap, separated->description);

    QVERIFY(!bar.panelPicture(4));
    bar.setPanelPicture(4, separatedCopy);
    // The bar hands back the very pointer it was given: it equals the copy and not the first
    // picture, though both carry the same content.
    QCOMPARE(bar.panelPicture(4), separatedCopy);
    QVERIFY(bar.panelPicture(4) != separated);
    QCOMPARE(label(bar, 4)->accessibleName(), QStringLiteral("port handed back"));
    QCOMPARE(label(bar, 4)->pixmap().toImage(), separated->pixmap.toImage());

    bar.setPanelPicture(4, joined);
    QCOMPARE(bar.panelPicture(4), joined);
    QCOMPARE(label(bar, 4)->accessibleName(), QStringLiteral("port held"));
    QCOMPARE(label(bar, 4)->pixmap().toImage().pixelColor(16, 16), QColor(Qt::green));

    // Passing null clears the panel: the getter, the label's pixmap and its accessible name all go
    // empty.
    bar.setPanelPicture(4, nullptr);
    QVERIFY(!bar.panelPicture(4));
    QVERIFY(label(bar, 4)->pixmap().isNull());
    QCOMPARE(label(bar, 4)->accessibleName(), QString());
}

void TestStatusBar::clock()
{
    StatusBar bar;
    addMainPanels(bar);

    const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    // Time and date panels are filled as soon as they are added, with no event loop run in
    // between.
    QVERIFY(!bar.panelText(2).isEmpty());
    QVERIFY(!bar.panelText(3).isEmpty());
    QCOMPARE(label(bar, 2)->accessibleName(), bar.panelText(2));
    QCOMPARE(label(bar, 3)->accessibleName(), bar.panelText(3));
    // Read before and after, so a test run across midnight still passes.
    QVERIFY(bar.panelText(3) == date
            || bar.panelText(3) == QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
}

void TestStatusBar::panelClick_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QList<int>>("expected");

    // Each of the five panels, text and picture alike, reports a left click with its own 1-based
    // index.
    for (int panel = 1; panel <= 5; ++panel)
        QTest::addRow("left on %d", panel) << panel << Qt::LeftButton << QList<int>{panel};
    // Other mouse buttons raise no signal at all, so the expected list is empty.
    QTest::newRow("right") << 4 << Qt::RightButton << QList<int>{};
    QTest::newRow("middle") << 5 << Qt::MiddleButton << QList<int>{};
}

void TestStatusBar::panelClick()
{
    QFETCH(int, panel);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QList<int>, expected);

    StatusBar bar;
    addMainPanels(bar);
    // Panel 4 is given a picture and panel 5 is left empty, so both a filled and an empty picture
    // panel are clicked.
    bar.setPanelPicture(4, makePicture(filled(Qt::red), QStringLiteral("port")));
    bar.resize(400, 24);
    bar.show();
    // Waiting for exposure gives the labels their real geometry before the click is sent to a
    // label's centre.
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy spy(&bar, &StatusBar::panelClick);

    QTest::mouseClick(label(bar, panel), button);

    QList<int> clicked;
    // Each emission's first argument is the panel index; collecting them checks the count and the
    // order of the signals in one comparison.
    for (const QList<QVariant> &arguments : spy)
        clicked << arguments.at(0).toInt();
    QCOMPARE(clicked, expected);
}

QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
