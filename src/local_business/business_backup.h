#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <atomic>
#include <stdexcept>
#include <string_view>

#include "models/json.h"

namespace qb {

class LocalBusinessApi;

// A decrypted backup that is not a sound business document. It carries no message on
// purpose: decode turns it into the one combined message that does not tell a wrong
// password, a damaged file and an unsound document apart.
class BackupFormatError : public std::runtime_error {
 public:
  BackupFormatError();

  QString message() const { return {}; }
};

// A decode stopped by its cancel flag before it finished; nothing was decoded.
class BackupCancelled : public std::runtime_error {
 public:
  BackupCancelled();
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
// thread. decodeNow can be given a cancel flag, which it reads between its steps and every
// few milliseconds inside the long ones; once it is set the decode ends with
// BackupCancelled.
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
  // A business document takes about three times its text once decoded; text that would take
  // more than this many times its size (millions of empty lists) is refused before it is.
  static constexpr int kMaxDecodedPerTextByte = 6;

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
  static Json decodeNow(const QByteArray& bytes, const QString& password,
                        const std::atomic<bool>* cancelled = nullptr);

  // The steps of encodeNow and decodeNow, for the fuzz targets and the tests. A file's
  // binary values decoded from Base64url:
  struct SealedFile {
    QByteArray salt;
    QByteArray nonce;
    QByteArray mac;
    QByteArray data;
  };
  // The outer object of a file; throws at the first thing that is not as written.
  static SealedFile _readFile(const QByteArray& bytes,
                              const std::atomic<bool>* cancelled = nullptr);
  static QByteArray _writeFile(const SealedFile& sealed);
  static SealedFile _seal(const QByteArray& key, QByteArray salt, QByteArray nonce,
                          std::string_view plaintext);
  // Decrypts, reads and validates the document; throws when any of it fails.
  static Json _open(const SealedFile& sealed, const QByteArray& key,
                    const std::atomic<bool>* cancelled = nullptr);

  // The 32-byte AES key of a password and a salt.
  static QByteArray _key(const QString& password, const QByteArray& salt,
                         const std::atomic<bool>* cancelled = nullptr);

  // Returns when `document` is a sound business document, otherwise throws
  // BackupFormatError. Keys it does not examine are allowed.
  static void validate(const Json& document);

  // Makes a validated `document` the local business of `engine`: creates it when there is
  // none; otherwise replaces the stored document of the same business in one transaction,
  // only for an administrator signed in to the engine at that moment, and signs the engine
  // out (LocalBusinessApi::replaceDocument). The replaced state becomes today's recovery
  // snapshot when today has none yet. A backup of another business is refused with an
  // ApiException (409), a restore without a signed-in administrator with 401 or 403; either
  // changes nothing.
  static QCoro::Task<void> restore(LocalBusinessApi* engine, Json document);
};

}  // namespace qb
