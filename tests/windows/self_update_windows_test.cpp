// Replacing the running executable on Windows, where its file can't be deleted or overwritten
// while it runs but can be renamed: the update moves it aside, puts the new one in its place,
// starts that and ends; the new program removes the old file as it starts.
#include <httplib.h>
#include <sodium.h>
#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/self_replace.h"
#include "util/release_signature.h"
#include "windows/process.h"
#include "windows/world.h"

namespace tallyglass {
namespace {

using testing::U8;
using testing::Utf8;

// A release host on 127.0.0.1 publishing one signed release of Tallyglass.exe.
class ReleaseHost {
 public:
  explicit ReleaseHost(const std::string& release) {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk_, sk_);
    const std::string artefact = "Tallyglass.exe";
    const std::string manifest = util::ReleaseManifest(artefact, "v0.5.5", release);
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(),
                         sk_);
    files_ = {{"/Tallyglass/v0.5.5/" + artefact, release},
              {"/Tallyglass/v0.5.5/" + artefact + ".manifest", manifest},
              {"/Tallyglass/v0.5.5/" + artefact + ".manifest.sig", signature}};
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    server_.set_keep_alive_timeout(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ReleaseHost() {
    server_.stop();
    thread_.join();
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string PublicHex() const {
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, pk_, sizeof pk_);
    return hex;
  }

 private:
  unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk_[crypto_sign_SECRETKEYBYTES];
  std::map<std::string, std::string> files_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(WindowsSelfUpdate, TheRunningExeIsReplacedRestartedAndItsOldFileRemoved) {
  testing::TempDir dir;
  // A folder whose name is not ASCII, as a player's may be.
  const auto folder = dir.path() / U8("程序");
  const auto target = folder / "Tallyglass.exe";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(TALLYGLASS_UPDATE_PROBE, target);
  // The release is the probe too (it must run), told apart by bytes appended after its image,
  // which Windows loads without looking at.
  const std::string release = testing::ReadFile(TALLYGLASS_UPDATE_PROBE) + "release v0.5.5";
  testing::WriteFile(platform::OldFileFor(target), "left by the update before");
  ReleaseHost host(release);

  auto run = testing::RunWindows({Utf8(target), "v0.5.5"}, folder,
                                 {{"TALLYGLASS_DOWNLOAD_BASE_URL", host.Url()},
                                  {"TALLYGLASS_RELEASE_PUBLIC_KEY", host.PublicHex()},
                                  {"TALLYGLASS_PROBE_ENV", "the same environment"}});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(testing::ReadFile(target), release);
  EXPECT_FALSE(std::filesystem::exists(platform::NewFileFor(target)));

  // The new program started in the same folder with the same environment, and took the old
  // program's file away once that had ended.
  testing::WaitForFile(folder / "restarted");
  EXPECT_EQ(testing::ReadFile(folder / "restarted"),
            "started in " + Utf8(folder) + " with the same environment\n");
  for (int i = 0; i < 500 && std::filesystem::exists(platform::OldFileFor(target)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(platform::OldFileFor(target)));
}

// While the replaced program still runs, its file can only be hidden; the next update (or the
// new program's start) deletes it.
TEST(WindowsSelfUpdate, ARunningProgramsOldFileIsHidden) {
  testing::TempDir dir;
  const auto target = dir.path() / "Tallyglass.exe";
  std::filesystem::copy_file(TALLYGLASS_UPDATE_PROBE, target);
  // The copy runs while this process replaces its file.
  testing::WindowsProcess running({Utf8(target), "--sleep", "30000"}, dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  ASSERT_TRUE(platform::ReplaceExecutable(target, "the new program"));
  EXPECT_EQ(testing::ReadFile(target), "the new program");
  const auto old_file = platform::OldFileFor(target);
  ASSERT_TRUE(std::filesystem::exists(old_file));
  DWORD attributes = GetFileAttributesW(old_file.c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);

  running.Wait(std::chrono::seconds(0));  // ends it: the destructor would, too
}

// What a program started in the background writes to path, once it is there (at most 10 s).
std::string WrittenFile(const std::filesystem::path& path) {
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(path)) {
      if (auto text = testing::ReadFile(path); !text.empty()) return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "(nothing)";
}

// The new program ends the one it replaced should that one's end stall (Wine can leave a process
// that ended itself with one thread waiting for ever): the program that started it from the same
// file, and no other. (Started by this test, a wrong choice would end the test with status 0.)
TEST(WindowsSelfUpdate, AReplacedProgramThatStillRunsIsEndedByTheNewOne) {
  testing::TempDir dir;
  // A copy of the probe: the same program from another file.
  const auto copy = dir.path() / "other.exe";
  std::filesystem::copy_file(TALLYGLASS_UPDATE_PROBE, copy);
  struct Case {
    const char* what;
    std::filesystem::path replaced;  // which starts the probe
    const char* grace_ms;
    const char* runs_on_ms;  // after starting the probe
    std::string did;
    int exit_code;  // the replaced program's: 6 when it ended by itself
  };
  const Case cases[] = {
      {"lingers past the grace", TALLYGLASS_UPDATE_PROBE, "300", "60000", "ended it", 0},
      {"ends within the grace", TALLYGLASS_UPDATE_PROBE, "30000", "1000", "left it alone", 6},
      {"started from another file", copy, "300", "3000", "left it alone", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.path() / "end-replaced");
    testing::WindowsProcess replaced(
        {Utf8(c.replaced), "--restart-then-sleep", c.runs_on_ms, Utf8(TALLYGLASS_UPDATE_PROBE)},
        dir.path(), {{"TALLYGLASS_PROBE_END_REPLACED", c.grace_ms}});
    EXPECT_EQ(replaced.Wait(std::chrono::seconds(10)), c.exit_code);
    EXPECT_EQ(WrittenFile(dir.path() / "end-replaced"), c.did);
  }
}

// Under Wine a program's own end can stall for ever, and only another process can end it then: the
// copy of the program that its end starts as a guard ends it once the grace has passed, and leaves
// alone a process that ended in time or one that merely has its id.
TEST(WindowsExitGuard, EndsTheGuardedProcessOnlyWhenItStillRunsAfterTheGrace) {
  testing::TempDir dir;
  struct Case {
    const char* what;
    const char* runs_ms;               // how long the guarded probe runs by itself
    unsigned long long created_shift;  // added to its creation time: another process's
    std::optional<int> guard_left;     // its state right after the guard returned
  };
  const Case cases[] = {
      {"still runs after the grace", "60000", 0, 7},
      {"ends by itself within the grace", "1000", 0, 0},
      {"another process with that id", "60000", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WindowsProcess probe({TALLYGLASS_UPDATE_PROBE, "--sleep", c.runs_ms}, dir.path());
    auto guard = testing::RunWindows(
        {TALLYGLASS_PLAYER_BINARY, "--end-stalled", std::to_string(probe.id()),
         std::to_string(probe.created() + c.created_shift), "7"},
        dir.path(), {}, std::chrono::seconds(30));
    EXPECT_EQ(guard.exit_code, 0);
    EXPECT_EQ(probe.Wait(std::chrono::milliseconds(100)), c.guard_left);
  }
}

// A guard started with anything else than a guard's arguments ends nothing and says nothing.
TEST(WindowsExitGuard, MalformedArgumentsEndNothing) {
  testing::TempDir dir;
  testing::WindowsProcess probe({TALLYGLASS_UPDATE_PROBE, "--sleep", "60000"}, dir.path());
  const std::string pid = std::to_string(probe.id());
  const std::string created = std::to_string(probe.created());
  const std::vector<std::vector<std::string>> argument_lists = {
      {"--end-stalled"},
      {"--end-stalled", pid, created},
      {"--end-stalled", pid, created, "7", "8"},
      {"--end-stalled", "-" + pid, created, "7"},
      {"--end-stalled", pid, created + "x", "7"},
      {"--end-stalled", pid, created, "99999999999"},
  };
  for (const auto& arguments : argument_lists) {
    std::vector<std::string> argv = {TALLYGLASS_PLAYER_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string shown;
    for (const auto& a : arguments) shown += " " + a;
    SCOPED_TRACE(shown);
    auto guard = testing::RunWindows(argv, dir.path(), {}, std::chrono::seconds(30));
    EXPECT_EQ(guard.exit_code, 0);
    EXPECT_EQ(guard.out + guard.err, "");
    EXPECT_EQ(probe.Wait(std::chrono::milliseconds(0)), std::nullopt);
  }
}

}  // namespace
}  // namespace tallyglass
