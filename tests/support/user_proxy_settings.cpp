#include "support/user_proxy_settings.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <string>
#endif

namespace pemra::test {

#ifdef _WIN32
namespace {

void putDword(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void putText(std::string& out, const std::string& text) {
  putDword(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

}  // namespace

bool writeUserProxySettings(const platform::SystemProxySettings& s) {
  // The layout: version, change counter, flags, then the proxy, bypass and
  // script texts, each after its length; the detection state after them.
  constexpr std::uint32_t kVersion = 0x46, kDirect = 1, kProxy = 2, kScript = 4, kDetect = 8;
  static std::uint32_t counter = 0;
  std::uint32_t flags = kDirect;
  if (!s.proxy.empty()) flags |= kProxy;
  if (!s.scriptURL.empty()) flags |= kScript;
  if (s.autoDetect) flags |= kDetect;
  std::string blob;
  putDword(blob, kVersion);
  putDword(blob, ++counter);
  putDword(blob, flags);
  putText(blob, s.proxy);
  putText(blob, s.bypass);
  putText(blob, s.scriptURL);
  blob.append(32, '\0');
  HKEY key = nullptr;
  if (RegCreateKeyExW(
          HKEY_CURRENT_USER,
          L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections", 0,
          nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG r =
      RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                     reinterpret_cast<const BYTE*>(blob.data()), static_cast<DWORD>(blob.size()));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}
#else
bool writeUserProxySettings(const platform::SystemProxySettings&) { return false; }
#endif

}  // namespace pemra::test
