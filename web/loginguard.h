#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The log-in guard: at most MaxFailures failed log-ins per address within
// a minute; then every attempt from that address is refused (429) for a
// minute from the failure that filled the count, without its password
// being tried. Times are milliseconds on a monotonic clock, handed in by
// the caller.
class LoginGuard
{
public:
    static constexpr int MaxFailures = 5;
    static constexpr qint64 WindowMs = 60 * 1000;

    // Whether a log-in from address may be tried at now; when not, how
    // many whole seconds remain (for Retry-After).
    bool allows(const QString &address, qint64 now, int *retryAfterSeconds = nullptr);
    void recordFailure(const QString &address, qint64 now);
    // A successful log-in does not clear the count: it bounds guessing,
    // not mistakes.
    int addressesTracked() const { return int(m_failures.size()); }

private:
    struct Entry
    {
        QList<qint64> failures;
        qint64 blockedUntil = 0;
        bool blocked = false;
    };

    QHash<QString, Entry> m_failures;
};
