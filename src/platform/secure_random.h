#pragma once

#include <QByteArray>
#include <QString>

namespace qb {

// Bytes from OpenSSL's CSPRNG. Throws std::runtime_error if the generator fails.
QByteArray secureRandomBytes(int count);

// Lower-case hexadecimal text of `bytes` secure random bytes (32 digits by default).
QString randomId(int bytes = 16);

}  // namespace qb
