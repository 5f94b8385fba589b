// The main path end to end: a player's log and a generated game data directory, the fake record
// service, the bound synchronisation, and the statistics reading the stored pulls back.
#include <gtest/gtest.h>

#include "db/records.h"
#include "db/users.h"
#include "fake_record_service.h"
#include "gamedata/game_data.h"
#include "handler/app.h"
#include "platform/path.h"
#include "service/acquisition/discovery.h"
#include "support/db_fixture.h"
#include "support/game_log.h"
#include "support/scoped_env.h"

namespace tallyglass {
namespace {

class SyncEndToEnd : public testing::DbTest {};

TEST_F(SyncEndToEnd, LogTablesServiceStoreAndStatistics) {
  const std::string token = "e2e-token";
  const auto gameDir = dir_ / "Games/GF2/GF2_Data";
  auto data = gamedata::WriteGameData(gameDir / "LocalCache/Data", gamedata::GameDataOptions{});
  ASSERT_GE(data.poolTypes.size(), 2u);

  fake::FakeRecordService service(token, 10);
  ASSERT_GT(service.Start(), 0);
  const std::int64_t types[] = {data.poolTypes[0], data.poolTypes[1]};
  std::map<std::int64_t, std::vector<gamedata::Pull>> pulls;  // oldest first, with their ids
  for (std::int64_t type : types) {
    pulls[type] = gamedata::GeneratePulls(data, type, 157, static_cast<std::uint64_t>(type));
    std::vector<fake::Pull> newestFirst;
    for (auto it = pulls[type].rbegin(); it != pulls[type].rend(); ++it) {
      newestFirst.push_back(fake::Pull{it->poolId, it->itemId, it->timestamp});
    }
    service.SetHistory(type, newestFirst);
  }

  testing::ScopedEnv env;
  testing::TempDir profile;
  env.Set("USERPROFILE", profile.path().string());
  testing::WriteFile(
      profile.path() / platform::PathFromUtf8(service::GameLogPath(service::GameClient::CN)),
      testing::CnPlayerLog(gameDir.string(), service.Url(), token, 20240101, "\r\n"));

  handler::App app(*db_);
  handler::Registry registry;
  app.Bind(registry);
  auto sync = registry.Call("handler.App.SyncRecordsCN", handler::Json::array());
  ASSERT_FALSE(sync.error) << *sync.error;
  handler::Json wantDiff = handler::Json::array();
  for (std::int64_t type : types) wantDiff.push_back({{"PoolType", type}, {"Count", 157}});
  EXPECT_EQ(sync.result["DiffList"], wantDiff);

  auto user = db::FindUser(*db_, 20240101, "cn");
  ASSERT_TRUE(user && *user);
  for (std::int64_t type : types) {
    SCOPED_TRACE(type);
    auto stored = db::ListRecords(*db_, (*user)->Id, type);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), pulls[type].size());
    for (size_t i = 0; i < stored->size(); ++i) {
      EXPECT_EQ((*stored)[i].Id, pulls[type][i].id);
      EXPECT_EQ((*stored)[i].ItemId, pulls[type][i].itemId);
      EXPECT_EQ((*stored)[i].PoolId, pulls[type][i].poolId);
    }
    auto info = registry.Call("handler.App.GetPoolInfo", handler::Json::array({(*user)->Id, type}));
    ASSERT_FALSE(info.error) << *info.error;
    EXPECT_EQ(info.result["totalCount"], 157);
    EXPECT_EQ(info.result["rank5Count"].get<int>() + info.result["rank4Count"].get<int>() +
                  info.result["rank3Count"].get<int>(),
              157);
    EXPECT_GE(info.result["rank5Count"].get<int>(), 1);  // hard pity falls within 157 pulls
  }
}

// A failed synchronisation answers its fixed text and, beside it, the cause the page and the
// command word their second line by: a service that cannot be reached, a login it turns away, or
// anything else.
TEST_F(SyncEndToEnd, AFailedSynchronisationCarriesItsCause) {
  const std::string token = "e2e-token";
  const auto gameDir = dir_ / "Games/GF2/GF2_Data";
  auto data = gamedata::WriteGameData(gameDir / "LocalCache/Data", gamedata::GameDataOptions{});
  fake::FakeRecordService service(token, 10);
  ASSERT_GT(service.Start(), 0);
  service.SetHistory(data.poolTypes[0], {fake::Pull{1, 2, 3}});
  const std::string url = service.Url();

  testing::ScopedEnv env;
  // Retries of an unreachable service wait a hundredth of their time.
  env.Set("TALLYGLASS_TEST_SYNC_PACE", "fast");
  testing::TempDir profile;
  env.Set("USERPROFILE", profile.path().string());
  auto writeLog = [&](const std::string& serviceUrl, const std::string& loginToken) {
    testing::WriteFile(
        profile.path() / platform::PathFromUtf8(service::GameLogPath(service::GameClient::CN)),
        testing::CnPlayerLog(gameDir.string(), serviceUrl, loginToken, 20240101, "\r\n"));
  };
  handler::App app(*db_);
  handler::Registry registry;
  app.Bind(registry);

  struct Case {
    const char* name;
    std::string login;
    fake::Fault fault;
    bool stopped;
    const char* cause;
  };
  fake::Fault forbidden;
  forbidden.kind = fake::FaultKind::Raw;
  forbidden.status = 403;
  forbidden.body = "<html>Forbidden</html>";
  fake::Fault unauthorised = forbidden;
  unauthorised.status = 401;
  fake::Fault missing = forbidden;
  missing.status = 404;
  const Case cases[] = {
      {"an expired login the service names", "expired-token", {}, false, "refused"},
      {"HTTP 401", token, unauthorised, false, "refused"},
      {"HTTP 403", token, forbidden, false, "refused"},
      {"HTTP 404", token, missing, false, "other"},
      {"a service that is down", token, {}, true, "unreachable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeLog(url, c.login);
    service.SetFault(c.fault);
    if (c.stopped) service.Stop();
    auto sync = registry.Call("handler.App.SyncRecordsCN", handler::Json::array());
    ASSERT_TRUE(sync.error);
    EXPECT_EQ(*sync.error, "Failed to fetch gacha record list");
    ASSERT_TRUE(sync.cause);
    EXPECT_EQ(*sync.cause, c.cause);
  }
  // A call that never reached its method has no cause to tell.
  auto unknown = registry.Call("handler.App.NoSuchMethod", handler::Json::array());
  ASSERT_TRUE(unknown.error);
  EXPECT_FALSE(unknown.cause);
}

}  // namespace
}  // namespace tallyglass
