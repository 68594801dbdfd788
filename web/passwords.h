#pragma once

#include "web/sessions.h"

#include <QByteArray>
#include <QString>

// The page's two passwords, one per role. Only a salted slow hash is kept
// (Argon2id, libsodium's crypto_pwhash_str), in the profile's per-user
// settings, section "Web", keys OPERATOR_PASSWORD and LISTENER_PASSWORD;
// an empty value means the role has no password.
namespace web {

// False when the library cannot start (no random source): nothing is
// hashed or checked then.
bool cryptoReady();
// The hash text of password ("$argon2id$..."), empty on failure.
QByteArray hashPassword(const QByteArray &password);
bool passwordMatches(const QByteArray &hash, const QByteArray &password);

QString passwordKey(Role role);
// The stored hash of role's password (empty: none).
QByteArray storedPasswordHash(Role role);
// Stores password's hash for role; an empty password removes it. False
// when hashing failed.
bool storePassword(Role role, const QByteArray &password);

// The role whose password this is (the operator's is tried first), or
// nothing.
std::optional<Role> roleForPassword(const QByteArray &password);

} // namespace web
