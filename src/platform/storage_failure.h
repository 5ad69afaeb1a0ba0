#pragma once

#include <QString>
#include <optional>

namespace qb {

// What the user reads when the disk refused a write: SQLITE_FULL becomes "The disk is
// full. ..."; other I/O failures (I/O error, cannot open, read-only file) name SQLite's short
// reason. Nothing for any other result code, whose failure is not about the disk.
// The raw message (`detail`, e.g. the exception's text) goes to the diagnostic output only:
// it may name paths, never secrets.
std::optional<QString> storageFailureMessage(int resultCode, const char* detail);

}  // namespace qb
