/*
 * Checks the program's dialog layer two ways: QtDialogs against real Qt message and input boxes,
 * and ScriptedDialogs against queued answers. For the real boxes, whenShown posts a zero-time
 * timer that keeps reposting itself until a modal widget is active. Once the box's own event loop
 * is running, it reads the title, text and buttons, then presses Enter or Escape, and the test
 * compares the returned answer. A box of the wrong type is closed so the call returns and the
 * comparisons fail. The scripted class records every prompt and each message box's buttons, and
 * falls back to a fixed answer per button set once its queue is empty.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// The enums are registered as metatypes so they can be used as QTest data columns.
Q_DECLARE_METATYPE(Dialogs::Buttons)
Q_DECLARE_METATYPE(Dialogs::Answer)

// The real boxes, answered by key presses once they are up.
class TestDialogs : public QObject
{
    Q_OBJECT

private:
    // Runs act on the modal box as soon as it shows; a box of the wrong kind
    // is closed, so the test fails on its comparisons instead of hanging.
    static void whenShown(std::function<void(QWidget *)> act)
    {
        // msgBox and inputBox block in their own event loop, and this timer fires inside it.
        QTimer::singleShot(0, qApp, [act] {
            QWidget *box = QApplication::activeModalWidget();
            // The box may not be up yet when the timer fires, so the check is posted again until
            // it is.
            if (!box) {
                whenShown(act);
                return;
            }
            act(box);
        });
    }

private slots:
    void messageBox_data();
    void messageBox();
    void inputBox_data();
    void inputBox();
    void scriptedDefaults();
};

void TestDialogs::messageBox_data()
{
    QTest::addColumn<Dialogs::Buttons>("buttons");
    QTest::addColumn<int>("key");
    QTest::addColumn<Dialogs::Answer>("answer");
    QTest::addColumn<int>("buttonCount");

    // Enter takes the default button, Ok or Yes; Escape gives Ok with a single button, No with
    // Yes/No, and Cancel with Yes/No/Cancel.
    QTest::newRow("ok: enter") << Dialogs::OkOnly << int(Qt::Key_Return) << Dialogs::Ok << 1;
    QTest::newRow("ok: escape") << Dialogs::OkOnly << int(Qt::Key_Escape) << Dialogs::Ok << 1;
    QTest::newRow("yes/no: enter") << Dialogs::YesNo << int(Qt::Key_Return) << Dialogs::Yes << 2;
    QTest::newRow("yes/no: escape") << Dialogs::YesNo << int(Qt::Key_Escape) << Dialogs::No << 2;
    QTest::newRow("yes/no/cancel: escape")
        << Dialogs::YesNoCancel << int(Qt::Key_Escape) << Dialogs::Cancel << 3;
    QTest::newRow("yes/no/cancel: enter")
        << Dialogs::YesNoCancel << int(Qt::Key_Return) << Dialogs::Yes << 3;
}

void TestDialogs::messageBox()
{
    QFETCH(Dialogs::Buttons, buttons);
    QFETCH(int, key);
    QFETCH(Dialogs::Answer, answer);
    QFETCH(int, buttonCount);

    QString title;
    QString text;
    // Starts at -1 so a box that never reached the callback fails the icon comparison.
    int icon = -1;
    int shownButtons = 0;
    whenShown([&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box) {
            widget->close();
            return;
        }
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        shownButtons = box->buttons().size();
        QTest::keyClick(box, Qt::Key(key));
    });

    QtDialogs dialogs;
    // The angle brackets check that the text comes back exactly as given.
    QCOMPARE(dialogs.msgBox(nullptr, QStringLiteral("Save <station>?"), buttons), answer);
    QCOMPARE(title, QStringLiteral("MAREND"));
    QCOMPARE(text, QStringLiteral("Save <station>?"));
    QCOMPARE(icon, int(QMessageBox::NoIcon));
    QCOMPARE(shownButtons, buttonCount);
}

void TestDialogs::inputBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("null");

    // A null typed value leaves the field as it is, so the default "Radio 1" is returned.
    QTest::newRow("default taken") << QString() << int(Qt::Key_Return) << "Radio 1" << false;
    QTest::newRow("typed") << "Radio 2" << int(Qt::Key_Return) << "Radio 2" << false;
    // Clearing the field and pressing Enter gives an empty string that is not null; only Escape
    // gives a null string.
    QTest::newRow("cleared") << "" << int(Qt::Key_Return) << "" << false;
    QTest::newRow("cancelled") << "Radio 2" << int(Qt::Key_Escape) << "" << true;
}

void TestDialogs::inputBox()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, expected);
    QFETCH(bool, null);

    QString title;
    QString prompt;
    whenShown([&](QWidget *widget) {
        auto *dialog = qobject_cast<QInputDialog *>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        title = dialog->windowTitle();
        prompt = dialog->labelText();
        // Null means type nothing; an empty string still clears the field.
        if (!typed.isNull()) {
            if (auto *edit = dialog->findChild<QLineEdit *>()) {
                edit->clear();
                QTest::keyClicks(edit, typed);
            }
        }
        QTest::keyClick(dialog, Qt::Key(key));
    });

    QtDialogs dialogs;
    const QString answer =
        dialogs.inputBox(nullptr, QStringLiteral("Station name"), QStringLiteral("Radio 1"));
    QCOMPARE(answer, expected);
    QCOMPARE(answer.isNull(), null);
    QCOMPARE(title, QStringLiteral("MAREND"));
    QCOMPARE(prompt, QStringLiteral("Station name"));
}

void TestDialogs::scriptedDefaults()
{
    ScriptedDialogs dialogs;
    // A single Yes is queued; the later calls find the queue empty and get No, Cancel, Ok, and a
    // null string from the input box.
    dialogs.answers << Dialogs::Yes;
    QCOMPARE(dialogs.msgBox(nullptr, QStringLiteral("a"), Dialogs::YesNo), Dialogs::Yes);
    QCOMPARE(dialogs.msgBox(nullptr, QStringLiteral("b"), Dialogs::YesNo), Dialogs::No);
    QCOMPARE(dialogs.msgBox(nullptr, QStringLiteral("c"), Dialogs::YesNoCancel), Dialogs::Cancel);
    QCOMPARE(dialogs.msgBox(nullptr, QStringLiteral("d"), Dialogs::OkOnly), Dialogs::Ok);
    QVERIFY(dialogs.inputBox(nullptr, QStringLiteral("e"), QStringLiteral("f")).isNull());
    // shown records the input box prompt as well, but shownButtons records only the message boxes,
    // so it has four entries.
    QCOMPARE(dialogs.shown, QStringList({"a", "b", "c", "d", "e"}));
    QCOMPARE(dialogs.shownButtons, QList<Dialogs::Buttons>({Dialogs::YesNo, Dialogs::YesNo,
                                                            Dialogs::YesNoCancel,
                                                            Dialogs::OkOnly}));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
