// The real program under Xvfb, seen from outside: the window it maps, what it paints, how it
// ends.
#include <signal.h>
#include <sqlite3.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "support/child_process.h"
#include "support/local_server.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x11_probe.h"
#include "support/xvfb.h"

namespace tallyglass {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::Descendant;
using testing::Descendants;
using testing::TempDir;
using testing::WaitUntil;
using testing::X11Probe;

constexpr const char* kPageStopped = "The page stopped working";

std::map<std::string, std::optional<std::string>> ProgramEnvironment(const TempDir& home) {
  auto env = testing::DisplayEnvironment();
  env["HOME"] = home.path().string();
  env["AppData"] = std::nullopt;
  env["XDG_CONFIG_HOME"] = std::nullopt;
  return env;
}

TEST(Window, MapsOneCentredWindowThatPaintsAndClosesCleanly) {
  TempDir dir;
  X11Probe x(testing::XvfbDisplay());
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(x.Find("Tallyglass").empty());

  ChildProcess program({TALLYGLASS_BINARY}, dir.path(), ProgramEnvironment(dir));
  std::vector<testing::TopLevel> shown;
  ASSERT_TRUE(WaitUntil(
      [&] {
        shown.clear();
        for (const auto& w : x.Find("Tallyglass")) {
          if (w.viewable) shown.push_back(w);
        }
        return !shown.empty() || !program.Running();
      },
      60s))
      << "no window within a minute";
  ASSERT_TRUE(program.Running()) << program.output();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].width, 1600);
  EXPECT_EQ(shown[0].height, 900);
  // Centred on the 1920x1080 screen (no window manager, so no work area to subtract).
  EXPECT_EQ(shown[0].x, 160);
  EXPECT_EQ(shown[0].y, 90);

  // The page paints more than its white background once its script has run.
  EXPECT_TRUE(WaitUntil([&] { return x.DistinctColours(shown[0].id, 3) >= 2; }, 30s))
      << "the window stayed blank";

  // The page is drawn on the CPU, so the UI process has no OpenGL driver (with software GL that
  // would be Mesa's llvmpipe and some 45 MiB).
  std::string maps = testing::ReadFile("/proc/" + std::to_string(program.pid()) + "/maps");
  EXPECT_EQ(maps.find("_dri.so"), std::string::npos);
  EXPECT_EQ(maps.find("libLLVM"), std::string::npos);

  x.RequestClose(shown[0].id);
  EXPECT_EQ(program.Stop(0, 30s), std::optional<int>(0)) << program.output();
  for (const auto& line : testing::ReadLines(dir / "Tallyglass.log")) {
    EXPECT_EQ(line.find("\"panic\""), std::string::npos) << line;
  }
  // The web view keeps its profile in the user's configuration directory.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / ".config" / "Quillor" / "Tallyglass"));
}

// A Tallyglass.db that is not a database: the window opens all the same (the page tells the player
// and offers a backup), the file is left byte for byte as it was, and the program quits as usual.
TEST(Window, OpensOnADamagedStoreAndLeavesItAlone) {
  TempDir dir;
  X11Probe x(testing::XvfbDisplay());
  const std::string damaged = "name,uid\nsomebody,1\n";
  testing::WriteFile(dir / "Tallyglass.db", damaged);
  ChildProcess program({TALLYGLASS_BINARY}, dir.path(), ProgramEnvironment(dir));
  std::vector<testing::TopLevel> shown;
  ASSERT_TRUE(WaitUntil(
      [&] {
        shown.clear();
        for (const auto& w : x.Find("Tallyglass")) {
          if (w.viewable) shown.push_back(w);
        }
        return !shown.empty() || !program.Running();
      },
      60s))
      << "no window within a minute";
  ASSERT_TRUE(program.Running()) << program.output();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return x.DistinctColours(shown[0].id, 3) >= 2; }, 30s));
  // The page's start has asked for everything it asks for by now.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(testing::ReadFile(dir / "Tallyglass.db"), damaged);
  EXPECT_FALSE(std::filesystem::exists(dir / "Tallyglass.db-journal"));
  x.RequestClose(shown[0].id);
  EXPECT_EQ(program.Stop(0, 30s), std::optional<int>(0)) << program.output();
  auto lines = testing::ReadLines(dir / "Tallyglass.log");
  ASSERT_FALSE(lines.empty());
  auto refused = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(refused["level"], "error");
  EXPECT_EQ(refused["message"], "the database was not opened");
  for (const auto& line : lines) EXPECT_EQ(line.find("\"panic\""), std::string::npos) << line;
  EXPECT_EQ(testing::ReadFile(dir / "Tallyglass.db"), damaged);
}

