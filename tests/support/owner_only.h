#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#ifdef Q_OS_WIN
// windows.h first: aclapi.h relies on its types.
#include <windows.h>
// clang-format off
#include <aclapi.h>
// clang-format on

#include <QDir>
#include <vector>
#endif

namespace qb::test {

// Wine accepts an access list and keeps none (it reports its own default list afterwards), so
// owner-only checks can only be made on Windows itself.
inline bool accessListsIgnored() {
#ifdef Q_OS_WIN
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

#define QB_SKIP_WITHOUT_ACCESS_LISTS()            \
  if (::qb::test::accessListsIgnored()) {         \
    GTEST_SKIP() << "Wine keeps no access lists"; \
  }

// Whether only the account running the program can reach `path`: on Windows its access list
// (entries for the current user alone), elsewhere its mode (0700 or 0600), which
// is what each system enforces. QFile::permissions says nothing about access lists.
inline ::testing::AssertionResult ownerOnly(const QString& path, bool folder) {
#ifdef Q_OS_WIN
  Q_UNUSED(folder);
  std::wstring native = QDir::toNativeSeparators(path).toStdWString();
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return ::testing::AssertionFailure() << "no access list could be read";
  }
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  const PSID user = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  // Every entry, own or inherited from the folder, must allow the current user and no one else.
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  if (acl == nullptr) {
    result = ::testing::AssertionFailure() << "no access list: everyone may open it";
  } else if (acl->AceCount == 0) {
    result = ::testing::AssertionFailure() << "an empty access list";
  }
  for (DWORD index = 0; acl != nullptr && index < acl->AceCount; ++index) {
    void* ace = nullptr;
    GetAce(acl, index, &ace);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
        !EqualSid(const_cast<DWORD*>(&allowed->SidStart), user)) {
      result = ::testing::AssertionFailure() << "entry " << index << " is not the current user's";
      break;
    }
  }
  LocalFree(descriptor);
  return result;
#else
  const QFile::Permissions expected =
      folder ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                   QFile::WriteUser | QFile::ExeUser
             : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
  const QFile::Permissions actual = QFile::permissions(path);
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "mode " << Qt::hex << actual.toInt() << ", expected " << expected.toInt();
#endif
}

}  // namespace qb::test
