#pragma once

class QLineEdit;

namespace qb {

// Empties a field that held a password and overwrites the characters it held, once the
// field no longer shares them with anyone. Qt's own undo steps of the field are dropped
// with it but cannot be overwritten.
void wipeField(QLineEdit* field);

}  // namespace qb
