#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace web {

enum class Role { Listener, Operator };

QString roleName(Role role);   // "listener", "operator"

// One logged-in browser: the role its password gave, where it logged in
// from, and the password hash it logged in against (a password change ends
// the session).
struct Session
{
    QByteArray token;       // the cookie's value: 32 random bytes, hex
    Role role = Role::Listener;
    QString address;
    QDateTime since;        // UTC
    qint64 expiresMs = 0;   // monotonic clock
    QByteArray passwordStamp;
};

// The sessions of the page's server. Tokens come from the system's random
// source (libsodium); a session lasts Lifetime and ends with a log-out or a
// change of the password it logged in with.
class SessionStore
{
public:
    static constexpr qint64 LifetimeMs = 12LL * 60 * 60 * 1000;
    static constexpr const char *CookieName = "marend_session";

    // A new session; its token is what the cookie carries.
    Session create(Role role, const QString &address, const QByteArray &passwordStamp, qint64 now);
    // The live session of a token whose role still has the stamp stampOf
    // gives; an expired or stale one is dropped.
    std::optional<Session> find(const QByteArray &token, qint64 now,
                                const std::function<QByteArray(Role)> &stampOf);
    void end(const QByteArray &token);
    int size() const { return int(m_sessions.size()); }

private:
    QHash<QByteArray, Session> m_sessions;
};

// The value of cookie name in a Cookie header (empty: none).
QByteArray cookieValue(const QByteArray &cookieHeader, const QByteArray &name);

} // namespace web
