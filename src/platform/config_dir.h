// Where the user's configuration lives: the web view keeps its profile below it. AppData when set
// (the Windows roaming folder, also honoured here so one environment serves both), else
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>

#include "util/result.h"

namespace tallyglass::platform {

using EnvLookup = std::function<const char*(const char*)>;

// Fails with "%AppData% is not defined" when none of the three gives a folder.
Result<std::string> UserConfigDir(const EnvLookup& env = [](const char* k) {
  return std::getenv(k);
});

// The web view's profile folder under the configuration directory.
std::string ProfileDir(const std::string& config_dir);

}  // namespace tallyglass::platform
