// The policies under HKLM and then HKCU \SOFTWARE\Policies\RavoApprovalTray,
// where group policy writes them. Implements: PolicySource::read.
// REG_DWORD and REG_QWORD are numbers, REG_SZ and REG_EXPAND_SZ (not
// expanded) text; other types are reported and skipped.
#include <windows.h>

#include <vector>

#include "platform/policy_source.h"
#include "platform/win32/win_parts.h"

namespace pemra::win32 {
namespace {

constexpr const wchar_t* kPolicyKey = L"SOFTWARE\\Policies\\RavoApprovalTray";

std::string narrow(const wchar_t* s, std::size_t n) {
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

// Nothing when the key does not exist: no policy is set there.
std::optional<platform::PolicyScope> readKey(HKEY root, const char* where) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kPolicyKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  platform::PolicyScope scope;
  scope.where = where;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLen = 256, type = 0, size = 0;
    LONG r = RegEnumValueW(key, i, name, &nameLen, nullptr, &type, nullptr, &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r == ERROR_MORE_DATA) {
      // A name longer than any policy's: not one of ours; the others still count.
      scope.faults.push_back("有一个名称过长的值，已跳过");
      continue;
    }
    if (r != ERROR_SUCCESS) {
      scope.faults.push_back("枚举注册表值失败，错误码 " + std::to_string(r));
      break;
    }
    std::vector<BYTE> data(size + 2, 0);
    nameLen = 256;
    DWORD got = size;
    if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data.data(), &got) != ERROR_SUCCESS)
      continue;
    std::string valueName = narrow(name, nameLen);
    if (type == REG_DWORD && got >= 4) {
      DWORD v;
      memcpy(&v, data.data(), 4);
      scope.values.push_back({valueName, static_cast<std::int64_t>(v)});
    } else if (type == REG_QWORD && got >= 8) {
      ULONGLONG v;
      memcpy(&v, data.data(), 8);
      scope.values.push_back({valueName, static_cast<std::int64_t>(v)});
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
      auto* w = reinterpret_cast<const wchar_t*>(data.data());
      std::size_t n = got / sizeof(wchar_t);
      while (n > 0 && w[n - 1] == L'\0') --n;
      scope.values.push_back({valueName, narrow(w, n)});
    } else {
      scope.faults.push_back(valueName + " 的类型不是 DWORD 或 REG_SZ，已跳过");
    }
  }
  RegCloseKey(key);
  return scope;
}

class RegistryPolicy : public platform::PolicySource {
 public:
  std::vector<platform::PolicyScope> read() override {
    std::vector<platform::PolicyScope> scopes;
    if (auto m = readKey(HKEY_LOCAL_MACHINE, "HKLM")) scopes.push_back(std::move(*m));
    if (auto u = readKey(HKEY_CURRENT_USER, "HKCU")) scopes.push_back(std::move(*u));
    return scopes;
  }
};

}  // namespace

std::unique_ptr<platform::PolicySource> makeRegistryPolicy() {
  return std::make_unique<RegistryPolicy>();
}

}  // namespace pemra::win32
