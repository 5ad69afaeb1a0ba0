#pragma once

#include <QString>
#include <memory>

namespace qb {

// An exclusive lock on a whole file, taken without waiting. The operating system drops it
// when the process dies, so a crash never leaves the business locked.
class ExclusiveFileLock {
 public:
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  ~ExclusiveFileLock();

  // Opens `path` for appending (creating it when missing) and tries once to lock it.
  // Returns nullptr when another holder has the lock; throws std::runtime_error when the
  // file cannot be opened at all, UnsafeFileError when it is a link or not a regular file.
  static std::unique_ptr<ExclusiveFileLock> tryAcquire(const QString& path);

  // An exclusive lock on an SQLite database file that SQLite's own locks never meet: flock on
  // POSIX (separate from the fcntl locks SQLite takes), on Windows one byte of the lock page
  // past SQLite's lock bytes, a page SQLite never reads or writes. It keeps a second writer
  // out even when the separate lock file was deleted. Creates the file empty when missing
  // (SQLite takes an empty file as a new database). Returns nullptr when it is held elsewhere.
  // On POSIX, release it only after the database is closed: closing any descriptor of the
  // file drops this process's fcntl locks on it.
  static std::unique_ptr<ExclusiveFileLock> tryAcquireDatabase(const QString& path);

  // Releases the lock and closes the file; calling it again does nothing.
  void release();

 private:
  ExclusiveFileLock() = default;
#ifdef _WIN32
  void* _handle = nullptr;
  bool _databaseRegion = false;
#else
  int _fd = -1;
#endif
};

}  // namespace qb
