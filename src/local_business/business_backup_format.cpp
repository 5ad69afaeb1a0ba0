// The backup file format: key derivation, encryption, the outer object, validation. No
// coroutines here, so the fuzz targets can build this file with the sanitizers.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "api/errors.h"
#include "local_business/business_backup.h"
#include "models/coercion.h"
#include "models/json_reader.h"
#include "platform/secure_random.h"

namespace qb {

namespace {

using detail::member;
using detail::textForm;

constexpr QByteArray::Base64Options kBase64Url = QByteArray::Base64UrlEncoding;

// Overwrites a secret before its memory is released.
class Wiped {
 public:
  explicit Wiped(QByteArray& bytes) : _bytes(bytes) {}
  ~Wiped() {
    if (_kept) return;
    // data() would copy bytes shared with another array and wipe only the copy.
    if (_bytes.isDetached()) OPENSSL_cleanse(_bytes.data(), static_cast<size_t>(_bytes.size()));
    _bytes.clear();
  }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;

  // The bytes are handed on (to a caller that wipes them in turn).
  void keep() { _kept = true; }

 private:
  QByteArray& _bytes;
  bool _kept = false;
};

void stopIfCancelled(const std::atomic<bool>* cancelled) {
  if (cancelled && cancelled->load(std::memory_order_relaxed)) throw BackupCancelled();
}

// How many bytes the cancellable steps handle between two looks at the cancel flag.
constexpr qsizetype kSliceBytes = 1 << 20;

struct MacFree {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// One AES-256-GCM cipher serves both directions.
const EVP_CIPHER* cipher() {
  static const EVP_CIPHER* const aesGcm = EVP_aes_256_gcm();
  return aesGcm;
}

const unsigned char* bytesOf(const QByteArray& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.constData());
}

unsigned char* bytesOf(QByteArray& bytes) { return reinterpret_cast<unsigned char*>(bytes.data()); }

[[noreturn]] void cryptoFailed() { throw std::runtime_error("The AES-GCM cipher failed."); }

CipherContext startCipher(bool encrypt, const QByteArray& key, const QByteArray& nonce) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) cryptoFailed();
  const int init = encrypt ? EVP_EncryptInit_ex(context.get(), cipher(), nullptr, nullptr, nullptr)
                           : EVP_DecryptInit_ex(context.get(), cipher(), nullptr, nullptr, nullptr);
  if (init != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, BusinessBackup::kNonceBytes,
                          nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce),
                        encrypt ? 1 : 0) != 1) {
    cryptoFailed();
  }
  // The format name is authenticated too, so a file whose "format" was altered fails.
  const QByteArray associated(BusinessBackup::kFormat);
  int length = 0;
  if (EVP_CipherUpdate(context.get(), nullptr, &length, bytesOf(associated),
                       static_cast<int>(associated.size())) != 1) {
    cryptoFailed();
  }
  return context;
}

struct Sealed {
  QByteArray ciphertext;
  QByteArray tag;
};

Sealed seal(const QByteArray& key, const QByteArray& nonce, const std::string& plaintext) {
  CipherContext context = startCipher(true, key, nonce);
  Sealed sealed{QByteArray(static_cast<qsizetype>(plaintext.size()), Qt::Uninitialized),
                QByteArray(BusinessBackup::kTagBytes, Qt::Uninitialized)};
  int written = 0;
  int finished = 0;
  if (EVP_EncryptUpdate(context.get(), bytesOf(sealed.ciphertext), &written,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), bytesOf(sealed.ciphertext) + written, &finished) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, BusinessBackup::kTagBytes,
                          bytesOf(sealed.tag)) != 1) {
    cryptoFailed();
  }
  sealed.ciphertext.truncate(written + finished);
  return sealed;
}

