#include "ui/updown.h"

#include "app/numbers.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>
#include <QToolButton>

#include <limits>

namespace {

QToolButton *makeArrow(QWidget *parent, Qt::ArrowType arrow, const QString &name,
                       const QString &accessibleName)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    // The arrows act on the value, not on the keyboard focus: the field
    // beside them keeps it while they are clicked.
    button->setFocusPolicy(Qt::NoFocus);
    // The spinner is placed in small fixed rectangles; the arrows share
    // whatever space it is given instead of insisting on their size hint.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    button->setAccessibleName(accessibleName);
    return button;
}

} // namespace

UpDown::UpDown(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent), m_orientation(orientation)
{
    const bool vertical = orientation == Qt::Vertical;
    m_up = makeArrow(this, vertical ? Qt::UpArrow : Qt::RightArrow, QStringLiteral("up"),
                     tr("Up"));
    m_down = makeArrow(this, vertical ? Qt::DownArrow : Qt::LeftArrow, QStringLiteral("down"),
                       tr("Down"));

    auto *layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight,
                                  this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Up on top when vertical; decrease on the left when horizontal.
    if (vertical) {
        layout->addWidget(m_up);
        layout->addWidget(m_down);
    } else {
        layout->addWidget(m_down);
        layout->addWidget(m_up);
    }

    connect(m_up, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(m_down, &QToolButton::clicked, this, &UpDown::stepDown);
}

bool UpDown::setValue(int value)
{
    if (value < m_min || value > m_max)
        return false;
    if (value != m_value) {
        m_value = value;
        emit changed();
    }
    return true;
}

bool UpDown::setValue64(qint64 value)
{
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return false;
    return setValue(int(value));
}

void UpDown::setRange(int minimum, int maximum)
{
    if (minimum > maximum)
        std::swap(minimum, maximum);
    m_min = minimum;
    m_max = maximum;
    // A range change is not an assignment: the value is moved inside the
    // new range quietly, as a design-time property change would be.
    m_value = qBound(m_min, m_value, m_max);
}

void UpDown::stepUp()
{
    step(+1);
}

void UpDown::stepDown()
{
    step(-1);
}

void UpDown::step(int direction)
{
    qint64 from = m_value;
    if (m_buddy) {
        bool fits = false;
        const qint32 typed = num::roundToInt32(num::val(m_buddy->text()), &fits);
        if (fits && typed >= m_min && typed <= m_max)
            from = typed;
    }
    // 64-bit sum, then clamped: the arrows stop at the ends instead of
    // refusing a step that would overshoot.
    const qint64 next =
        qBound(qint64(m_min), from + qint64(direction) * m_increment, qint64(m_max));
    setValue(int(next));

    if (m_buddy) {
        const QString digits = QString::number(m_value);
        if (m_buddy->text() != digits)
            m_buddy->setText(digits);
    }
}

void UpDown::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        m_up->setEnabled(isEnabled());
        m_down->setEnabled(isEnabled());
    }
    QWidget::changeEvent(event);
}
