#include "platform/regular_file.h"

#include <QFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qb {
namespace {

UnsafeFileError refused(const QString& path) {
  return UnsafeFileError(QFile::encodeName(path).toStdString() +
                         " is a link or not a regular file");
}

}  // namespace

#ifdef _WIN32

void* openRegularFile(const QString& path, unsigned long access, unsigned long disposition) {
  HANDLE handle =
      CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), access,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular =
      GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
  if (!regular) {
    CloseHandle(handle);
    throw refused(path);
  }
  return handle;
}

#else

int openRegularFile(const QString& path, int flags) {
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK: a pipe opened for reading returns at once (and is then refused below), one
  // opened for writing fails with ENXIO instead of waiting for a reader; a folder gives EISDIR.
  const int fd = ::open(native.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENXIO || errno == EISDIR) throw refused(path);
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    throw refused(path);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

#endif

}  // namespace qb
