// The page in an app window of the system's browser, under Wine with a stand-in for Edge
// (browser_standin/main.cpp): where tallyglass.exe finds the browser, the command line it starts
// it with, a second start handing over, and the program's end once the window has closed, also
// when a browser already running on the profile took the window over.
#include <windows.h>

#include <shellapi.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/app_browser.h"
#include "platform/wide_text.h"
#include "shell/app_window.h"
#include "support/scoped_env.h"
#include "windows/process.h"
#include "windows/world.h"

namespace tallyglass {
namespace {

using namespace std::chrono_literals;
using testing::U8;
using testing::Utf8;

const wchar_t kEdgeKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// Registers a default value for msedge.exe under HKEY_CURRENT_USER for one test.
class EdgeRegistration {
 public:
  EdgeRegistration(const std::string& value, DWORD type = REG_SZ) {
    std::wstring wide = platform::WideFromUtf8(value);
    EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kEdgeKey, nullptr, type, wide.c_str(),
                              static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  ~EdgeRegistration() { RegDeleteTreeW(HKEY_CURRENT_USER, kEdgeKey); }
  EdgeRegistration(const EdgeRegistration&) = delete;
  EdgeRegistration& operator=(const EdgeRegistration&) = delete;
};

TEST(AppWindowCommandLine, SplitsBackIntoTheArgumentsAsWindowsSplitsIt) {
  const std::vector<std::string> argv = {
      "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
      "--app=http://127.0.0.1:5000/?token=ab12&window=app",
      "--user-data-dir=C:\\users\\玩家 一\\AppData\\Roaming\\Quillor\\Tallyglass\\Browser",
      "ends in a backslash\\",
      "say \"hi\"",
      "a\\\\\"b",
      "",
      "tab\there",
  };
  int argc = 0;
  wchar_t** split =
      CommandLineToArgvW(platform::WideFromUtf8(shell::WindowsCommandLine(argv)).c_str(), &argc);
  ASSERT_NE(split, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < argc; ++i) back.push_back(platform::Utf8FromWide(split[i]));
  LocalFree(split);
  EXPECT_EQ(back, argv);
}

TEST(AppWindowBrowserSearch, FindsTheUsersThenTheMachinesAppPathsEntryThenTheInstallFolders) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  const auto root = dir.path() / U8("浏览器");
  const auto registered = root / "Registered" / "msedge.exe";
  const auto installed =
      root / "Program Files" / "Microsoft" / "Edge" / "Application" / "msedge.exe";
  for (const auto& file : {registered, installed}) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "MZ";
  }
  env.Set("ProgramFiles", Utf8((root / "Program Files").make_preferred()));
  env.Set("ProgramFiles(x86)", Utf8((root / "none").make_preferred()));
  env.Set("LocalAppData", Utf8((root / "none").make_preferred()));
  env.Set("TALLYGLASS_TEST_BROWSERS", Utf8(std::filesystem::path(root).make_preferred()));
  {
    // Written as installers do: with an environment variable, in quotes.
    EdgeRegistration entry("\"%TALLYGLASS_TEST_BROWSERS%\\Registered\\msedge.exe\"", REG_EXPAND_SZ);
    auto found = platform::FindAppBrowser(platform::SystemBrowserPlaces());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Microsoft Edge");
    EXPECT_EQ(found->path, Utf8(std::filesystem::path(registered).make_preferred()));
  }
  {
    // The machine's entry as a 32-bit installer writes it, in the 32-bit view; the user's wins.
    const auto machine = root / "Machine" / "msedge.exe";
    std::filesystem::create_directories(machine.parent_path());
    std::ofstream(machine) << "MZ";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEdgeKey, 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = std::filesystem::path(machine).make_preferred().wstring();
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    auto found = platform::FindAppBrowser(platform::SystemBrowserPlaces());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, Utf8(std::filesystem::path(machine).make_preferred()));
    {
      EdgeRegistration entry(Utf8(std::filesystem::path(registered).make_preferred()));
      found = platform::FindAppBrowser(platform::SystemBrowserPlaces());
      ASSERT_TRUE(found);
      EXPECT_EQ(found->path, Utf8(std::filesystem::path(registered).make_preferred()));
    }
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kEdgeKey, KEY_WOW64_32KEY, 0);
  }
  auto found = platform::FindAppBrowser(platform::SystemBrowserPlaces());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, Utf8(std::filesystem::path(installed).make_preferred()));
  std::filesystem::remove(installed);
  EXPECT_FALSE(platform::FindAppBrowser(platform::SystemBrowserPlaces()));
}

struct BrowserRun {
  int pid = 0;
  bool handed_over = false;
  std::vector<std::string> args;

