#include "shell/app_window.h"

#include "platform/path.h"

namespace tallyglass::shell {

Rect CentredWindow(const Rect& work_area) {
  // Halves rounded towards the top left, as the system centres a window.
  return Rect{work_area.x + (work_area.width - kWindowWidth) / 2,
              work_area.y + (work_area.height - kWindowHeight) / 2, kWindowWidth, kWindowHeight};
}

std::string AppWindowAddress(const std::string& address) {
  const std::string hash_free = address.substr(0, address.find('#'));
  return hash_free + (hash_free.find('?') == std::string::npos ? "?" : "&") + "window=app";
}

std::string AppWindowProfile(const std::string& profile_dir) {
  return platform::Utf8FromPath((platform::PathFromUtf8(profile_dir) / "Browser").make_preferred());
}

std::vector<std::string> AppWindowArguments(const std::string& address, const std::string& profile,
                                            const Rect& window) {
  return {
      "--app=" + address,
      "--user-data-dir=" + profile,
      "--window-size=" + std::to_string(window.width) + "," + std::to_string(window.height),
      "--window-position=" + std::to_string(window.x) + "," + std::to_string(window.y),
      // A profile of its own would otherwise greet the player as a new browser user would be.
      "--no-first-run",
      "--no-default-browser-check",
  };
}

std::string WindowsCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    // Backslashes count only in front of a quote: there they are doubled, and the quote escaped.
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        line.append(backslashes * 2 + 1, '\\');
      } else {
        line.append(backslashes, '\\');
      }
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace tallyglass::shell
