#include <windows.h>

#include <vector>

#include "platform/app_browser.h"
#include "platform/env.h"
#include "platform/wide_text.h"

namespace tallyglass::platform {
namespace {

// The default value of a key in one registry view, with a REG_EXPAND_SZ expanded.
std::optional<std::string> DefaultValue(HKEY hive, const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0;
  DWORD size = 0;
  std::vector<wchar_t> text;
  LSTATUS rc = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size);
  while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
    // Stored with or without its terminating zero; room for one more either way.
    text.assign(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
    rc =
        RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    if (rc == ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || text.empty() ||
      text[0] == L'\0') {
    return std::nullopt;
  }
  std::wstring value(text.data());
  if (type == REG_EXPAND_SZ) {
    DWORD n = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
    std::wstring expanded(n, L'\0');
    if (n == 0 || ExpandEnvironmentStringsW(value.c_str(), expanded.data(), n) == 0) {
      return std::nullopt;
    }
    expanded.resize(wcslen(expanded.c_str()));
    value = expanded;
  }
  return Utf8FromWide(value);
}

std::optional<std::string> AppPath(RegistryHive hive, std::string_view exe) {
  const std::wstring key =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + WideFromUtf8(exe);
  HKEY root = hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  // A 32-bit installer (Edge's and Chrome's are) may have written the machine's entry into the
  // 32-bit view, which a 64-bit program does not see by default.
  if (auto value = DefaultValue(root, key, KEY_WOW64_64KEY)) return value;
  if (hive == RegistryHive::LocalMachine) return DefaultValue(root, key, KEY_WOW64_32KEY);
  return std::nullopt;
}

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

BrowserPlaces SystemBrowserPlaces() {
  return BrowserPlaces{.app_path = AppPath, .env = GetEnv, .is_file = IsFile};
}

}  // namespace tallyglass::platform
