#include <windows.h>

#include <vector>

#include "platform/proxy_source.h"
#include "platform/wide_text.h"

namespace tallyglass::platform {
namespace {

constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The opened key, closed when the object goes away.
class RegistryKey : public SettingsKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey() override { RegCloseKey(key_); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  Result<std::optional<RegistryValue>> Value(std::string_view name) const override {
    const std::wstring wide = WideFromUtf8(name);
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS rc = RegQueryValueExW(key_, wide.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS) return Fail(SystemMessage(rc));
    // The value may change between the two calls; a longer one is read again.
    std::vector<BYTE> data;
    do {
      data.resize(size + sizeof(wchar_t));
      size = static_cast<DWORD>(data.size());
      rc = RegQueryValueExW(key_, wide.c_str(), nullptr, &type, data.data(), &size);
    } while (rc == ERROR_MORE_DATA);
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS) return Fail(SystemMessage(rc));

    switch (type) {
      case REG_DWORD:
        if (size < sizeof(DWORD)) break;
        return RegistryValue::Number(*reinterpret_cast<const DWORD*>(data.data()),
                                     ValueType::Dword);
      case REG_QWORD:
        if (size < sizeof(ULONGLONG)) break;
        return RegistryValue::Number(*reinterpret_cast<const ULONGLONG*>(data.data()),
                                     ValueType::Qword);
      case REG_SZ:
      case REG_EXPAND_SZ: {
        // Stored with or without its terminating zero; taken up to the first one, unexpanded.
        std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()),
                               size / sizeof(wchar_t));
        if (auto zero = text.find(L'\0'); zero != std::wstring_view::npos) {
          text = text.substr(0, zero);
        }
        return RegistryValue::Text(Utf8FromWide(text),
                                   type == REG_SZ ? ValueType::String : ValueType::ExpandString);
      }
      default:
        break;
    }
    return RegistryValue{};  // a type (or a size) that is none of the above
  }

 private:
  HKEY key_;
};

class RegistrySource : public ProxySource {
 public:
  Result<std::unique_ptr<SettingsKey>> Open() const override {
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS) return Fail(SystemMessage(rc));
    return std::make_unique<RegistryKey>(key);
  }
};

}  // namespace

const ProxySource& SystemProxySource() {
  static const RegistrySource source;
  return source;
}

}  // namespace tallyglass::platform
