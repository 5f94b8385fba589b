// The real program under Xvfb, seen from outside: the window it maps, what it paints, how it
// ends.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "support/child_process.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/x11_probe.h"
#include "support/xvfb.h"

namespace tallyglass {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;
using testing::X11Probe;

template <class F>
bool Eventually(F condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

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
  ASSERT_TRUE(Eventually(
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
  EXPECT_TRUE(Eventually([&] { return x.DistinctColours(shown[0].id, 3) >= 2; }, 30s))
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

TEST(Window, InterruptAndTerminationQuitWithStatusZero) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    X11Probe x(testing::XvfbDisplay());
    ChildProcess program({TALLYGLASS_BINARY}, dir.path(), ProgramEnvironment(dir));
    ASSERT_TRUE(
        Eventually([&] { return !x.Find("Tallyglass").empty() || !program.Running(); }, 60s));
    EXPECT_EQ(program.Stop(signal, 30s), std::optional<int>(0)) << program.output();
  }
}

// The pid of a process named comm (as /proc shows it, at most 15 characters) below root.
std::optional<pid_t> Descendant(pid_t root, const std::string& comm) {
  std::map<pid_t, std::pair<pid_t, std::string>> procs;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = testing::ReadFile(entry.path() / "stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    pid_t ppid = std::atoi(stat.c_str() + close + 4);
    procs[std::stoi(name)] = {ppid, stat.substr(open + 1, close - open - 1)};
  }
  for (const auto& [pid, info] : procs) {
    if (info.second != comm) continue;
    for (pid_t p = info.first; p > 1 && procs.contains(p); p = procs[p].first) {
      if (p == root) return pid;
    }
  }
  return std::nullopt;
}

TEST(Window, WebProcessCrashShowsTheMessageAndEndsWithMinusOne) {
  TempDir dir;
  X11Probe x(testing::XvfbDisplay());
  ChildProcess program({TALLYGLASS_BINARY}, dir.path(), ProgramEnvironment(dir));
  ASSERT_TRUE(Eventually([&] { return !x.Find("Tallyglass").empty() || !program.Running(); }, 60s));
  auto web = Descendant(program.pid(), "WebKitWebProces");
  ASSERT_TRUE(web.has_value());
  kill(*web, SIGKILL);
  std::vector<testing::TopLevel> box;
  ASSERT_TRUE(Eventually(
      [&] {
        box = x.Find("Error");
        return !box.empty() || !program.Running();
      },
      30s))
      << "no message box";
  ASSERT_FALSE(box.empty());
  x.RequestClose(box[0].id);
  EXPECT_EQ(program.Stop(0, 30s), std::optional<int>(255));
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
