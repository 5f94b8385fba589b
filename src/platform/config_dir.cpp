#include "platform/config_dir.h"

#include <cstdlib>
#include <filesystem>

namespace tallyglass::platform {

Result<std::string> UserConfigDir(const EnvLookup& env) {
  auto value = [&](const char* key) -> std::string {
    const char* v = env(key);
    return v ? v : "";
  };
  if (std::string app_data = value("AppData"); !app_data.empty()) return app_data;
  // The XDG rules ignore a relative path here.
  if (std::string xdg = value("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/') return xdg;
  if (std::string home = value("HOME"); !home.empty()) {
    return (std::filesystem::path(home) / ".config").string();
  }
  return Fail("%AppData% is not defined");
}

std::string ProfileDir(const std::string& config_dir) {
  return (std::filesystem::path(config_dir) / "Quillor" / "Tallyglass").string();
}

}  // namespace tallyglass::platform
