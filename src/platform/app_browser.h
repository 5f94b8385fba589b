// The browser that shows the page in an app window of its own on Windows: Microsoft Edge (which
// every Windows 10 and 11 has, and whose engine is WebView2's), else Google Chrome. Each is looked
// for where Windows itself looks for a program by name, then where its installer puts it:
//   1. the default value of SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\<exe> under
//      HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE;
//   2. <Microsoft\Edge | Google\Chrome>\Application\<exe> under %ProgramFiles(x86)%,
//      %ProgramFiles% and %LocalAppData%, in that order.
// A place that names a file that is not there (an uninstalled browser's stale entry) is passed
// over. The search is pure over BrowserPlaces, so any system can test it; SystemBrowserPlaces is
// the running system's (on Linux it has no registry and no such folders, so it finds nothing).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyglass::platform {

enum class RegistryHive { CurrentUser, LocalMachine };

struct BrowserPlaces {
  // The default value of the App Paths key of exe ("msedge.exe") in hive, with environment
  // variables expanded; nullopt when there is none.
  std::function<std::optional<std::string>(RegistryHive hive, std::string_view exe)> app_path;
  // An environment variable (ProgramFiles(x86), ProgramFiles, LocalAppData); nullopt when unset.
  std::function<std::optional<std::string>(const char* name)> env;
  // Whether a file (not a folder) is at the path.
  std::function<bool(const std::string& path)> is_file;
};

struct AppBrowser {
  std::string name;  // "Microsoft Edge", "Google Chrome"
  std::string path;  // the executable, as found
};

// Every place looked at, in order, for the log line of a search that found nothing.
std::vector<std::string> BrowserSearchOrder(const BrowserPlaces& places);

// The first browser found, nullopt when there is neither.
std::optional<AppBrowser> FindAppBrowser(const BrowserPlaces& places);

BrowserPlaces SystemBrowserPlaces();

}  // namespace tallyglass::platform