TEST(Window, InterruptAndTerminationQuitWithStatusZero) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    X11Probe x(testing::XvfbDisplay());
    ChildProcess program({TALLYGLASS_BINARY}, dir.path(), ProgramEnvironment(dir));
    ASSERT_TRUE(
        WaitUntil([&] { return !x.Find("Tallyglass").empty() || !program.Running(); }, 60s));
    EXPECT_EQ(program.Stop(signal, 30s), std::optional<int>(0)) << program.output();
  }
}

// The value of a setting in the program's database, read beside the running program.
std::optional<std::string> StoredSetting(const std::filesystem::path& db_path,
                                         const std::string& key) {
  sqlite3* db = nullptr;
  std::optional<std::string> value;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM setting WHERE key = ?", -1, &stmt, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return value;
}

void ForgetSetting(const std::filesystem::path& db_path, const std::string& key) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  std::string sql = "DELETE FROM setting WHERE key = '" + key + "'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// The page's renderer is killed: the program stays, with its window, and loads the page again,
// whose start sequence reaches the backend anew (it stores the language it finds missing). Its
// standard output is closed too, so the warn line it writes there must not end it either.
TEST(Window, RendererDeathLoadsThePageAgain) {
  TempDir dir;
  X11Probe x(testing::XvfbDisplay());
  ChildProcess program({TALLYGLASS_BINARY}, dir.path(), ProgramEnvironment(dir),
                       ChildProcess::Output::Closed);
  const auto db = dir / "Tallyglass.db";
  ASSERT_TRUE(
      WaitUntil([&] { return StoredSetting(db, "lang").has_value() || !program.Running(); }, 60s))
      << "the page never stored its language";
  ASSERT_TRUE(program.Running());
  auto web = Descendant(program.pid(), "WebKitWebProces");
  ASSERT_TRUE(web.has_value());

  ForgetSetting(db, "lang");
  kill(*web, SIGKILL);
  EXPECT_TRUE(
      WaitUntil([&] { return StoredSetting(db, "lang").has_value() || !program.Running(); }, 60s))
      << "the page did not start again";
  ASSERT_TRUE(program.Running());
  auto again = Descendant(program.pid(), "WebKitWebProces");
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, *web);

  std::vector<testing::TopLevel> shown;
  for (const auto& w : x.Find("Tallyglass")) {
    if (w.viewable) shown.push_back(w);
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(x.Find("Error").empty()) << "a message box";
  bool warned = false;
  for (const auto& line : testing::ReadLines(dir / "Tallyglass.log")) {
    auto j = nlohmann::json::parse(line);
    warned = warned || (j["level"] == "warn" && j["reason"] == "crashed");
  }
  EXPECT_TRUE(warned) << testing::ReadFile(dir / "Tallyglass.log");

  x.RequestClose(shown[0].id);
  EXPECT_EQ(program.Stop(0, 30s), std::optional<int>(0));
}

std::set<pid_t> Renderers(pid_t root) { return Descendants(root, "WebKitWebProces"); }

