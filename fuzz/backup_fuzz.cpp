// Feeds arbitrary bytes to the backup decoder. The first byte picks what the rest is:
//  0: a whole backup file: the outer reader and Base64url, then, for the salt of a seed
//     file, the decryption with that salt's key (600,000 rounds of key derivation are too
//     slow for every mutated salt, so keys are derived once, at start, for the seeds found
//     in the corpus folders given on the command line);
//  1: the plaintext inside a backup: it is sealed with a fixed salt, nonce and the fuzz
//     password's key, written as a file and opened again (outer reader, decryption, JSON
//     reader with its depth limit, validation), the way a restore reads it. A document that
//     opens must come back unchanged from encoding and opening it again.
// Only the decoder's own refusals are expected; anything else is a finding.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <string_view>

#include "local_business/business_backup.h"

namespace {

using qb::BusinessBackup;
using qb::Json;

// The password the seed backups in fuzz/corpus/backup were exported with.
const QString kPassword = QStringLiteral("fuzzing backup password");

const QByteArray& fixedSalt() {
  static const QByteArray salt(BusinessBackup::kSaltBytes, '\x5a');
  return salt;
}

QByteArray& fixedKey() {
  static QByteArray key;
  return key;
}

std::map<QByteArray, QByteArray>& seedKeys() {
  static std::map<QByteArray, QByteArray> keys;
  return keys;
}

const QByteArray* keyFor(const QByteArray& salt) {
  const auto found = seedKeys().find(salt);
  return found == seedKeys().end() ? nullptr : &found->second;
}

// The keys of the seed backups in the folders named on the command line.
void deriveSeedKeys(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    const QDir folder(QString::fromLocal8Bit(argv[i]));
    for (const QString& name : folder.entryList(QDir::Files)) {
      QFile file(folder.filePath(name));
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QByteArray bytes = file.readAll();
      if (bytes.isEmpty() || bytes[0] != 0 || seedKeys().size() >= 8) continue;
      try {
        const QByteArray salt = BusinessBackup::_readFile(bytes.mid(1)).salt;
        if (!keyFor(salt)) seedKeys().emplace(salt, BusinessBackup::_key(kPassword, salt));
      } catch (const std::exception&) {
      }
    }
  }
}

void wholeFile(const QByteArray& bytes) {
  const BusinessBackup::SealedFile sealed = BusinessBackup::_readFile(bytes);
  if (const QByteArray* key = keyFor(sealed.salt)) BusinessBackup::_open(sealed, *key);
}

void plaintext(std::string_view text) {
  const QByteArray nonce(BusinessBackup::kNonceBytes, '\x11');
  const QByteArray file =
      BusinessBackup::_writeFile(BusinessBackup::_seal(fixedKey(), fixedSalt(), nonce, text));
  const Json document = BusinessBackup::_open(BusinessBackup::_readFile(file), fixedKey());
  const QByteArray again = BusinessBackup::_writeFile(
      BusinessBackup::_seal(fixedKey(), fixedSalt(), nonce, document.dump()));
  if (BusinessBackup::_open(BusinessBackup::_readFile(again), fixedKey()) != document) {
    std::abort();
  }
}

}  // namespace

// Every round of key derivation allocates and frees a digest context inside OpenSSL: kept
// in the sanitizer's default quarantine (256 MiB), the keys derived at start would take
// the memory the limit leaves for the runs themselves.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fixedKey() = BusinessBackup::_key(kPassword, fixedSalt());
  deriveSeedKeys(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* rest = reinterpret_cast<const char*>(data) + 1;
  try {
    if (data[0] % 2 == 0) {
      wholeFile(QByteArray(rest, static_cast<qsizetype>(size - 1)));
    } else {
      plaintext(std::string_view(rest, size - 1));
    }
  } catch (const std::exception&) {
    // Every refusal: decodeNow turns each of them into the one combined message.
  }
  return 0;
}
