#include "tuning/modelist.h"

#include "link/hamlibrules.h"
#include "link/receiverchoice.h"

#include <QComboBox>
#include <QSignalBlocker>

ModeList::ModeList(QComboBox *box, ReceiverChoice &receivers, QObject *parent)
    : QObject(parent),
      m_box(box),
      m_receivers(receivers)
{
    m_box->hide();
    m_box->setAccessibleName(QStringLiteral("Mode"));
    m_box->setToolTip(QStringLiteral("Mode of the receiver"));
    connect(m_box, &QComboBox::activated, this, &ModeList::chosen);
    // Each poll has read the mode too: what was set at the receiver shows.
    connect(&m_receivers, &ReceiverChoice::followed, this,
            [this] { showMode(m_receivers.current().lastMode().value_or(QString())); });
}

void ModeList::refresh()
{
    Receiver &receiver = m_receivers.current();
    const bool shown = receiver.hasMode();
    {
        const QSignalBlocker quiet(m_box);
        m_box->clear();
        if (shown)
            m_box->addItems(receiver.modes());
    }
    m_box->setVisible(shown);
    if (shown && receiver.portOpen())
        showMode(receiver.mode().value_or(QString()));
}

bool ModeList::setMode(const QString &name)
{
    Receiver &receiver = m_receivers.current();
    if (!receiver.hasMode() || !hamlib::knownModeName(name))
        return false;
    const bool set = receiver.setMode(name);
    showMode(receiver.lastMode().value_or(QString()));
    emit modeSet();
    return set;
}

// A mode the list does not hold yet (one the model's table leaves out) is
// added, so the list never shows another mode than the receiver's.
void ModeList::showMode(const QString &mode)
{
    if (!m_receivers.current().hasMode())
        return;
    const QSignalBlocker quiet(m_box);
    if (mode.isEmpty()) {
        m_box->setCurrentIndex(-1);
        return;
    }
    int index = m_box->findText(mode);
    if (index < 0) {
        m_box->addItem(mode);
        index = m_box->count() - 1;
    }
    m_box->setCurrentIndex(index);
}

void ModeList::chosen(int index)
{
    setMode(m_box->itemText(index));
}
