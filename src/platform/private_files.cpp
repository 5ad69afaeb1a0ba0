#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/regular_file.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qb {

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

bool makeMissingFolders(const QString& absolute) {
  if (QFileInfo(absolute).isDir()) return true;
  const QString parent = QFileInfo(absolute).path();
  if (parent != absolute && !makeMissingFolders(parent)) return false;
  // Another process may create it meanwhile; what counts is that it exists afterwards.
  return QDir().mkdir(absolute, kOwnerOnly) || QFileInfo(absolute).isDir();
}

}  // namespace

bool makePrivateDirectory(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (!makeMissingFolders(absolute)) return false;
#ifndef Q_OS_WIN
  // The folder itself is the product's own: one made by an earlier version is tightened too.
  QFile::setPermissions(absolute, kOwnerOnly);
#endif
  return true;
}

bool ensurePrivateFile(const QString& path) {
#ifdef Q_OS_WIN
  void* handle = openRegularFile(path, GENERIC_READ, OPEN_ALWAYS);
  if (handle == nullptr) return false;
  CloseHandle(static_cast<HANDLE>(handle));
  return true;
#else
  const int fd = openRegularFile(path, O_WRONLY | O_CREAT);
  if (fd < 0) return false;
  // A file left by an earlier version keeps its content and loses its wider mode.
  const bool tightened = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return tightened;
#endif
}

}  // namespace qb