// Decrypts and authenticates, a slice at a time so a cancelled decode stops soon; throws
// when the key, the nonce, the tag, the associated data or any byte of the ciphertext is
// not what was sealed.
QByteArray unseal(const QByteArray& key, const QByteArray& nonce, QByteArray tag,
                  const QByteArray& ciphertext, const std::atomic<bool>* cancelled) {
  CipherContext context = startCipher(false, key, nonce);
  QByteArray plaintext(ciphertext.size(), Qt::Uninitialized);
  // Text that did not authenticate, or whose decoding stopped, is wiped all the same.
  Wiped wipeUnlessReturned(plaintext);
  qsizetype done = 0;
  while (done < ciphertext.size()) {
    stopIfCancelled(cancelled);
    const qsizetype slice = std::min(kSliceBytes, ciphertext.size() - done);
    int written = 0;
    if (EVP_DecryptUpdate(context.get(), bytesOf(plaintext) + done, &written,
                          bytesOf(ciphertext) + done, static_cast<int>(slice)) != 1) {
      throw std::runtime_error("The backup did not authenticate.");
    }
    done += written;
  }
  int finished = 0;
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, BusinessBackup::kTagBytes,
                          tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), bytesOf(plaintext) + done, &finished) != 1) {
    throw std::runtime_error("The backup did not authenticate.");
  }
  plaintext.truncate(done + finished);
  wipeUnlessReturned.keep();
  return plaintext;
}

QByteArray toBase64Url(const QByteArray& bytes) {
  return bytes.toBase64(kBase64Url | QByteArray::OmitTrailingEquals);
}

// Base64url as written by toBase64Url; the padding is restored before decoding. Only the
// one canonical spelling of the bytes is accepted: the low bits of the last character that
// carry no data must be zero, or that character could change and the altered file would
// still open.
QByteArray fromBase64Url(const std::optional<std::string_view>& value,
                         qsizetype expectedSize = -1) {
  if (!value) throw std::runtime_error("Not a text.");
  std::string_view text = *value;
  // A padded text is read as the same text without its padding.
  if (text.size() % 4 == 0 && text.ends_with('=')) text.remove_suffix(text.ends_with("==") ? 2 : 1);
  if (text.find('=') != std::string_view::npos) throw std::runtime_error("Misplaced padding.");
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const size_t lastGroup = text.size() % 4;
  if (lastGroup != 0) {
    const size_t last = alphabet.find(text.back());
    const size_t unusedBits = lastGroup == 2 ? 0x0F : 0x03;
    if (last == std::string_view::npos || (last & unusedBits) != 0) {
      throw std::runtime_error("Not canonical Base64url.");
    }
  }
  QByteArray padded(text.data(), static_cast<qsizetype>(text.size()));
  while (padded.size() % 4 != 0) padded.append('=');
  auto decoded = QByteArray::fromBase64Encoding(
      std::move(padded), kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw std::runtime_error("Not Base64url.");
  if (expectedSize >= 0 && decoded.decoded.size() != expectedSize) {
    throw std::runtime_error("Wrong length.");
  }
  return std::move(decoded.decoded);
}

[[noreturn]] void unsound() { throw BackupFormatError(); }

// The five texts of a backup file's outer object, each absent until read; views into the
// file's bytes.
struct OuterFile {
  std::optional<std::string_view> format;
  std::optional<std::string_view> salt;
  std::optional<std::string_view> nonce;
  std::optional<std::string_view> mac;
  std::optional<std::string_view> data;
};

bool isBase64UrlCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '=';
}