// A page whose renderer dies on every load: each time the page has loaded (it stores the language
// it finds missing), its renderer is killed. After the third death within a minute the program
// stops loading the page and asks, with its own GTK message, whether to reload or quit; Reload
// starts the page once more, and closing the question quits with status 0. (A renderer killed
// while it is still starting up takes WebKit's UI process down with it, inside WebKit, so the
// kills wait for the page.)
TEST(Window, ARendererThatKeepsDyingIsNotReloadedForEver) {
  TempDir dir;
  X11Probe x(testing::XvfbDisplay());
  ChildProcess program({TALLYGLASS_BINARY}, dir.path(), ProgramEnvironment(dir));
  const auto db = dir / "Tallyglass.db";
  std::set<pid_t> killed;
  auto asked = [&] { return !x.Find(kPageStopped).empty(); };
  // Kills the renderer of each load until the question is shown; answers the kills.
  auto kill_until_asked = [&] {
    size_t before = killed.size();
    // Twice the deaths that should ask is enough to tell a page reloaded for ever.
    while (!asked() && program.Running() && killed.size() - before < 6) {
      std::optional<pid_t> live;
      bool loaded = WaitUntil(
          [&] {
            live.reset();
            for (pid_t pid : Renderers(program.pid())) {
              if (!killed.contains(pid)) live = pid;
            }
            return (live && StoredSetting(db, "lang").has_value()) || asked() || !program.Running();
          },
          60s);
      if (!loaded || !live || asked()) break;
      ForgetSetting(db, "lang");
      killed.insert(*live);
      kill(*live, SIGKILL);
      WaitUntil([&] { return asked() || !Renderers(program.pid()).contains(*live); }, 10s);
      // The question comes right after the death that asks it.
      std::this_thread::sleep_for(1s);
    }
    return killed.size() - before;
  };

  EXPECT_EQ(kill_until_asked(), 3u) << testing::ReadFile(dir / "Tallyglass.log");
  ASSERT_TRUE(program.Running()) << program.output();
  auto question = x.Find(kPageStopped);
  ASSERT_EQ(question.size(), 1u);
  // No more loads: no renderer comes up while the question waits.
  std::this_thread::sleep_for(3s);
  for (pid_t pid : Renderers(program.pid())) EXPECT_TRUE(killed.contains(pid)) << pid;
  EXPECT_FALSE(StoredSetting(db, "lang").has_value()) << "the page was loaded again";
  int deaths = 0;
  for (const auto& line : testing::ReadLines(dir / "Tallyglass.log")) {
    auto j = nlohmann::json::parse(line);
    if (j["level"] == "warn" && j["reason"] == "crashed") EXPECT_EQ(j["deaths"], ++deaths);
  }
  EXPECT_EQ(deaths, 3) << testing::ReadFile(dir / "Tallyglass.log");

  // Reload, the default answer: the page loads once more.
  x.PressKey(question[0].id, "Return");
  EXPECT_TRUE(WaitUntil([&] { return StoredSetting(db, "lang").has_value() && !asked(); }, 60s))
      << "Reload did not load the page";

  // Three more deaths ask again; closing the question quits.
  EXPECT_EQ(kill_until_asked(), 3u);
  question = x.Find(kPageStopped);
  ASSERT_EQ(question.size(), 1u);
  x.RequestClose(question[0].id);
  EXPECT_EQ(program.Stop(0, 30s), std::optional<int>(0)) << program.output();
}

// The window closes while a call still runs (the page's version check, which the endpoint never
// answers): the program stops the request and ends with status 0, never tearing the process down
// under a running call.
TEST(Window, QuitWhileACallRunsEndsWithStatusZero) {
  TempDir dir;
  // Declared before the endpoint, so that they outlive the handler it may still be running.
  std::mutex mu;
  std::condition_variable released;
  bool release = false;  // guarded by mu
  std::atomic<bool> asked = false;
  testing::LocalServer endpoint;
  (*endpoint).Get("/Tallyglass/version", [&](const httplib::Request&, httplib::Response& res) {
    asked = true;
    std::unique_lock lock(mu);
    released.wait(lock, [&] { return release; });
    res.set_content("v0.5.4", "text/plain");
  });
  // Lets the held answer go before the endpoint stops, however the test ends.
  struct Release {
    std::function<void()> fn;
    ~Release() { fn(); }
  } let_go{[&] {
    std::lock_guard lock(mu);
    release = true;
    released.notify_all();
  }};

  X11Probe x(testing::XvfbDisplay());
  auto env = ProgramEnvironment(dir);
  env["TALLYGLASS_VERSION_BASE_URL"] = endpoint.Url();
  ChildProcess program({TALLYGLASS_BINARY}, dir.path(), env);
  ASSERT_TRUE(WaitUntil([&] { return asked.load() || !program.Running(); }, 60s))
      << "the page never checked its version";
  EXPECT_EQ(program.Stop(SIGTERM, 15s), std::optional<int>(0)) << program.output();
  bool cut_off = false;
  for (const auto& line : testing::ReadLines(dir / "Tallyglass.log")) {
    auto j = nlohmann::json::parse(line);
    EXPECT_NE(j["level"], "panic") << line;
    cut_off = cut_off || (j["level"] == "warn" && j["calls"] == 1);
  }
  // The version request follows the program's stop, so nothing is left to cut off.
  EXPECT_FALSE(cut_off) << testing::ReadFile(dir / "Tallyglass.log");
}

TEST(Window, WithoutConfigDirectoryOnePanicLineAndNoWindow) {
  TempDir dir;
  X11Probe x(testing::XvfbDisplay());
  auto env = testing::DisplayEnvironment();
  env["HOME"] = std::nullopt;
  env["AppData"] = std::nullopt;
  env["XDG_CONFIG_HOME"] = std::nullopt;
  auto run = testing::RunProcess({TALLYGLASS_BINARY}, dir.path(), env);
  EXPECT_NE(run.exit_code, 0);
  auto lines = testing::ReadLines(dir / "Tallyglass.log");
  ASSERT_EQ(lines.size(), 1u);
  auto j = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(j["level"], "panic");
  EXPECT_EQ(j["error"], "%AppData% is not defined");
  EXPECT_EQ(j["message"], "Could not get user config dir");
  EXPECT_TRUE(x.Find("Tallyglass").empty());
}

}  // namespace
}  // namespace tallyglass
