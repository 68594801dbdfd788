/*
 * Keeps, per address, the times of recent failed log-ins and an optional block. recordFailure
 * prunes failures older than WindowMs, appends the new one, and turns the fifth failure into a
 * block lasting WindowMs. allows refuses while a block runs. Otherwise it lifts the block, prunes,
 * and drops entries left empty.
 */
#include "web/loginguard.h"

bool LoginGuard::allows(const QString &address, qint64 now, int *retryAfterSeconds)
{
    auto it = m_failures.find(address);
    if (it == m_failures.end())
        return true;
    if (it->blocked && now < it->blockedUntil) {
        if (retryAfterSeconds)
            *retryAfterSeconds = int(qMax<qint64>(1, (it->blockedUntil - now + 999) / 1000));
        return false;
    }
    it->blocked = false;
    while (!it->failures.isEmpty() && now - it->failures.first() >= WindowMs)
        it->failures.removeFirst();
    // Drops addresses with nothing left to remember, so the table only holds recent offenders.
    if (it->failures.isEmpty())
        m_failures.erase(it);
    return true;
}

void LoginGuard::recordFailure(const QString &address, qint64 now)
{
    Entry &entry = m_failures[address];
    while (!entry.failures.isEmpty() && now - entry.failures.first() >= WindowMs)
        entry.failures.removeFirst();
    entry.failures.append(now);
    if (entry.failures.size() >= MaxFailures) {
        entry.blocked = true;
        entry.blockedUntil = now + WindowMs;
        // Failures are cleared, so after the block the count starts from zero.
        entry.failures.clear();
    }
}