// Reads the outer object: the five known keys, once each, each with a text of Base64url
// characters no longer than its field can be. It stops at the first thing that is not that,
// so a file chosen by mistake, or a salt that never ends, is refused after reading only as
// far as it goes wrong, and nothing is copied.
OuterFile readOuterFile(const QByteArray& bytes, const std::atomic<bool>* cancelled) {
  // Base64url of the fixed sizes, with room for padding; the data is bounded by the file.
  const auto encoded = [](qsizetype bytes) { return (bytes + 2) / 3 * 4; };
  OuterFile file;
  const struct {
    std::string_view name;
    qsizetype maxLength;
    std::optional<std::string_view>* target;
  } fields[] = {
      {"format", qsizetype(std::string_view(BusinessBackup::kFormat).size()), &file.format},
      {"salt", encoded(BusinessBackup::kSaltBytes), &file.salt},
      {"nonce", encoded(BusinessBackup::kNonceBytes), &file.nonce},
      {"mac", encoded(BusinessBackup::kTagBytes), &file.mac},
      {"data", BusinessBackup::kMaxFileBytes, &file.data},
  };
  const char* at = bytes.constData();
  const char* const end = at + bytes.size();
  const auto skipSpace = [&] {
    while (at != end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
  };
  const auto expect = [&](char c) {
    skipSpace();
    if (at == end || *at != c) unsound();
    ++at;
  };
  const auto text = [&](qsizetype maxLength) {
    expect('"');
    const char* const start = at;
    while (at != end && *at != '"') {
      if (!isBase64UrlCharacter(*at) || at - start >= maxLength) unsound();
      ++at;
      if ((at - start) % kSliceBytes == 0) stopIfCancelled(cancelled);
    }
    if (at == end) unsound();
    ++at;
    return std::string_view(start, static_cast<size_t>(at - 1 - start));
  };
  expect('{');
  skipSpace();
  if (at != end && *at == '}') {
    ++at;
  } else {
    for (;;) {
      const std::string_view name = text(8);
      auto field = std::find_if(std::begin(fields), std::end(fields),
                                [&](const auto& known) { return known.name == name; });
      if (field == std::end(fields) || field->target->has_value()) unsound();
      expect(':');
      *field->target = text(field->maxLength);
      skipSpace();
      if (at != end && *at == ',') {
        ++at;
        continue;
      }
      expect('}');
      break;
    }
  }
  skipSpace();
  if (at != end) unsound();
  return file;
}

// Characters as the user sees them: a character outside the Basic Multilingual Plane counts
// once, not as its two UTF-16 halves.
qsizetype characterCount(const QString& text) { return text.toUcs4().size(); }

bool isText(const Json& value) { return value.is_string(); }

bool isFiniteNumber(const Json& value) {
  return value.is_number() && std::isfinite(value.get<double>());
}

bool isWithinLimits(const Json& value) {
  if (!isFiniteNumber(value)) return false;
  const double number = value.get<double>();
  return number >= 0 && number <= 100'000'000;
}

bool isCount(const Json& value) { return value.is_number_integer() && value >= 1; }

// A list of at most a million entries, each a map with an integer "id", no id twice.
const Json& entryList(const Json& document, const char* key) {
  const Json& list = member(document, key);
  if (!list.is_array() || static_cast<qint64>(list.size()) > BusinessBackup::kMaxListEntries) {
    unsound();
  }
  std::unordered_set<std::string> ids;
  ids.reserve(list.size());
  for (const Json& entry : list) {
    const Json& id = member(entry, "id");
    if (!id.is_number_integer() || !ids.insert(id.dump()).second) unsound();
  }
  return list;
}

bool isRole(const Json& role) {
  return role == "administrator" || role == "manager" || role == "cashier";
}

bool hasPasswordRecord(const Json& user) {
  const Json& password = member(user, "password");
  return password.is_object() && isText(member(password, "salt")) &&
         isText(member(password, "hash"));
}

void checkOrder(const Json& order) {
  const Json& items = member(order, "items");
  const Json& total = member(order, "total");
  if (!items.is_array() || !isFiniteNumber(total) || total.get<double>() < 0) unsound();
  // Stored without a zone designator, in UTC.
  if (!detail::parseIso8601(textForm(member(order, "created_at")) + QLatin1Char('Z'))) {
    unsound();
  }
  for (const Json& item : items) {
    if (!isCount(member(item, "quantity")) || !member(item, "unit_price").is_number() ||
        !isText(member(item, "product_name"))) {
      unsound();
    }
  }
}

bool isIdText(const QString& id) {
  if (id.size() != 32) return false;
  for (const QChar c : id) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

}  // namespace

BackupFormatError::BackupFormatError() : std::runtime_error("BackupFormatError") {}

BackupCancelled::BackupCancelled() : std::runtime_error("BackupCancelled") {}

QString BusinessBackup::passwordLengthMessage() {
  return QStringLiteral(
      "Use a backup password of 12–128 characters. Keep it safe; it cannot be recovered.");
}

QString BusinessBackup::tooLargeMessage() { return QStringLiteral("Backup is too large."); }

QString BusinessBackup::damagedMessage() {
  return QStringLiteral(
      "Backup password is incorrect or the file is damaged. No records were changed.");
}

QString BusinessBackup::otherBusinessMessage() {
  return QStringLiteral("This backup belongs to a different local business.");
}

// PBKDF2-HMAC-SHA256 written out (RFC 8018) rather than one library call, so that a
// cancelled decode can stop between rounds instead of finishing 600,000 of them. The key is
// one SHA-256 block: T = U1 ^ U2 ^ ... ^ Uc with U1 = HMAC(P, S || 1), Ui = HMAC(P, Ui-1).
QByteArray BusinessBackup::_key(const QString& password, const QByteArray& salt,
                                const std::atomic<bool>* cancelled) {
  static_assert(kKeyBytes == 32, "one SHA-256 block");
  QByteArray secret = password.toUtf8();
  const Wiped wipeSecret(secret);
  const std::unique_ptr<EVP_MAC, MacFree> hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!hmac) throw std::runtime_error("HMAC is not available.");
  const std::unique_ptr<EVP_MAC_CTX, MacFree> context(EVP_MAC_CTX_new(hmac.get()));
  char digest[] = "SHA256";
  const std::array<OSSL_PARAM, 2> parameters{
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end()};
  // An empty password still needs a key pointer that is not null.
  static const unsigned char none = 0;
  const auto* secretBytes =
      secret.isEmpty() ? &none : reinterpret_cast<const unsigned char*>(secret.constData());
  if (!context || EVP_MAC_init(context.get(), secretBytes, static_cast<size_t>(secret.size()),
                               parameters.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed.");
  }
  QByteArray round(kKeyBytes, Qt::Uninitialized);
  const Wiped wipeRound(round);
  QByteArray key(kKeyBytes, Qt::Uninitialized);
  size_t length = 0;
  const unsigned char blockIndex[4] = {0, 0, 0, 1};
  if (EVP_MAC_update(context.get(), bytesOf(salt), static_cast<size_t>(salt.size())) != 1 ||
      EVP_MAC_update(context.get(), blockIndex, sizeof blockIndex) != 1 ||
      EVP_MAC_final(context.get(), bytesOf(round), &length, kKeyBytes) != 1) {
    throw std::runtime_error("PBKDF2 failed.");
  }
  key = QByteArray(round.constData(), kKeyBytes);
  // Plain pointers: the loop runs 600,000 times and must cost the same in a debug build.
  unsigned char* const keyBytes = bytesOf(key);
  unsigned char* const roundBytes = bytesOf(round);
  for (int i = 1; i < kIterations; ++i) {
    if (i % 4096 == 0) stopIfCancelled(cancelled);
    // A null key starts the next round from the prepared key, without hashing it again.
    if (EVP_MAC_init(context.get(), nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(context.get(), roundBytes, kKeyBytes) != 1 ||
        EVP_MAC_final(context.get(), roundBytes, &length, kKeyBytes) != 1) {
      throw std::runtime_error("PBKDF2 failed.");
    }
    for (int b = 0; b < kKeyBytes; ++b) keyBytes[b] ^= roundBytes[b];
  }
  return key;
}

QByteArray BusinessBackup::encodeNow(const Json& document, const QString& password) {
  const qsizetype length = characterCount(password);
  if (length < kMinPasswordLength || length > kMaxPasswordLength) {
    throw ApiException(passwordLengthMessage(), 422);
  }
  const QByteArray salt = secureRandomBytes(kSaltBytes);
  QByteArray key = _key(password, salt);
  const Wiped wipeKey(key);
  return _writeFile(_seal(key, salt, secureRandomBytes(kNonceBytes), document.dump()));
}

BusinessBackup::SealedFile BusinessBackup::_seal(const QByteArray& key, QByteArray salt,
                                                 QByteArray nonce, std::string_view plaintext) {
  Sealed sealed = seal(key, nonce, std::string(plaintext));
  return SealedFile{std::move(salt), std::move(nonce), std::move(sealed.tag),
                    std::move(sealed.ciphertext)};
}

QByteArray BusinessBackup::_writeFile(const SealedFile& sealed) {
  const QByteArray data = toBase64Url(sealed.data);
  // Base64url needs no escaping, so the object is written directly, in its fixed key order,
  // without holding the large "data" text twice more.
  QByteArray file;
  file.reserve(data.size() + 160);
  file.append(R"({"format":")").append(kFormat);
  file.append(R"(","salt":")").append(toBase64Url(sealed.salt));
  file.append(R"(","nonce":")").append(toBase64Url(sealed.nonce));
  file.append(R"(","mac":")").append(toBase64Url(sealed.mac));
  file.append(R"(","data":")").append(data).append(R"("})");
  return file;
}

BusinessBackup::SealedFile BusinessBackup::_readFile(const QByteArray& bytes,
                                                     const std::atomic<bool>* cancelled) {
  const OuterFile file = readOuterFile(bytes, cancelled);
  if (file.format != std::string_view(kFormat)) unsound();
  SealedFile sealed;
  sealed.data = fromBase64Url(file.data);
  sealed.nonce = fromBase64Url(file.nonce, kNonceBytes);
  sealed.mac = fromBase64Url(file.mac, kTagBytes);
  sealed.salt = fromBase64Url(file.salt, kSaltBytes);
  return sealed;
}

Json BusinessBackup::_open(const SealedFile& sealed, const QByteArray& key,
                           const std::atomic<bool>* cancelled) {
  QByteArray plaintext = unseal(key, sealed.nonce, sealed.mac, sealed.data, cancelled);
  // The business in the clear: overwritten once read, whatever happens.
  const Wiped wipePlaintext(plaintext);
  const std::string_view text(plaintext.constData(), static_cast<size_t>(plaintext.size()));
  const std::size_t decodedLimit = text.size() * kMaxDecodedPerTextByte + (1 << 20);
  if (estimateDecodedJsonBytes(text, decodedLimit, cancelled) > decodedLimit) unsound();
  Json document = readUntrustedJson(text, kMaxJsonDepth, cancelled);
  if (!document.is_object()) unsound();
  stopIfCancelled(cancelled);
  validate(document);
  return document;
}

Json BusinessBackup::decodeNow(const QByteArray& bytes, const QString& password,
                               const std::atomic<bool>* cancelled) {
  if (bytes.size() > kMaxFileBytes) throw ApiException(tooLargeMessage(), 422);
  // Which step failed is not told: a wrong password and a damaged file look alike.
  try {
    SealedFile sealed = _readFile(bytes, cancelled);
    stopIfCancelled(cancelled);
    QByteArray key = _key(password, sealed.salt, cancelled);
    const Wiped wipeKey(key);
    Json document = _open(sealed, key, cancelled);
    stopIfCancelled(cancelled);
    return document;
  } catch (const BackupCancelled&) {
    throw;
  } catch (...) {
    // A reader stopped by the flag reports a failure of its own.
    stopIfCancelled(cancelled);
    throw ApiException(damagedMessage(), 422);
  }
}

void BusinessBackup::validate(const Json& document) {
  if (!document.is_object()) unsound();
  const Json& schema = member(document, "schema");
  if (!schema.is_number() || schema != 1) unsound();
  if (!isIdText(textForm(member(document, "id")))) unsound();
  if (!member(document, "next_id").is_number_integer()) unsound();

  const Json& products = entryList(document, "products");
  const Json& sales = entryList(document, "sales");
  const Json& estimates = entryList(document, "estimates");
  const Json& users = entryList(document, "users");

  for (const Json& product : products) {
    if (!isText(member(product, "name")) || !isText(member(product, "sku")) ||
        !isText(member(product, "category"))) {
      unsound();
    }
    for (const char* key : {"selling_price", "cost_price", "stock_quantity", "stock_capacity"}) {
      if (!isWithinLimits(member(product, key))) unsound();
    }
    if (!member(product, "stock_quantity").is_number_integer() ||
        !isCount(member(product, "stock_capacity"))) {
      unsound();
    }
  }

  for (const Json& user : users) {
    if (!isText(member(user, "name")) || !isText(member(user, "email")) ||
        !hasPasswordRecord(user) || !isRole(member(user, "role"))) {
      unsound();
    }
  }

  for (const Json& sale : sales) checkOrder(sale);
  for (const Json& estimate : estimates) checkOrder(estimate);

  bool hasAdministrator = false;
  for (const Json& user : users) {
    if (member(user, "role") == "administrator" && member(user, "password").is_object()) {
      hasAdministrator = true;
      break;
    }
  }
  if (!hasAdministrator) unsound();

  for (const char* key : {"settings", "draft", "imports"}) {
    if (!member(document, key).is_object()) unsound();
  }
}

}  // namespace qb
