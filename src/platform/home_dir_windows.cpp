#include "platform/env.h"
#include "platform/home_dir.h"
#include "platform/path.h"

namespace tallyglass::platform {

// The game runs here natively: its profile is the user's own, and its paths need no mapping.
std::optional<UserHome> FindUserHome(std::string_view) {
  auto profile = GetEnv("USERPROFILE");
  if (!profile) return std::nullopt;
  return UserHome{PathFromUtf8(*profile), {}};
}

std::vector<std::filesystem::path> WinePrefixes() { return {}; }

std::string MapWindowsPath(const UserHome&, std::string_view path) { return std::string(path); }

}  // namespace tallyglass::platform
