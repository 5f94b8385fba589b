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
  handler::BindApp(registry, app);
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

}  // namespace
}  // namespace tallyglass
