#include "ui/dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

Dialogs::Answer QtDialogs::msgBox(QWidget *parent, const QString &text, Buttons buttons)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(title());
    box.setText(text);
    // Plain text: the program's messages are literals and station names,
    // which must not be read as markup.
    box.setTextFormat(Qt::PlainText);

    // Yes is the default wherever it appears; Escape gives Ok, No or Cancel, whichever is the
    // least committing answer in that set.
    switch (buttons) {
    case OkOnly:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }

    box.exec();
    // standardButton maps the clicked QAbstractButton back to its QMessageBox value; a box closed
    // without a click gives NoButton.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    case QMessageBox::Cancel:
        return Cancel;
    case QMessageBox::Ok:
        return Ok;
    default:
        // Closed some other way: the same as the escape button.
        return buttons == OkOnly ? Ok : buttons == YesNo ? No : Cancel;
    }
}

QString QtDialogs::inputBox(QWidget *parent, const QString &prompt, const QString &defaultAnswer)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultAnswer);
    // A cancel returns a null QString, which callers can test with isNull().
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // An accepted empty answer is empty but not null, so callers that care
    // can still tell it from a cancel.
    const QString typed = dialog.textValue();
    return typed.isNull() ? QStringLiteral("") : typed;
}

Dialogs::Answer ScriptedDialogs::msgBox(QWidget *, const QString &text, Buttons buttons)
{
    shown << text;
    shownButtons << buttons;
    // A queued answer is returned whatever buttons the box has; it is not checked against them.
    if (!answers.isEmpty())
        return answers.dequeue();
    // Without a queued answer: OkOnly gives Ok, YesNo gives No and YesNoCancel falls through to
    // Cancel, matching QtDialogs' escape choice.
    switch (buttons) {
    case OkOnly:
        return Ok;
    case YesNo:
        return No;
    case YesNoCancel:
        break;
    }
    return Cancel;
}

QString ScriptedDialogs::inputBox(QWidget *, const QString &prompt, const QString &defaultAnswer)
{
    shown << prompt;
    inputDefaults << defaultAnswer;
    // A queued null QString plays a cancel; a queued empty string plays an accepted empty answer.
    if (!inputs.isEmpty())
        return inputs.dequeue();
    return QString();
}

void Dialogs::beep()
{
    QApplication::beep();
}
