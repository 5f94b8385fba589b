// Discovery on Windows: the log below %USERPROFILE%, in the CN client's folder whose name is
// Chinese, read while the game holds it open for writing, and the data folder joined with
// backslashes.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/home_dir.h"
#include "platform/wide_text.h"
#include "service/acquisition/discovery.h"
#include "support/scoped_env.h"
#include "windows/world.h"

namespace tallyglass {
namespace {

using testing::U8;
using testing::Utf8;

TEST(WindowsDiscovery, ReadsTheCnLogBelowAProfileWhoseNamesAreNotAscii) {
  testing::WindowsWorld world;
  const auto profile = world.Profile();
  testing::ScopedEnv env;
  env.Set("USERPROFILE", Utf8(profile));

  auto home = platform::FindUserHome(service::GameLogPath(service::GameClient::CN));
  ASSERT_TRUE(home);
  EXPECT_EQ(home->dir, profile);
  EXPECT_TRUE(home->prefix.empty());
  EXPECT_TRUE(platform::WinePrefixes().empty());

  auto info = service::GetUserInfoCN();
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(info->Uid, testing::WindowsWorld::kUid);
  EXPECT_EQ(info->GameServer, "cn");
  EXPECT_EQ(info->GameAccessToken, testing::WindowsWorld::kToken);
  EXPECT_EQ(info->GameDataDir, world.ExpectedDataDir());
  EXPECT_EQ(info->GameDataDir.find('/'), std::string::npos) << info->GameDataDir;
  EXPECT_EQ(info->GachaRecordUrl, world.service().Url("/gf2-gacha-record-cn/list"));
}

TEST(WindowsDiscovery, ReadsALogTheGameHoldsOpenForWriting) {
  testing::WindowsWorld world;
  const auto profile = world.Profile();
  testing::ScopedEnv env;
  env.Set("USERPROFILE", Utf8(profile));
  const auto log = profile / U8(service::GameLogPath(service::GameClient::CN));
  // As a writer that lets others read and write: a reader asking to deny writers would fail.
  HANDLE writer = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  auto info = service::GetUserInfoCN();
  CloseHandle(writer);
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(info->Uid, testing::WindowsWorld::kUid);
}

TEST(WindowsDiscovery, WithoutAProfileOrALogTheMessagesAreTheUsualOnes) {
  testing::ScopedEnv env;
  env.Unset("USERPROFILE");
  auto none = service::GetUserInfoOS();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "Failed to get user home dir");

  testing::TempDir empty;
  env.Set("USERPROFILE", Utf8(empty.path() / U8("用户")));
  auto missing = service::GetUserInfoCN();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "Failed to read game log file(CN)");
}

// What a player without the game is told: where each log was looked for, the mainland client's
// folder whole (a path once taken through the ANSI code page came out as "å°å¥³å..."), in
// backslashes only, below a profile whose own name is not ASCII either.
TEST(WindowsDiscovery, TheLogLocationsNameTheFoldersWholeWithBackslashes) {
  testing::TempDir dir;
  const std::string profile = Utf8((dir.path() / U8("玩家")).make_preferred());
  testing::ScopedEnv env;
  env.Set("USERPROFILE", profile);
  const struct {
    service::GameClient client;
    std::string folder;
  } cases[] = {{service::GameClient::CN, "少女前线2：追放"},
               {service::GameClient::Oversea, "EXILIUM"}};
  for (const auto& c : cases) {
    auto location = service::GameLogLocation(c.client);
    ASSERT_TRUE(location);
    EXPECT_EQ(*location, profile + "\\AppData\\LocalLow\\SunBorn\\" + c.folder + "\\Player.log");
    EXPECT_EQ(location->find('/'), std::string::npos) << *location;
  }
}

// Wine gives the process a profile of its own (C:\users\<name>); the program takes it as it is.
TEST(WindowsDiscovery, TheSystemProfileIsUSERPROFILE) {
  wchar_t profile[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  ASSERT_GT(n, 0u);
  auto home = platform::FindUserHome(service::GameLogPath(service::GameClient::CN));
  ASSERT_TRUE(home);
  EXPECT_EQ(home->dir.native(), std::wstring(profile, n));
}

}  // namespace
}  // namespace tallyglass
