#include "platform/app_browser.h"

namespace tallyglass::platform {
namespace {

struct Known {
  const char* name;
  const char* exe;
  const char* folder;  // below each install root, with backslashes as Windows writes them
};

constexpr Known kKnown[] = {
    {"Microsoft Edge", "msedge.exe", "Microsoft\\Edge\\Application"},
    {"Google Chrome", "chrome.exe", "Google\\Chrome\\Application"},
};

constexpr const char* kInstallRoots[] = {"ProgramFiles(x86)", "ProgramFiles", "LocalAppData"};

// App Paths values are often written with quotes around the path, as a command line would be.
std::string Unquoted(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

std::string Below(std::string root, const Known& known) {
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root + "\\" + known.folder + "\\" + known.exe;
}

// Calls visit(kind, path) for every candidate of one browser in order until it answers true.
template <class Visit>
bool EachCandidate(const BrowserPlaces& places, const Known& known, Visit&& visit) {
  for (RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
    if (!places.app_path) break;
    if (auto value = places.app_path(hive, known.exe)) {
      if (std::string path = Unquoted(*value); !path.empty() && visit(path)) return true;
    }
  }
  for (const char* root : kInstallRoots) {
    if (!places.env) break;
    if (auto dir = places.env(root); dir && !dir->empty() && visit(Below(*dir, known))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> BrowserSearchOrder(const BrowserPlaces& places) {
  std::vector<std::string> order;
  for (const Known& known : kKnown) {
    EachCandidate(places, known, [&](const std::string& path) {
      order.push_back(path);
      return false;
    });
  }
  return order;
}

std::optional<AppBrowser> FindAppBrowser(const BrowserPlaces& places) {
  for (const Known& known : kKnown) {
    std::optional<AppBrowser> found;
    EachCandidate(places, known, [&](const std::string& path) {
      if (!places.is_file || !places.is_file(path)) return false;
      found = AppBrowser{known.name, path};
      return true;
    });
    if (found) return found;
  }
  return std::nullopt;
}

}  // namespace tallyglass::platform
