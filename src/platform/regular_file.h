#pragma once

#include <QString>
#include <stdexcept>

namespace qb {

// A file the product keeps (business file, its lock, the offline cache) is a symbolic link,
// junction, named pipe, device or folder. Following a link would read or write the business
// somewhere else; opening a pipe would wait for a writer that never comes.
class UnsafeFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

#ifdef _WIN32
// CreateFileW on `path` itself, never on what a reparse point (symbolic link, junction) names,
// with the given access and creation disposition and every share mode. Returns the HANDLE, or
// nullptr when the file cannot be opened (GetLastError tells why). Throws UnsafeFileError
// when `path` is a reparse point or not a file on disk.
void* openRegularFile(const QString& path, unsigned long access, unsigned long disposition);
#else
// open(2) on `path` with `flags` (O_CREAT makes it 0600) that never follows a final symbolic
// link and never waits on a pipe. Returns the descriptor (blocking again, close-on-exec), or
// -1 with errno set when the file cannot be opened. Throws UnsafeFileError when `path` is a
// symbolic link or not a regular file.
int openRegularFile(const QString& path, int flags);
#endif

}  // namespace qb
