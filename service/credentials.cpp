/*
 * Hashes and checks passwords in libsodium's Argon2id text form, makes random tokens whose SHA-256
 * hex is what gets stored, turns free text into business slugs, and checks the shape of e-mail
 * addresses and passwords. checkAgainstNothing pairs with checkPassword: for an unknown account it
 * runs the same verification against a fixed hash, so the refusal takes about as long as a real
 * one.
 */
#include "service/credentials.h"

#include <sodium.h>

#include <QRegularExpression>
#include <stdexcept>
#include <vector>

namespace qb::service {

std::string hashPassword(const std::string& password, unsigned long long opsLimit,
                         std::size_t memLimit) {
  char out[crypto_pwhash_STRBYTES];
  if (opsLimit == 0) opsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  if (memLimit == 0) memLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
  // crypto_pwhash_str writes a NUL-terminated string into out; any non-zero result is reported as
  // running out of memory for memLimit.
  if (crypto_pwhash_str(out, password.data(), password.size(), opsLimit, memLimit) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return out;
}

bool checkPassword(const std::string& password, const std::string& stored) {
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

bool checkAgainstNothing(const std::string& password, unsigned long long opsLimit,
                         std::size_t memLimit) {
  // Built once, with the limits of the first call; later calls reuse it whatever limits they pass.
  static const std::string nothing =
      hashPassword("no account has this password", opsLimit, memLimit);
  // The result is dropped: only the time spent counts, and the answer is false every time.
  checkPassword(password, nothing);
  return false;
}

std::string newToken() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  // 32 bytes give 43 Base64url characters without padding; the size macro adds one for the NUL.
  char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

std::string sha256Hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string tokenHash(const std::string& token) { return sha256Hex(token); }

QString normaliseSlug(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return text.trimmed().toLower().replace(blanks, QStringLiteral("-"));
}

// Example: "  My Shop & Café " normalises to "my-shop-&-café"; "&" and "é" are dropped, and the
// "-" after the dropped "&" is skipped because the slug already ends in "-", giving "my-shop-caf".
QString slugFromAddress(const QString& text) {
  QString slug;
  for (QChar c : normaliseSlug(text)) {
    const bool keep = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
    if (!keep) continue;
    if (c == u'-' && (slug.isEmpty() || slug.endsWith(u'-'))) continue;
    slug += c;
  }
  while (slug.endsWith(u'-')) slug.chop(1);
  return slug.left(63);
}

bool reservedSlug(const QString& slug) {
  static const QStringList reserved = {QStringLiteral("primary"), QStringLiteral("tally-harbor"),
                                       QStringLiteral("api"), QStringLiteral("downloads"),
                                       QStringLiteral("invitations")};
  return slug.isEmpty() || reserved.contains(slug);
}

bool validEmail(const QString& email) {
  static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
  return pattern.match(email).hasMatch();
}

bool validPasswordLength(const QString& password) {
  // Counts code points, so a character outside the BMP, which takes two UTF-16 units, counts once.
  const auto length = password.toUcs4().size();
  return length >= 12 && length <= 72;
}

}  // namespace qb::service
