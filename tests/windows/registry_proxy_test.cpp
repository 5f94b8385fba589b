// The per-user proxy setting in the registry, written with the system's reg tool as a user (or
// the Internet Options dialog) would, and read by the program the way every record request reads
// it. This file changes the current user's registry: its CTest test runs alone.
#include <gtest/gtest.h>

#include "db/users.h"
#include "handler/app.h"
#include "request/system_proxy.h"
#include "support/db_fixture.h"
#include "support/forward_proxy.h"
#include "support/scoped_env.h"
#include "windows/process.h"
#include "windows/world.h"

namespace tallyglass {
namespace {

constexpr const char* kKey = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings)";

// Runs reg.exe; its exit code.
int Reg(std::vector<std::string> args) {
  args.insert(args.begin(), "reg.exe");
  return testing::RunWindows(args, std::filesystem::current_path()).exit_code;
}

void DeleteValue(const char* name) { Reg({"delete", kKey, "/v", name, "/f"}); }

void SetDword(const char* name, int value) {
  ASSERT_EQ(Reg({"add", kKey, "/v", name, "/t", "REG_DWORD", "/d", std::to_string(value), "/f"}),
            0);
}

void SetText(const char* name, const std::string& value, const char* type = "REG_SZ") {
  ASSERT_EQ(Reg({"add", kKey, "/v", name, "/t", type, "/d", value, "/f"}), 0);
}

// Leaves the profile as a fresh one is: no proxy values at all.
class RegistryProxy : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    DeleteValue("ProxyEnable");
    DeleteValue("ProxyServer");
  }
};

TEST_F(RegistryProxy, ValuesAsRegWritesThem) {
  struct Case {
    const char* name;
    std::function<void()> write;
    std::optional<std::string> proxy;
    std::string error;  // empty: no error
  } cases[] = {
      // A fresh profile has no ProxyEnable: no proxy, and no failure either.
      {"ProxyEnable missing", [] { SetText("ProxyServer", "127.0.0.1:1"); }, std::nullopt, ""},
      {"0",
       [] {
         SetDword("ProxyEnable", 0);
         SetText("ProxyServer", "127.0.0.1:1");
       },
       std::nullopt, ""},
      {"1 with a server",
       [] {
         SetDword("ProxyEnable", 1);
         SetText("ProxyServer", "127.0.0.1:8080");
       },
       "http://127.0.0.1:8080", ""},
      {"1 with an empty server",
       [] {
         SetDword("ProxyEnable", 1);
         SetText("ProxyServer", "");
       },
       std::nullopt, ""},
      {"1 as a 64-bit number, an expandable server",
       [] {
         ASSERT_EQ(Reg({"add", kKey, "/v", "ProxyEnable", "/t", "REG_QWORD", "/d", "1", "/f"}), 0);
         SetText("ProxyServer", "proxy.lan:3128", "REG_EXPAND_SZ");
       },
       "http://proxy.lan:3128", ""},
      {"1 without a server", [] { SetDword("ProxyEnable", 1); }, std::nullopt,
       std::string(platform::kValueNotFound)},
      {"ProxyEnable stored as text", [] { SetText("ProxyEnable", "1"); }, std::nullopt,
       "unexpected key value type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    c.write();
    auto got = request::getSystemProxy(platform::SystemProxySource());
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text, c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, c.proxy);
  }
}

// The whole way: the program, started as a player starts it, sends every record request through
// the proxy the registry names, and stores what the service holds.
TEST_F(RegistryProxy, RecordRequestsOfASyncGoThroughTheProxy) {
  testing::WindowsWorld world;
  testing::ForwardProxy proxy;
  SetDword("ProxyEnable", 1);
  SetText("ProxyServer", proxy.HostPort());

  testing::TempDir work;
  auto run = testing::RunWindows({TALLYGLASS_CLI_BINARY, "sync", "cn"}, work.path(),
                                 {{"USERPROFILE", testing::Utf8(world.Profile())}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto answer = nlohmann::json::parse(run.out);
  ASSERT_EQ(answer["DiffList"].size(), 2u);
  for (const auto& diff : answer["DiffList"]) {
    EXPECT_EQ(diff["Count"], testing::WindowsWorld::kPulls);
  }
  // Every request the service saw (six pages for each pool type with pulls, one for each
  // without) came through the proxy.
  const std::string url = world.service().Url("/gf2-gacha-record-cn/list");
  auto targets = proxy.Targets();
  EXPECT_GE(targets.size(), 2u * 6u);
  EXPECT_EQ(world.service().Requests().size(), targets.size());
  for (const auto& target : targets) EXPECT_EQ(target, url);
}

}  // namespace
}  // namespace tallyglass
