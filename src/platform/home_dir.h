// Where the game's Windows user profile lives on this machine. On Windows that is USERPROFILE.
// On Linux players run the game through Wine or Proton, so without USERPROFILE we look through
// the Wine prefixes we know of and take the profile whose log for the client was written last.
// Reads the environment and the file system only; safe from any thread that does not change the
// environment at the same time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyglass::platform {

struct UserHome {
  std::filesystem::path dir;     // the Windows user profile directory, as a path here
  std::filesystem::path prefix;  // the Wine prefix that holds it; empty when it is in none
};

// The user profile in which log_below_home (a relative path such as
// "AppData/LocalLow/<maker>/<game>/Player.log") should be read. USERPROFILE wins when set.
// Otherwise every profile in every known prefix is tried and the one whose file has the latest
// change time wins; when no profile has the file, the first profile found is answered (the read
// then fails). nullopt when there is neither USERPROFILE nor any prefix.
std::optional<UserHome> FindUserHome(std::string_view log_below_home);

// The Wine prefixes to look through, in order, without duplicates: $WINEPREFIX, ~/.wine and the
// Proton prefixes (steamapps/compatdata/*/pfx) of the usual Steam roots and of the libraries
// those roots list. Only directories that hold a "drive_c" are answered. None on Windows.
std::vector<std::filesystem::path> WinePrefixes();

// A path that a Windows program wrote ("C:/Games/x", "z:\\home\\me\\x") mapped through the prefix's
// dosdevices links to a path here. Paths without a drive letter, and any path when home has no
// prefix or the drive has no link, come back unchanged; so does every path on Windows.
std::string MapWindowsPath(const UserHome& home, std::string_view path);

}  // namespace tallyglass::platform
