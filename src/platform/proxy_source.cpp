#include "platform/proxy_source.h"

namespace tallyglass::platform {
namespace {

class FixedKey : public SettingsKey {
 public:
  explicit FixedKey(const std::map<std::string, RegistryValue, std::less<>>& values)
      : values_(values) {}

  Result<std::optional<RegistryValue>> Value(std::string_view name) const override {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

 private:
  const std::map<std::string, RegistryValue, std::less<>>& values_;
};

}  // namespace

FixedProxySource FixedProxySource::Unopenable(std::string error) {
  FixedProxySource s;
  s.open_error_ = std::move(error);
  return s;
}

Result<std::unique_ptr<SettingsKey>> FixedProxySource::Open() const {
  if (open_error_) return Fail(*open_error_);
  return std::make_unique<FixedKey>(values_);
}

}  // namespace tallyglass::platform
