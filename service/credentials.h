#pragma once

#include <QString>
#include <string>

namespace qb::service {

// Argon2id hash of a password in libsodium's text form; limits of 0 mean libsodium's
// interactive limits.
std::string hashPassword(const std::string& password, unsigned long long opsLimit = 0,
                         std::size_t memLimit = 0);
// True when the password matches the stored hash. Unknown accounts are checked against a
// fixed hash so that both refusals take the same time.
bool checkPassword(const std::string& password, const std::string& stored);
bool checkAgainstNothing(const std::string& password, unsigned long long opsLimit = 0,
                         std::size_t memLimit = 0);

// 32 random bytes in Base64url without padding: a session or invitation token.
std::string newToken();
// SHA-256 of the token in hexadecimal: the only form a token is stored in.
std::string tokenHash(const std::string& token);
// Hexadecimal SHA-256 of any text (payload fingerprints of exactly-once keys).
std::string sha256Hex(const std::string& text);

// The client's slug rule: trimmed, lower-cased, runs of white space joined by one "-".
QString normaliseSlug(const QString& text);
// A new business's address: the normalised text restricted to a-z, 0-9 and "-".
QString slugFromAddress(const QString& text);
// Slugs that mean "no business named" or that the service's own pages use.
bool reservedSlug(const QString& slug);

bool validEmail(const QString& email);
// Password length counted in characters (code points), 12 to 72.
bool validPasswordLength(const QString& password);

}  // namespace qb::service