  std::string Arg(const std::string& name) const {
    for (const auto& a : args) {
      if (a.starts_with(name + "=")) return a.substr(name.size() + 1);
    }
    return "";
  }
  bool Has(const std::string& flag) const {
    return std::find(args.begin(), args.end(), flag) != args.end();
  }
};

// A player's machine with the stand-in registered as Edge, and a roaming profile folder whose name
// is not ASCII.
class AppWindowProgram : public ::testing::Test {
 protected:
  AppWindowProgram() {
    auto edge = dir_.path() / U8("边缘") / "msedge.exe";
    std::filesystem::create_directories(edge.parent_path());
    std::filesystem::copy_file(TALLYGLASS_BROWSER_STANDIN, edge);
    edge_ = edge;
    registration_ = std::make_unique<EdgeRegistration>(Utf8(edge.make_preferred()));
    app_data_ = dir_.path() / U8("漫游");
    folder_ = dir_.path() / U8("数据");
    std::filesystem::create_directories(app_data_);
    std::filesystem::create_directories(folder_);
    env_ = {{"AppData", Utf8(app_data_.make_preferred())}};
  }
  ~AppWindowProgram() override {
    EndBrowsers();
    // The stand-ins poll for the end file; give them the moment to see it.
    std::this_thread::sleep_for(200ms);
  }

  std::vector<BrowserRun> Runs() const {
    std::vector<BrowserRun> runs;
    std::ifstream in(edge_.parent_path() / "runs.txt");
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_discarded()) continue;
      runs.push_back(
          BrowserRun{j["pid"], j["handedOver"], j["args"].get<std::vector<std::string>>()});
    }
    return runs;
  }
  std::vector<BrowserRun> WaitForRuns(size_t n) const {
    for (int i = 0; i < 1200 && Runs().size() < n; ++i) std::this_thread::sleep_for(50ms);
    return Runs();
  }
  void EndBrowsers() const { std::ofstream(edge_.parent_path() / "end") << ""; }
  std::string Profile() const {
    return Utf8((app_data_ / "Quillor" / "Tallyglass" / "Browser").make_preferred());
  }

  testing::TempDir dir_;
  std::filesystem::path edge_, app_data_, folder_;
  std::unique_ptr<EdgeRegistration> registration_;
  testing::EnvChanges env_;
};

// The address's port and token.
std::pair<int, std::string> PortAndToken(const std::string& app) {
  const std::string prefix = "http://127.0.0.1:";
  if (!app.starts_with(prefix)) return {0, ""};
  int port = std::stoi(app.substr(prefix.size()));
  auto token = app.substr(app.find("token=") + 6);
  return {port, token.substr(0, token.find('&'))};
}

TEST_F(AppWindowProgram, StartsTheBrowserForItsWindowHandsASecondStartOverAndEndsWithTheWindow) {
  testing::WindowsProcess program({TALLYGLASS_PLAYER_BINARY}, folder_, env_);
  auto runs = WaitForRuns(1);
  ASSERT_EQ(runs.size(), 1u) << program.err();
  const BrowserRun& window = runs[0];
  EXPECT_FALSE(window.handed_over);
  const std::string app = window.Arg("--app");
  EXPECT_TRUE(app.ends_with("&window=app")) << app;
  EXPECT_EQ(window.Arg("--user-data-dir"), Profile());
  EXPECT_EQ(window.Arg("--window-size"), "1600,900");
  // Centred in the work area Wine reports; what it is depends on the virtual screen.
  shell::Rect centred = shell::CentredWindow(shell::PrimaryWorkArea());
  EXPECT_EQ(window.Arg("--window-position"),
            std::to_string(centred.x) + "," + std::to_string(centred.y));
  EXPECT_TRUE(window.Has("--no-first-run"));
  EXPECT_TRUE(window.Has("--no-default-browser-check"));

  // The address reaches the page and its calls.
  auto [port, token] = PortAndToken(app);
  ASSERT_GT(port, 0) << app;
  httplib::Client client("127.0.0.1", port);
  auto page = client.Get("/?token=" + token + "&window=app");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  auto version = client.Post("/call", {{"X-Tallyglass-Token", token}},
                             R"({"name":"handler.App.GetVersion","args":[]})", "application/json");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);

  // A second start opens the running one's page in an app window again, on the same profile, and
  // ends; the browser already running there takes the window over.
  auto second = testing::RunWindows({TALLYGLASS_PLAYER_BINARY}, folder_, env_);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  runs = WaitForRuns(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[1].handed_over);
  EXPECT_EQ(runs[1].Arg("--app"), app);
  EXPECT_EQ(runs[1].Arg("--user-data-dir"), Profile());
  // The first runs on: its window is still open.
  EXPECT_FALSE(program.Wait(0ms));

  // The window closes: the program ends by itself, long before the idle delay.
  EndBrowsers();
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(program.Wait(30s), std::optional<int>(0)) << program.err();
  const auto took = std::chrono::steady_clock::now() - closed;
  EXPECT_LT(took, 10s);
  std::printf("ended %.1f s after the window\n", std::chrono::duration<double>(took).count());
  EXPECT_NE(program.err().find("window closed"), std::string::npos) << program.err();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Tallyglass.address"));
}

