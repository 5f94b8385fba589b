// tallyglass.exe, the program for Windows players, as the player's browser and a second start
// meet it: the page on 127.0.0.1 to its own page only, one instance per working folder, and its
// end on the page's Close or once no page has been connected for the idle delay.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/page_server_checks.h"
#include "windows/process.h"
#include "windows/world.h"

namespace tallyglass {
namespace {

using namespace std::chrono_literals;
using testing::U8;
using testing::Utf8;

struct Address {
  std::string line;
  int port = 0;
  std::string token;
};

// The line --no-browser prints, once it is there.
Address WaitForAddress(testing::WindowsProcess& program) {
  const std::string prefix = "listening on http://127.0.0.1:";
  for (int i = 0; i < 1200; ++i) {
    std::string out = program.out();
    if (auto at = out.find(prefix);
        at != std::string::npos && out.find('\n', at) != std::string::npos) {
      Address a;
      a.line = out.substr(at, out.find('\n', at) - at);
      size_t slash = a.line.find("/?token=");
      a.port = std::stoi(a.line.substr(prefix.size(), slash - prefix.size()));
      a.token = a.line.substr(slash + 8);
      return a;
    }
    if (program.Wait(0ms)) break;
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "no address\n" << program.out() << program.err();
  return {};
}

class PlayerProgram : public ::testing::Test {
 protected:
  // A working folder whose name is not ASCII, as a player's may be.
  std::filesystem::path Folder() {
    auto folder = dir_.path() / U8("数据");
    std::filesystem::create_directories(folder);
    return folder;
  }

  testing::TempDir dir_;
};

TEST_F(PlayerProgram, ServesThePageOnlyToItsOwnPageAndHandsASecondStartOverUntilClosed) {
  const auto folder = Folder();
  testing::WindowsProcess first({TALLYGLASS_PLAYER_BINARY, "--no-browser"}, folder);
  Address a = WaitForAddress(first);
  ASSERT_GT(a.port, 0);
  ASSERT_GE(a.token.size(), 32u);

  httplib::Client client("127.0.0.1", a.port);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("/__tallyglass/devhost.js"), std::string::npos);
  EXPECT_EQ(page->body.find(a.token), std::string::npos);
  testing::ExpectOnlyItsOwnPageGetsIn(a.port, a.token);

  // A second start in the same folder prints the running one's address and ends.
  auto second = testing::RunWindows({TALLYGLASS_PLAYER_BINARY, "--no-browser"}, folder);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, a.line + "\n");
  // Another folder is another instance.
  const auto other = dir_.path() / "other";
  std::filesystem::create_directories(other);
  testing::WindowsProcess elsewhere({TALLYGLASS_PLAYER_BINARY, "--no-browser"}, other);
  Address b = WaitForAddress(elsewhere);
  EXPECT_NE(b.port, a.port);
  EXPECT_NE(b.token, a.token);

  // The page's Close: the program ends with status 0 and lets the folder go.
  auto closed = client.Post(
      "/quit",
      {{"X-Tallyglass-Token", a.token}, {"Origin", "http://127.0.0.1:" + std::to_string(a.port)}},
      "", "text/plain");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->status, 204);
  EXPECT_EQ(first.Wait(60s), std::optional<int>(0)) << first.err();
  EXPECT_FALSE(std::filesystem::exists(folder / "Tallyglass.address"));
  EXPECT_TRUE(std::filesystem::exists(folder / "Tallyglass.db"));
  // The other folder's program runs on.
  EXPECT_EQ(httplib::Client("127.0.0.1", b.port).Get("/")->status, 200);

  // The next start serves anew.
  testing::WindowsProcess third({TALLYGLASS_PLAYER_BINARY, "--no-browser"}, folder);
  Address c = WaitForAddress(third);
  EXPECT_NE(c.token, a.token);
}

TEST_F(PlayerProgram, EndsTheIdleDelayAfterTheLastPageConnectionClosed) {
  const auto folder = Folder();
  testing::WindowsProcess program({TALLYGLASS_PLAYER_BINARY, "--no-browser", "--idle-exit", "2"},
                                  folder);
  Address a = WaitForAddress(program);
  ASSERT_GT(a.port, 0);
  // A page holds the event stream open for several delays.
  std::atomic<bool> hold{true};
  std::thread page([&] {
    httplib::Client client("127.0.0.1", a.port);
    client.Get("/events?token=" + a.token, [&](const char*, size_t) { return hold.load(); });
  });
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(program.Wait(6s)) << "ended with a page connected";
  hold = false;
  // The stream notices on its next idle comment at the latest.
  EXPECT_EQ(program.Wait(60s), std::optional<int>(0)) << program.err();
  page.join();
  EXPECT_NE(program.err().find("no page connected"), std::string::npos) << program.err();
}

}  // namespace
}  // namespace tallyglass
