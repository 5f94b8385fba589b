// Where the per-user proxy setting comes from. Windows keeps it in the registry key
// HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings as the values "ProxyEnable"
// (a number) and "ProxyServer" (text); this seam hands out values of that shape so that the
// rules for reading them live in one place (request/system_proxy). The key is opened for each
// read and closed when its handle goes away. Sources are safe to use from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tallyglass::platform {

// The registry's value types that matter here; everything else counts as Other.
enum class ValueType { String, ExpandString, Dword, Qword, Other };

struct RegistryValue {
  ValueType type = ValueType::Other;
  std::uint64_t number = 0;  // for Dword and Qword
  std::string text;          // for String and ExpandString

  static RegistryValue Number(std::uint64_t n, ValueType t = ValueType::Dword) {
    return RegistryValue{t, n, {}};
  }
  static RegistryValue Text(std::string s, ValueType t = ValueType::String) {
    return RegistryValue{t, 0, std::move(s)};
  }
};

// The error text of a value that is not there, as the system words it.
inline constexpr std::string_view kValueNotFound = "The system cannot find the file specified.";

// An opened settings key.
class SettingsKey {
 public:
  virtual ~SettingsKey() = default;
  // The named value; nullopt when the key has no such value; an error with the system's text
  // when it can't be read.
  virtual Result<std::optional<RegistryValue>> Value(std::string_view name) const = 0;
};

class ProxySource {
 public:
  virtual ~ProxySource() = default;
  // Opens the key with query access; an error with the system's text when that fails.
  virtual Result<std::unique_ptr<SettingsKey>> Open() const = 0;
};

// Values held in memory: what tests inject, and what the Linux source is made of.
class FixedProxySource : public ProxySource {
 public:
  FixedProxySource() = default;
  explicit FixedProxySource(std::map<std::string, RegistryValue, std::less<>> values)
      : values_(std::move(values)) {}
  // A source whose key can't be opened, failing with this text.
  static FixedProxySource Unopenable(std::string error);

  Result<std::unique_ptr<SettingsKey>> Open() const override;

 private:
  std::map<std::string, RegistryValue, std::less<>> values_;
  std::optional<std::string> open_error_;
};

// This platform's source. On Windows the registry key of the current user. Linux has no
// per-user proxy key: the source answers a key with the proxy switched off ("ProxyEnable" 0), so
// that libcurl's proxy environment variables apply.
const ProxySource& SystemProxySource();

}  // namespace tallyglass::platform
