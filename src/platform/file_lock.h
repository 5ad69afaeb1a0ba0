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
  // file cannot be opened at all.
  static std::unique_ptr<ExclusiveFileLock> tryAcquire(const QString& path);

  // Releases the lock and closes the file; calling it again does nothing.
  void release();

 private:
  ExclusiveFileLock() = default;
#ifdef _WIN32
  void* _handle = nullptr;
#else
  int _fd = -1;
#endif
};

}  // namespace qb
