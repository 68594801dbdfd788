/*
 * Turns a reporting receiver's poll results into the program's tuning value and link state through
 * the window's hooks, and drops every report while busy() holds.
 */
#include "link/receiverfollower.h"

#include "link/receiverchoice.h"
#include "link/receiverlink.h"

ReceiverFollower::ReceiverFollower(ReceiverChoice &receivers, Hooks hooks, QObject *parent)
    : QObject(parent), m_receivers(receivers), m_hooks(std::move(hooks)), m_linkState(ReceiverLink::OffLine)
{
    connect(&m_receivers, &ReceiverChoice::followed, this, &ReceiverFollower::onFollowed);
    connect(&m_receivers, &ReceiverChoice::pollState, this, &ReceiverFollower::onPollState);
}

void ReceiverFollower::allow() { m_receivers.current().setFollowing(!m_hooks.busy()); }

void ReceiverFollower::onFollowed(qint64 hz, std::optional<int> dbOverS9)
{
    if (m_hooks.busy())
        return;
    m_hooks.showLevel(dbOverS9);
    take(hz);
    m_hooks.changed();
}

void ReceiverFollower::take(qint64 hz)
{
    const qint64 value = m_hooks.valueFor(hz);
    // An unchanged value is skipped only while on line, so the first reading after a lost link is
    // still shown and marks the link on line again.
    if (value == m_hooks.tuningValue() && m_linkState == ReceiverLink::OnLine)
        return;
    m_linkState = ReceiverLink::OnLine;
    if (m_hooks.inRange(value)) {
        // m_taking brackets assign so that the tuning code, through isTaking, does not send the
        // followed value back to the receiver.
        m_taking = true;
        m_hooks.assign(value);
        m_taking = false;
    } else {
        m_hooks.showOnly(value);
    }
    m_hooks.changed();
    emit followed(hz);
}

void ReceiverFollower::onPollState(qint16 state)
{
    if (m_hooks.busy())
        return;
    m_linkState = state;
    m_hooks.showLinkState(state);
    // Any state other than on line clears the level display.
    if (state != ReceiverLink::OnLine)
        m_hooks.showLevel(std::nullopt);
    m_hooks.changed();
}
