#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/regular_file.h"

#ifdef Q_OS_WIN
// windows.h first: aclapi.h relies on its types.
#include <windows.h>
// clang-format off
#include <aclapi.h>
// clang-format on

#include <vector>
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

#ifdef Q_OS_WIN
// Replaces the access list of `path` with one entry: full control for the account running the
// program (inherited by what a folder later holds). The list is protected, so the wider
// entries of the parent folder no longer apply.
bool restrictToCurrentUser(const QString& path, bool folder) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool haveUser =
      size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!haveUser) return false;
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());

  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = folder ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(user->User.Sid);
  PACL acl = nullptr;
  if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) return false;
  std::wstring native = QDir::toNativeSeparators(path).toStdWString();
  const DWORD result =
      SetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, acl, nullptr);
  LocalFree(acl);
  return result == ERROR_SUCCESS;
}
#endif

}  // namespace

bool makePrivateDirectory(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (!makeMissingFolders(absolute)) return false;
#ifdef Q_OS_WIN
  // The folder itself is the product's own: one made by an earlier version is tightened too.
  // LOCALAPPDATA is already per user, so a file system without access lists still serves.
  restrictToCurrentUser(absolute, true);
  return true;
#else
  QFile::setPermissions(absolute, kOwnerOnly);
  return true;
#endif
}

bool ensurePrivateFile(const QString& path) {
#ifdef Q_OS_WIN
  void* handle = openRegularFile(path, GENERIC_READ, OPEN_ALWAYS);
  if (handle == nullptr) return false;
  CloseHandle(static_cast<HANDLE>(handle));
  restrictToCurrentUser(path, false);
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
