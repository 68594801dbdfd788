#pragma once

#include <QQueue>
#include <QString>
#include <QStringList>

class QWidget;

// Message boxes and the input box: no icon, the title "MAREND". Windows
// hold a Dialogs& and never call QMessageBox themselves, so tests can script
// the answers and see the texts shown.
class Dialogs
{
public:
    enum Buttons { OkOnly, YesNo, YesNoCancel };
    enum Answer { Ok, Yes, No, Cancel };

    virtual ~Dialogs() = default;
    virtual Answer msgBox(QWidget *parent, const QString &text, Buttons buttons) = 0;
    // Returns the typed text; a cancelled box gives empty text.
    virtual QString inputBox(QWidget *parent, const QString &prompt,
                             const QString &defaultAnswer) = 0;
    // The warning sound of a key the field does not take (Enter in a text
    // box without a key handler).
    virtual void beep();

    static QString title() { return QStringLiteral("MAREND"); }
};

// The real boxes.
class QtDialogs : public Dialogs
{
public:
    Answer msgBox(QWidget *parent, const QString &text, Buttons buttons) override;
    QString inputBox(QWidget *parent, const QString &prompt, const QString &defaultAnswer) override;
};

// Scripted boxes for tests: answers are taken from the queues in order (a
// message box with nothing queued answers Ok for OkOnly and Cancel or No
// otherwise; an input box with nothing queued is cancelled), and every text
// shown is recorded.
class ScriptedDialogs : public Dialogs
{
public:
    QQueue<Answer> answers;
    QQueue<QString> inputs;       // a null QString stands for Cancel
    QStringList shown;            // message texts and input prompts, in order
    QList<Buttons> shownButtons;  // buttons of each message box
    QStringList inputDefaults;    // default answer of each input box
    int beeps = 0;

    void beep() override { ++beeps; }

    Answer msgBox(QWidget *parent, const QString &text, Buttons buttons) override;
    QString inputBox(QWidget *parent, const QString &prompt, const QString &defaultAnswer) override;
};
