/*
 * A row of framed labels that form numbered panels. Each panel has a record in m_panels, and the
 * 1-based index addPanel returns is the record's position in that vector. Its place on screen can
 * differ, because shownAfter inserts it elsewhere in the layout. Every accessor ignores an
 * out-of-range index, returning an empty value or doing nothing. An event filter on each label
 * turns left clicks into panelClick. Time and Date panels are rewritten by refreshClock, which
 * re-arms a single-shot timer for the next visible change.
 */
#include "ui/statusbar.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QTime>
#include <QTimer>

// The timer is a child of the bar, so it is deleted with it.
StatusBar::StatusBar(QWidget *parent)
    : QWidget(parent), m_clock(new QTimer(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    // One shot, re-armed for the next change of the shown time: the bar
    // wakes once a minute (once a second if the locale shows seconds)
    // instead of polling.
    m_clock->setSingleShot(true);
    m_clock->setTimerType(Qt::PreciseTimer);
    connect(m_clock, &QTimer::timeout, this, &StatusBar::refreshClock);
}

int StatusBar::addPanel(Kind kind, int width, int shownAfter)
{
    auto *label = new QLabel(this);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setLineWidth(1);
    label->setMargin(1);
    label->setAlignment(kind == Kind::Picture ? Qt::AlignCenter
                                              : Qt::AlignLeft | Qt::AlignVCenter);
    // Object names follow the index, so the first panel is panel1.
    label->setObjectName(QStringLiteral("panel%1").arg(m_panels.size() + 1));
    // Lets eventFilter see the label's mouse events for panelClick.
    label->installEventFilter(this);

    auto *row = static_cast<QHBoxLayout *>(layout());
    // Layout slot just after the label of panel shownAfter; -1 makes insertWidget append. For
    // example, with panels 1, 2 and 3 in order, adding with shownAfter 1 gives slot 1, so the new
    // panel 4 sits between 1 and 2. An out-of-range shownAfter appends.
    const int position = shownAfter > 0 && shownAfter <= m_panels.size()
                             ? row->indexOf(m_panels[shownAfter - 1].label) + 1
                             : -1;
    if (width > 0) {
        label->setFixedWidth(width);
        row->insertWidget(position, label);
    } else {
        label->setMinimumWidth(0);
        // Ignored horizontally, so a long text never widens the bar. Stretch 1 shares the space
        // that fixed panels leave.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->insertWidget(position, label, 1);
    }

    m_panels.append(Panel{kind, label, nullptr});
    // A new clock panel shows its value at once. Calling refreshClock here also restarts the timer
    // with a fresh wait.
    if (kind == Kind::Time || kind == Kind::Date)
        refreshClock();
    return m_panels.size();
}

QString StatusBar::panelText(int index) const
{
    if (index < 1 || index > m_panels.size())
        return QString();
    return m_panels[index - 1].label->text();
}

void StatusBar::setPanelText(int index, const QString &text)
{
    if (index < 1 || index > m_panels.size())
        return;
    QLabel *label = m_panels[index - 1].label;
    label->setText(text);
    // The accessible name tracks the visible text.
    label->setAccessibleName(text);
}

QString StatusBar::panelToolTip(int index) const
{
    if (index < 1 || index > m_panels.size())
        return QString();
    return m_panels[index - 1].label->toolTip();
}

void StatusBar::setPanelToolTip(int index, const QString &text)
{
    if (index < 1 || index > m_panels.size())
        return;
    QLabel *label = m_panels[index - 1].label;
    label->setToolTip(text);
    label->setAccessibleDescription(text);
}

PicturePtr StatusBar::panelPicture(int index) const
{
    if (index < 1 || index > m_panels.size())
        return nullptr;
    return m_panels[index - 1].picture;
}

void StatusBar::setPanelPicture(int index, PicturePtr picture)
{
    if (index < 1 || index > m_panels.size())
        return;
    Panel &panel = m_panels[index - 1];
    panel.picture = std::move(picture);
    // A null picture clears both the pixmap and the accessible name.
    if (panel.picture) {
        panel.label->setPixmap(panel.picture->pixmap);
        panel.label->setAccessibleName(panel.picture->description);
    } else {
        panel.label->clear();
        panel.label->setAccessibleName(QString());
    }
}

bool StatusBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Linear search for the panel whose label received the event; break stops at the first
        // match.
        for (int i = 0; i < m_panels.size(); ++i) {
            QLabel *label = m_panels[i].label;
            if (label != watched)
                continue;
            // A click is a left press and release on the same panel; the
            // label only gets the release when it had the press.
            if (mouse->button() == Qt::LeftButton
                && label->rect().contains(mouse->position().toPoint()))
                emit panelClick(i + 1);
            break;
        }
    }
    // The event is passed on, not consumed, so the label still handles it.
    return QWidget::eventFilter(watched, event);
}

void StatusBar::refreshClock()
{
    const QLocale locale;
    const QTime now = QTime::currentTime();
    bool showsSeconds = false;
    bool hasClock = false;
    for (Panel &panel : m_panels) {
        QString text;
        if (panel.kind == Kind::Time) {
            text = locale.toString(now, QLocale::ShortFormat);
            // Seconds count as shown when the locale's short time format contains 's'. One such
            // panel is enough to switch to one-second refreshes.
            showsSeconds = showsSeconds
                || locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('s'));
        } else if (panel.kind == Kind::Date) {
            text = locale.toString(QDate::currentDate(), QLocale::ShortFormat);
        } else {
            continue;
        }
        hasClock = true;
        panel.label->setText(text);
        panel.label->setAccessibleName(text);
    }
    // With no clock panels the timer is not re-armed, and it stays idle until a Time or Date panel
    // is added.
    if (!hasClock)
        return;

    // A few milliseconds past the boundary, so that the refresh reads the
    // new second or minute rather than the end of the old one.
    int wait = 1000 - now.msec();
    if (!showsSeconds)
        wait += (59 - now.second()) * 1000;
    m_clock->start(wait + 5);
}
