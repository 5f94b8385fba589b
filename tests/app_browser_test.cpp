// Which browser shows the page in an app window: Edge before Chrome, each by its App Paths entry
// (the user's, then the machine's) before its usual install folders, and never a place that
// names a file that is not there.
#include "platform/app_browser.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tallyglass::platform {
namespace {

struct Machine {
  std::map<std::string, std::string> user_paths, machine_paths, env;
  std::set<std::string> files;

  Machine& User(const std::string& exe, const std::string& path) {
    user_paths[exe] = path;
    return *this;
  }
  Machine& Local(const std::string& exe, const std::string& path) {
    machine_paths[exe] = path;
    return *this;
  }
  Machine& Env(std::map<std::string, std::string> values) {
    env = std::move(values);
    return *this;
  }
  Machine& Files(std::set<std::string> paths) {
    files = std::move(paths);
    return *this;
  }

  BrowserPlaces Places() const {
    return BrowserPlaces{
        .app_path = [this](RegistryHive hive, std::string_view exe) -> std::optional<std::string> {
          const auto& paths = hive == RegistryHive::CurrentUser ? user_paths : machine_paths;
          auto it = paths.find(std::string(exe));
          if (it == paths.end()) return std::nullopt;
          return it->second;
        },
        .env = [this](const char* name) -> std::optional<std::string> {
          auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        .is_file = [this](const std::string& path) { return files.contains(path); },
    };
  }
};

const std::map<std::string, std::string> kWindowsEnv = {
    {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
    {"ProgramFiles", "C:\\Program Files"},
    {"LocalAppData", "C:\\Users\\p\\AppData\\Local"},
};
const std::string kEdgeX86 = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kEdge64 = "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kEdgeUser =
    "C:\\Users\\p\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string kChrome64 = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::string kChromeUser =
    "C:\\Users\\p\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe";

TEST(AppBrowser, SearchOrder) {
  const struct {
    const char* what;
    Machine machine;
    std::optional<std::string> name, path;
  } cases[] = {
      {"nothing anywhere", Machine().Env(kWindowsEnv), std::nullopt, std::nullopt},
      {"Edge in its usual folder", Machine().Env(kWindowsEnv).Files({kEdgeX86}), "Microsoft Edge",
       kEdgeX86},
      {"the 64-bit folder after the 32-bit one",
       Machine().Env(kWindowsEnv).Files({kEdge64, kEdgeX86}), "Microsoft Edge", kEdgeX86},
      {"a per-user Edge", Machine().Env(kWindowsEnv).Files({kEdgeUser}), "Microsoft Edge",
       kEdgeUser},
      {"Edge before Chrome, whatever finds Chrome first",
       Machine().User("chrome.exe", kChrome64).Env(kWindowsEnv).Files({kChrome64, kEdgeUser}),
       "Microsoft Edge", kEdgeUser},
      {"Chrome when there is no Edge", Machine().Env(kWindowsEnv).Files({kChromeUser}),
       "Google Chrome", kChromeUser},
      {"the user's App Paths entry before the machine's and the folders",
       Machine()
           .User("msedge.exe", "D:\\Edge\\msedge.exe")
           .Local("msedge.exe", "E:\\Edge\\msedge.exe")
           .Env(kWindowsEnv)
           .Files({"D:\\Edge\\msedge.exe", "E:\\Edge\\msedge.exe", kEdgeX86}),
       "Microsoft Edge", "D:\\Edge\\msedge.exe"},
      {"the machine's entry before the folders",
       Machine()
           .Local("msedge.exe", "E:\\Edge\\msedge.exe")
           .Env(kWindowsEnv)
           .Files({"E:\\Edge\\msedge.exe", kEdgeX86}),
       "Microsoft Edge", "E:\\Edge\\msedge.exe"},
      {"an entry in quotes, as a command line writes it",
       Machine()
           .User("msedge.exe", "\"D:\\My Edge\\msedge.exe\" ")
           .Files({"D:\\My Edge\\msedge.exe"}),
       "Microsoft Edge", "D:\\My Edge\\msedge.exe"},
      {"a stale entry is passed over",
       Machine().User("msedge.exe", "D:\\Gone\\msedge.exe").Env(kWindowsEnv).Files({kEdge64}),
       "Microsoft Edge", kEdge64},
      {"an install root written with a trailing backslash",
       Machine().Env({{"ProgramFiles", "C:\\Program Files\\"}}).Files({kEdge64}), "Microsoft Edge",
       kEdge64},
      {"no environment at all", Machine().Files({kEdge64}), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = FindAppBrowser(c.machine.Places());
    EXPECT_EQ(found.has_value(), c.path.has_value()) << c.what;
    if (found && c.path) {
      EXPECT_EQ(found->name, *c.name) << c.what;
      EXPECT_EQ(found->path, *c.path) << c.what;
    }
  }
}

TEST(AppBrowser, TheSearchOrderForTheLogListsEveryPlaceInTurn) {
  Machine machine = Machine().User("msedge.exe", "D:\\Edge\\msedge.exe").Env(kWindowsEnv);
  EXPECT_EQ(
      BrowserSearchOrder(machine.Places()),
      (std::vector<std::string>{"D:\\Edge\\msedge.exe", kEdgeX86, kEdge64, kEdgeUser,
                                "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
                                kChrome64, kChromeUser}));
}

TEST(AppBrowser, LinuxHasNone) { EXPECT_FALSE(FindAppBrowser(SystemBrowserPlaces())); }

}  // namespace
}  // namespace tallyglass::platform
