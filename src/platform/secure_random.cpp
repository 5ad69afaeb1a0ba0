/*
 * Draws bytes from OpenSSL's random generator and turns them into hexadecimal id text.
 */
#include "platform/secure_random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace qb {

QByteArray secureRandomBytes(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  // A count of zero never calls the generator and returns an empty array.
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
    throw std::runtime_error("The secure random generator failed.");
  }
  return bytes;
}

QString randomId(int bytes) { return QString::fromLatin1(secureRandomBytes(bytes).toHex()); }

}  // namespace qb
