#include "platform/config_dir.h"

namespace tallyglass::platform {

Result<std::string> UserConfigDir(const EnvLookup& env) {
  if (auto app_data = env("AppData")) return *app_data;
  return Fail("%AppData% is not defined");
}

}  // namespace tallyglass::platform
