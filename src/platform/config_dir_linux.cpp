#include "platform/config_dir.h"
#include "platform/path.h"

namespace tallyglass::platform {

Result<std::string> UserConfigDir(const EnvLookup& env) {
  if (auto app_data = env("AppData")) return *app_data;
  // The XDG rules ignore a relative path here.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && xdg->front() == '/') return *xdg;
  if (auto home = env("HOME")) return Utf8FromPath(PathFromUtf8(*home) / ".config");
  return Fail("%AppData% is not defined");
}

}  // namespace tallyglass::platform
