#include "platform/home_dir.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/env.h"

namespace tallyglass::platform {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) { return GetEnv(name); }

bool isDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Subdirectories of dir, sorted by name so that the choice among equals is stable.
std::vector<fs::path> subdirs(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_directory(ec2)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Library folders listed in a Steam root's libraryfolders.vdf: every value of a "path" key. The
// format is Valve's KeyValues text; we need only the quoted strings that follow "path".
std::vector<fs::path> steamLibraries(const fs::path& root) {
  std::vector<fs::path> out;
  std::ifstream in(root / "steamapps" / "libraryfolders.vdf");
  if (!in) return out;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::vector<std::string> tokens;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    std::string tok;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      tok += text[i];
    }
    tokens.push_back(std::move(tok));
  }
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i] == "path" && !tokens[i + 1].empty()) out.emplace_back(tokens[i + 1]);
  }
  return out;
}

// The prefix that holds a profile directory ".../drive_c/users/<name>", if it has that shape.
fs::path prefixOfProfile(const fs::path& dir) {
  fs::path p = dir.lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  fs::path users = p.parent_path();
  if (users.filename() != "users" || users.parent_path().filename() != "drive_c") return {};
  return users.parent_path().parent_path();
}

}  // namespace

std::vector<fs::path> WinePrefixes() {
  std::vector<fs::path> candidates;
  if (auto p = env("WINEPREFIX")) candidates.emplace_back(*p);
  if (auto home = env("HOME")) {
    fs::path h(*home);
    candidates.push_back(h / ".wine");
    std::vector<fs::path> roots = {
        h / ".steam" / "steam", h / ".steam" / "root", h / ".local" / "share" / "Steam",
        h / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam"};
    if (auto xdg = env("XDG_DATA_HOME")) roots.insert(roots.begin(), fs::path(*xdg) / "Steam");
    std::vector<fs::path> libraries;
    for (const auto& root : roots) {
      if (!isDir(root)) continue;
      libraries.push_back(root);
      for (auto& lib : steamLibraries(root)) libraries.push_back(std::move(lib));
    }
    std::set<fs::path> seenLibraries;
    for (const auto& lib : libraries) {
      std::error_code ec;
      fs::path key = fs::weakly_canonical(lib, ec);
      if (ec || !seenLibraries.insert(key).second) continue;
      for (const auto& app : subdirs(lib / "steamapps" / "compatdata")) {
        candidates.push_back(app / "pfx");
      }
    }
  }
  std::vector<fs::path> out;
  std::set<fs::path> seen;
  for (const auto& c : candidates) {
    if (!isDir(c / "drive_c")) continue;
    std::error_code ec;
    fs::path key = fs::weakly_canonical(c, ec);
    if (ec || !seen.insert(key).second) continue;
    out.push_back(c);
  }
  return out;
}

std::optional<UserHome> FindUserHome(std::string_view log_below_home) {
  if (auto profile = env("USERPROFILE")) {
    fs::path dir(*profile);
    return UserHome{dir, prefixOfProfile(dir)};
  }
  auto prefixes = WinePrefixes();
  if (prefixes.empty()) return std::nullopt;

  std::optional<UserHome> best;
  fs::file_time_type bestTime;
  std::optional<UserHome> first;
  for (const auto& prefix : prefixes) {
    for (const auto& dir : subdirs(prefix / "drive_c" / "users")) {
      if (!first && dir.filename() != "Public") first = UserHome{dir, prefix};
      std::error_code ec;
      auto t = fs::last_write_time(dir / fs::path(std::string(log_below_home)), ec);
      if (ec) continue;
      if (!best || t > bestTime) {
        best = UserHome{dir, prefix};
        bestTime = t;
      }
    }
  }
  if (best) return best;
  if (first) return first;
  // A prefix without profiles: point at the profile Wine would make, where nothing is to read.
  return UserHome{prefixes.front() / "drive_c" / "users" / env("USER").value_or("steamuser"),
                  prefixes.front()};
}

std::string MapWindowsPath(const UserHome& home, std::string_view path) {
  if (home.prefix.empty() || path.size() < 2 || path[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(path[0]))) {
    return std::string(path);
  }
  if (path.size() > 2 && path[2] != '/' && path[2] != '\\') return std::string(path);
  std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))));
  drive += ':';
  std::error_code ec;
  fs::path target = fs::canonical(home.prefix / "dosdevices" / drive, ec);
  if (ec) return std::string(path);
  std::string rest(path.substr(2));
  std::replace(rest.begin(), rest.end(), '\\', '/');
  size_t skip = rest.find_first_not_of('/');
  rest = skip == std::string::npos ? std::string() : rest.substr(skip);
  return rest.empty() ? target.string() : (target / rest).string();
}

}  // namespace tallyglass::platform
