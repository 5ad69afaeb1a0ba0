#include "platform/secure_memory.h"

#include <openssl/crypto.h>

namespace qb {

void wipe(std::string& secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

void wipe(QByteArray& secret) {
  // data() would first copy a shared buffer and wipe only the copy.
  if (secret.isDetached()) OPENSSL_cleanse(secret.data(), static_cast<size_t>(secret.size()));
  secret.truncate(0);
}

void wipe(QString& secret) {
  if (secret.isDetached()) {
    OPENSSL_cleanse(secret.data(), static_cast<size_t>(secret.size()) * sizeof(QChar));
  }
  secret.truncate(0);
}

}  // namespace qb
