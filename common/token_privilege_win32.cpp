#include "common/token_privilege_win32.h"

#include <windows.h>

#include <vector>

namespace {

class CToken {
 public:
  explicit CToken(DWORD access) {
    if (!OpenProcessToken(GetCurrentProcess(), access, &m_hToken)) m_hToken = nullptr;
  }
  ~CToken() {
    if (m_hToken) CloseHandle(m_hToken);
  }
  CToken(const CToken&) = delete;
  CToken& operator=(const CToken&) = delete;
  HANDLE get() const { return m_hToken; }

 private:
  HANDLE m_hToken = nullptr;
};

}  // namespace

bool EnableOwnPrivilege(const char* name) {
  CToken token(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY);
  if (!token.get()) return false;
  TOKEN_PRIVILEGES wanted = {};
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, name, &wanted.Privileges[0].Luid)) return false;
  // Succeeds even for a privilege the token lacks; the last error tells that case apart.
  if (!AdjustTokenPrivileges(token.get(), FALSE, &wanted, 0, nullptr, nullptr)) return false;
  return GetLastError() == ERROR_SUCCESS;
}

bool OwnPrivilegeEnabled(const char* name) {
  LUID luid{};
  if (!LookupPrivilegeValueA(nullptr, name, &luid)) return false;
  CToken token(TOKEN_QUERY);
  if (!token.get()) return false;
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
  if (size < sizeof(TOKEN_PRIVILEGES)) return false;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenPrivileges, buffer.data(), size, &size)) return false;
  const auto* held = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < held->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& one = held->Privileges[i];
    if (one.Luid.LowPart == luid.LowPart && one.Luid.HighPart == luid.HighPart)
      return (one.Attributes & SE_PRIVILEGE_ENABLED) != 0;
  }
  return false;
}
