// Where the user's configuration lives: the web view keeps its profile below it. On Windows the
// roaming application-data folder, %AppData%. Elsewhere AppData too when set (so one environment
// serves both), else $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/env.h"
#include "util/result.h"

namespace tallyglass::platform {

// A variable's value, nullopt when it is unset or empty; GetEnv reads the process's.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// Fails with "%AppData% is not defined" when the environment names no folder.
Result<std::string> UserConfigDir(const EnvLookup& env = GetEnv);

// The web view's profile folder under the configuration directory.
std::string ProfileDir(const std::string& config_dir);

}  // namespace tallyglass::platform
