/*
 * Keeps logged-in sessions in a hash keyed by token, and reads one cookie out of a Cookie header.
 * create stores a session with a 32-byte token from libsodium's random source, written as 64 hex
 * characters. find returns a session only while it is unexpired and its role's current password
 * hash still equals the stamp it was created with; otherwise it erases the session. end removes a
 * session at log-out.
 */
#include "web/sessions.h"

#include <sodium.h>

namespace web {

QString roleName(Role role)
{
    return role == Role::Operator ? QStringLiteral("operator") : QStringLiteral("listener");
}

Session SessionStore::create(Role role, const QString &address, const QByteArray &passwordStamp, qint64 now)
{
    QByteArray raw(32, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    Session session;
    session.token = raw.toHex();
    session.role = role;
    session.address = address;
    session.since = QDateTime::currentDateTimeUtc();
    session.expiresMs = now + LifetimeMs;
    session.passwordStamp = passwordStamp;
    m_sessions.insert(session.token, session);
    return session;
}

std::optional<Session> SessionStore::find(const QByteArray &token, qint64 now,
                                          const std::function<QByteArray(Role)> &stampOf)
{
    // A request without the cookie gives an empty token, which never matches.
    if (token.isEmpty())
        return std::nullopt;
    const auto it = m_sessions.constFind(token);
    if (it == m_sessions.cend())
        return std::nullopt;
    // Expiry is checked on the monotonic clock: a session created at now = 0 is gone from 43 200
    // 000 ms on. A changed or removed password changes the stamp and drops the session too.
    if (now >= it->expiresMs || stampOf(it->role) != it->passwordStamp) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    return *it;
}

void SessionStore::end(const QByteArray &token) { m_sessions.remove(token); }

QByteArray cookieValue(const QByteArray &cookieHeader, const QByteArray &name)
{
    for (const QByteArray &part : cookieHeader.split(';')) {
        const QByteArray pair = part.trimmed();
        const qsizetype equals = pair.indexOf('=');
        // equals > 0 skips a part with an empty name; the first pair whose trimmed name matches
        // wins.
        if (equals > 0 && pair.left(equals).trimmed() == name)
            return pair.mid(equals + 1).trimmed();
    }
    return QByteArray();
}

} // namespace web
