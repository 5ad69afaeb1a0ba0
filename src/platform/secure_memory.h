#pragma once

#include <QByteArray>
#include <QString>
#include <string>

namespace qb {

// Overwrites a secret's characters (a password, a decrypted backup) and empties it, keeping
// its buffer, so the text does not linger in memory that is later handed out again. A Qt
// array or string that shares its buffer with another is only emptied: the buffer is still
// the other one's, which wipes it when it is done.
void wipe(std::string& secret);
void wipe(QByteArray& secret);
void wipe(QString& secret);

}  // namespace qb
