#pragma once

#include <QString>

namespace qb {

// Sales, customers and password records must not be readable by other accounts on the PC.
// On Unix the folders the product creates are owner-only (0700) and its files 0600; SQLite
// gives the journal files it creates the mode of their database. On Windows the folders and
// files get a protected access list that names only the current account; files created in
// those folders inherit it.

// Creates `path` and any missing parent folders, each owner-only. False when it could not.
bool makePrivateDirectory(const QString& path);

// Creates `path` as an empty owner-only file when it does not exist yet, so a database
// opened on it afterwards keeps that mode. False when it could not. Throws UnsafeFileError
// (platform/regular_file.h) when `path` is a link or not a regular file; it never waits.
bool ensurePrivateFile(const QString& path);

}  // namespace qb