TEST_F(AppWindowProgram, APageInABrowserThatTookTheWindowOverKeepsItRunningUntilThatPageCloses) {
  // A browser left running on the profile (the program before this one crashed, say).
  testing::WindowsProcess earlier({Utf8(edge_), "--user-data-dir=" + Profile()}, folder_);
  ASSERT_EQ(WaitForRuns(1).size(), 1u);
  testing::WindowsProcess program({TALLYGLASS_PLAYER_BINARY}, folder_, env_);
  auto runs = WaitForRuns(2);
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_TRUE(runs[1].handed_over) << "the process started for the window ends at once";
  auto [port, token] = PortAndToken(runs[1].Arg("--app"));
  ASSERT_GT(port, 0);

  // The page in the window the running browser opened.
  std::atomic<bool> hold{true};
  std::thread page([&, port = port, token = token] {
    httplib::Client client("127.0.0.1", port);
    client.Get("/events?token=" + token, [&](const char*, size_t) { return hold.load(); });
  });
  EXPECT_FALSE(program.Wait(8s)) << "ended while its page was open\n" << program.err();
  hold = false;
  EXPECT_EQ(program.Wait(30s), std::optional<int>(0)) << program.err();
  page.join();
  EXPECT_NE(program.err().find("window closed"), std::string::npos) << program.err();
}

// The window closes while a synchronisation waits for a page the service holds back: it is
// cancelled as the window program cancels it, and the program ends by itself all the same.
TEST_F(AppWindowProgram, TheWindowsCloseCancelsASynchronisationInProgress) {
  testing::WindowsWorld world;
  const std::int64_t second = world.types()[1];
  fake::Fault stall;
  stall.kind = fake::FaultKind::Stall;
  stall.pool_type = second;
  stall.page = 2;
  stall.stall = std::chrono::seconds(120);
  world.service().SetFault(stall);
  auto env = env_;
  env["USERPROFILE"] = Utf8(world.Profile().make_preferred());
  testing::WindowsProcess program({TALLYGLASS_PLAYER_BINARY}, folder_, env);
  auto runs = WaitForRuns(1);
  ASSERT_EQ(runs.size(), 1u) << program.err();
  auto [port, token] = PortAndToken(runs[0].Arg("--app"));
  ASSERT_GT(port, 0);

  std::atomic<int> status{-1};
  std::thread page([&, port = port, token = token] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(150));
    auto answer =
        client.Post("/call", {{"X-Tallyglass-Token", token}},
                    R"({"name":"handler.App.SyncRecordsCN","args":[]})", "application/json");
    status = answer ? answer->status : 0;
  });
  auto stalled = [&] {
    for (const auto& q : world.service().Requests()) {
      if (q.pool_type == second && q.page == 2) return true;
    }
    return false;
  };
  for (int i = 0; i < 1200 && !stalled(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(stalled()) << program.err();

  EndBrowsers();
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(program.Wait(60s), std::optional<int>(0)) << program.err();
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 20s) << "waited for the held-back page";
  page.join();
  EXPECT_NE(program.err().find("window closed"), std::string::npos) << program.err();
  // The call was answered (cancelled) or cut off with the program, never left hanging.
  EXPECT_NE(status.load(), -1);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Tallyglass.address"));
}

// --tab opens the default browser (under Wine that is handed to xdg-open) and --no-browser
// prints the address: neither starts the registered browser.
TEST_F(AppWindowProgram, TabAndNoBrowserStartNoAppWindow) {
  for (const char* option : {"--tab", "--no-browser"}) {
    const auto folder = folder_ / std::string(option).substr(2);
    std::filesystem::create_directories(folder);
    testing::WindowsProcess program({TALLYGLASS_PLAYER_BINARY, option}, folder, env_);
    for (int i = 0; i < 1200 && !std::filesystem::exists(folder / "Tallyglass.address"); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(std::filesystem::exists(folder / "Tallyglass.address")) << option;
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(Runs().empty()) << option;
    EXPECT_EQ(program.err().find("app window"), std::string::npos) << program.err();
  }
}

}  // namespace
}  // namespace tallyglass
