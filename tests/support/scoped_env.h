// Sets or removes environment variables for one test and puts the old values back afterwards.
// Only for tests that run no other threads while the environment changes.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tallyglass::testing {

// The process environment, the platform's way (environment_linux.cpp, environment_windows.cpp):
// a value, or nullopt for a variable that is not set.
std::optional<std::string> GetEnvironment(const std::string& name);
void SetEnvironment(const std::string& name, const std::optional<std::string>& value);

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) SetEnvironment(name, old);
  }

  ScopedEnv& Set(const std::string& name, const std::string& value) {
    Save(name);
    SetEnvironment(name, value);
    return *this;
  }
  ScopedEnv& Unset(const std::string& name) {
    Save(name);
    SetEnvironment(name, std::nullopt);
    return *this;
  }

 private:
  void Save(const std::string& name) {
    if (saved_.contains(name)) return;
    saved_[name] = GetEnvironment(name);
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tallyglass::testing
