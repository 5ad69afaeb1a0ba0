/*
 * Takes exclusive operating-system locks without waiting, either on a whole file or on a database
 * file, with separate code for Windows and POSIX. Each acquire opens the file through
 * openRegularFile and throws when that fails. It then tries the lock once; on a conflict it closes
 * the handle and returns nullptr. Only a taken lock is wrapped in an ExclusiveFileLock, which owns
 * the handle or descriptor. release, also run by the destructor, unlocks and closes the file, then
 * clears the field so that later calls return at once.
 */
#include "platform/file_lock.h"

#include <stdexcept>

#include "platform/regular_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace qb {

ExclusiveFileLock::~ExclusiveFileLock() { release(); }

#ifdef _WIN32

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::tryAcquire(const QString& path) {
  // OPEN_ALWAYS creates a missing file; a null handle means the file could not be opened at all.
  HANDLE handle = static_cast<HANDLE>(openRegularFile(path, FILE_APPEND_DATA, OPEN_ALWAYS));
  if (handle == nullptr) {
    throw std::runtime_error("Could not open the lock file " + path.toStdString());
  }
  OVERLAPPED overlapped{};
  // Offset 0 with a length of MAXDWORD in both halves covers the whole file.
  // LOCKFILE_FAIL_IMMEDIATELY makes a held lock fail at once instead of waiting.
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &overlapped)) {
    CloseHandle(handle);
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<ExclusiveFileLock> lock(new ExclusiveFileLock());
  lock->_handle = handle;
  return lock;
}

// SQLite's lock bytes start at 1 GiB (its pending byte) and span 512 bytes; the rest of that
// page is never used for data.
constexpr DWORD kDatabaseLockOffset = 0x40000000 + 600;

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::tryAcquireDatabase(const QString& path) {
  HANDLE handle =
      static_cast<HANDLE>(openRegularFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS));
  if (handle == nullptr) {
    throw std::runtime_error("Could not open the database file " + path.toStdString());
  }
  OVERLAPPED overlapped{};
  overlapped.Offset = kDatabaseLockOffset;
  // A length of 1 with a zero high part locks only the single byte at kDatabaseLockOffset.
  // SQLite's own lock bytes stay free.
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                  &overlapped)) {
    CloseHandle(handle);
    return nullptr;
  }
  std::unique_ptr<ExclusiveFileLock> lock(new ExclusiveFileLock());
  lock->_handle = handle;
  // release reads this flag to unlock the same region it locked, because UnlockFileEx must name
  // exactly the range that was locked.
  lock->_databaseRegion = true;
  return lock;
}

void ExclusiveFileLock::release() {
  if (_handle == nullptr) return;
  OVERLAPPED overlapped{};
  if (_databaseRegion) {
    overlapped.Offset = kDatabaseLockOffset;
    UnlockFileEx(static_cast<HANDLE>(_handle), 0, 1, 0, &overlapped);
  } else {
    UnlockFileEx(static_cast<HANDLE>(_handle), 0, MAXDWORD, MAXDWORD, &overlapped);
  }
  CloseHandle(static_cast<HANDLE>(_handle));
  // Clearing the handle makes a second release, and the destructor after an explicit release, do
  // nothing.
  _handle = nullptr;
}

#else

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::tryAcquire(const QString& path) {
  const int fd = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) {
    throw std::runtime_error("Could not open the lock file " + path.toStdString() + ": " +
                             std::strerror(errno));
  }
  // flock locks belong to the open file description, so a second open in this very process
  // conflicts too, just like another process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<ExclusiveFileLock> lock(new ExclusiveFileLock());
  lock->_fd = fd;
  return lock;
}

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::tryAcquireDatabase(const QString& path) {
  // flock needs no write access, so a read-only descriptor serves here. O_CREAT still leaves a
  // missing file created empty.
  const int fd = openRegularFile(path, O_RDONLY | O_CREAT);
  if (fd < 0) {
    throw std::runtime_error("Could not open the database file " + path.toStdString() + ": " +
                             std::strerror(errno));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<ExclusiveFileLock> lock(new ExclusiveFileLock());
  lock->_fd = fd;
  return lock;
}

void ExclusiveFileLock::release() {
  if (_fd < 0) return;
  ::flock(_fd, LOCK_UN);
  ::close(_fd);
  _fd = -1;
}

#endif

}  // namespace qb
