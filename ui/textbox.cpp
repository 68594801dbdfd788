#include "ui/textbox.h"

#include <QLineEdit>
#include <QValidator>

namespace {

// Qt's maximum length cuts what the program sets too; a validator is
// consulted for every edit, and can tell the program's setText() (which
// leaves the field unmodified) from typing. An edit it refuses is undone.
// It compares against the last text the field held, which it follows
// through textChanged.
class TypingLimitValidator : public QValidator
{
public:
    TypingLimitValidator(QLineEdit *field, int limit)
        : QValidator(field), m_field(field), m_limit(limit), m_previousLength(field->text().size())
    {
        connect(field, &QLineEdit::textChanged, this,
                [this](const QString &text) { m_previousLength = text.size(); });
    }

    State validate(QString &input, int &) const override
    {
        if (!m_field->isModified())
            return Acceptable;
        if (input.size() > m_limit && input.size() > m_previousLength)
            return Invalid;
        return Acceptable;
    }

private:
    QLineEdit *m_field;
    int m_limit;
    qsizetype m_previousLength;
};

} // namespace

namespace textbox {

void setTypingLimit(QLineEdit *field, int limit)
{
    field->setMaxLength(32767);
    field->setValidator(new TypingLimitValidator(field, limit));
}

bool selectsTextOnFocus(Qt::FocusReason reason, bool lostWithWindow)
{
    const bool returning = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    return !(returning && lostWithWindow);
}

bool losesFocusWithWindow(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

Qt::CheckState nextClickedState(Qt::CheckState state)
{
    return state == Qt::Checked ? Qt::Unchecked : Qt::Checked;
}

} // namespace textbox

void TwoStateCheckBox::nextCheckState()
{
    setCheckState(textbox::nextClickedState(checkState()));
}
