#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <stdexcept>

#include "models/json.h"

namespace qb {

class SqliteBusinessRepository;

// A decrypted backup that is not a sound business document. It carries no message on
// purpose: decode turns it into the one combined message that does not tell a wrong
// password, a damaged file and an unsound document apart.
class BackupFormatError : public std::runtime_error {
 public:
  BackupFormatError();

  QString message() const { return {}; }
};

// Password-encrypted backup files ("qbak") of the local business document, their
// validation and their restore.
//
// A file is one JSON object {"format", "salt", "nonce", "mac", "data"}: the document's JSON
// text encrypted with AES-256-GCM (the format name as associated data) under a key derived
// from the password with PBKDF2-HMAC-SHA256, 600,000 iterations. Binary values are
// Base64url without padding.
//
// Key derivation takes a noticeable fraction of a second, so encode, decode and restore run
// their work on a pool thread; encodeNow and decodeNow are the same work on the calling
// thread.
class BusinessBackup {
 public:
  static constexpr const char* kFormat = "QuillbaseBackup1";
  static constexpr qint64 kMaxFileBytes = 104'857'600;
  static constexpr int kMinPasswordLength = 12;
  static constexpr int kMaxPasswordLength = 128;
  static constexpr int kIterations = 600'000;
  static constexpr int kKeyBytes = 32;
  static constexpr int kSaltBytes = 16;
  static constexpr int kNonceBytes = 12;
  static constexpr int kTagBytes = 16;
  static constexpr qint64 kMaxListEntries = 1'000'000;

  static QString passwordLengthMessage();
  static QString tooLargeMessage();
  static QString damagedMessage();
  static QString otherBusinessMessage();

  // The backup file of `document`. Fails with an ApiException (422) when the password does
  // not have 12 to 128 characters.
  static QCoro::Task<QByteArray> encode(Json document, QString password);
  static QByteArray encodeNow(const Json& document, const QString& password);

  // The validated document of a backup file. Fails with an ApiException (422): "Backup is
  // too large." above 100 MiB (before reading anything), otherwise the combined message for
  // every other failure.
  static QCoro::Task<Json> decode(QByteArray bytes, QString password);
  static Json decodeNow(const QByteArray& bytes, const QString& password);

  // The 32-byte AES key of a password and a salt.
  static QByteArray _key(const QString& password, const QByteArray& salt);

  // Returns when `document` is a sound business document, otherwise throws
  // BackupFormatError. Keys it does not examine are allowed.
  static void validate(const Json& document);

  // Makes a validated `document` the local business: creates it when there is none,
  // otherwise replaces the stored document of the same business in one transaction (so the
  // replaced state becomes today's recovery snapshot when today has none yet). A backup of
  // another business is refused with an ApiException (409) and changes nothing.
  static QCoro::Task<void> restore(SqliteBusinessRepository* repository, Json document);
};

}  // namespace qb
