#include <windows.h>

#include <vector>

#include "platform/app_browser.h"
#include "platform/env.h"
#include "platform/wide_text.h"

namespace tallyglass::platform {
namespace {

// A value of one registry view, expanded (RegGetValueW expands REG_EXPAND_SZ by itself).
std::optional<std::string> DefaultValue(HKEY hive, const std::wstring& key, DWORD view) {
  DWORD size = 0;
  const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | view;
  if (RegGetValueW(hive, key.c_str(), nullptr, flags, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 2);
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(hive, key.c_str(), nullptr, flags, nullptr, text.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string value = Utf8FromWide(text.data());
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> AppPath(RegistryHive hive, std::string_view exe) {
  const std::wstring key =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + WideFromUtf8(exe);
  HKEY root = hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  // A 32-bit installer (Edge's and Chrome's are) may have written the machine's entry into the
  // 32-bit view, which a 64-bit program does not see by default.
  if (auto value = DefaultValue(root, key, RRF_SUBKEY_WOW6464KEY)) return value;
  if (hive == RegistryHive::LocalMachine) return DefaultValue(root, key, RRF_SUBKEY_WOW6432KEY);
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
