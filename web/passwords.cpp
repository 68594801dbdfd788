/*
 * Hashes passwords with libsodium and keeps one hash per role in the per-user settings, under one
 * section with a key for each role. storePassword hashes and saves; an empty password saves an
 * empty value instead. roleForPassword reads each stored hash and verifies the given password
 * against it.
 */
#include "web/passwords.h"

#include "app/usersettings.h"

#include <sodium.h>

namespace web {

namespace {

const QString AppName = QStringLiteral("MAREND");
const QString Section = QStringLiteral("Web");

} // namespace

bool cryptoReady()
{
    // Initialised once; sodium_init returns 0 on first success and 1 if already initialised, so
    // both count as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray hashPassword(const QByteArray &password)
{
    if (!cryptoReady())
        return QByteArray();
    // The hash is written as a NUL-terminated string, and QByteArray(out) copies up to that
    // terminator.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.constData(), quint64(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return QByteArray();
    return QByteArray(out);
}

bool passwordMatches(const QByteArray &hash, const QByteArray &password)
{
    // A stored value of crypto_pwhash_STRBYTES bytes or more leaves no room for the terminator the
    // verifier expects, so it is rejected before verifying.
    if (!cryptoReady() || hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(hash.constData(), password.constData(), quint64(password.size())) == 0;
}

QString passwordKey(Role role)
{
    return role == Role::Operator ? QStringLiteral("OPERATOR_PASSWORD") : QStringLiteral("LISTENER_PASSWORD");
}

QByteArray storedPasswordHash(Role role)
{
    // Whitespace around the stored value is dropped; the hash string is ASCII, so Latin-1 keeps it
    // byte for byte.
    return GetSetting(AppName, Section, passwordKey(role), QString()).trimmed().toLatin1();
}

bool storePassword(Role role, const QByteArray &password)
{
    QByteArray hash;
    if (!password.isEmpty()) {
        hash = hashPassword(password);
        if (hash.isEmpty())
            return false;
    }
    SaveSetting(AppName, Section, passwordKey(role), QString::fromLatin1(hash));
    return true;
}

std::optional<Role> roleForPassword(const QByteArray &password)
{
    // The operator is checked first, so when both roles share a password the operator role is
    // returned. A role without a stored hash is skipped.
    for (const Role role : {Role::Operator, Role::Listener}) {
        const QByteArray hash = storedPasswordHash(role);
        if (!hash.isEmpty() && passwordMatches(hash, password))
            return role;
    }
    return std::nullopt;
}

} // namespace web
