// The generated game data directory must be one the program reads without a single error, for
// every server folder and language, and generated pulls must walk cleanly through GetPoolInfo.
#include "gamedata/game_data.h"

#include <set>

#include <gtest/gtest.h>

#include "db/records.h"
#include "db/settings.h"
#include "db/users.h"
#include "handler/app.h"
#include "service/statistics/game_tables.h"
#include "support/db_fixture.h"
#include "support/run_process.h"

namespace tallyglass::gamedata {
namespace {

using testing::TempDir;

class GeneratedDataTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    GameDataOptions options;
    options.seed = 11;
    options.overseas = "intl";
    data_ = WriteGameData(game_.path(), options);
  }
  TempDir game_;
  GeneratedGameData data_;
};

TEST_F(GeneratedDataTest, EveryLookupReadsIt) {
  std::string dir = game_.path().string();
  auto types = service::GetGachaPoolTypeList(dir);
  ASSERT_TRUE(types) << types.error().text;
  EXPECT_EQ(*types, data_.poolTypes);
  for (const char* server : {"cn", "intl"}) {
    SCOPED_TRACE(server);
    auto pools = service::GetGachaPoolMap(dir, server);
    ASSERT_TRUE(pools) << pools.error().text;
    ASSERT_EQ((*pools)->size(), data_.pools.size());
    for (const auto& pool : data_.pools) {
      const auto& read = (*pools)->at(pool.id);
      auto same = [](const service::IdSet& read, const std::vector<std::int64_t>& written) {
        return std::set<std::int64_t>(read.begin(), read.end()) ==
               std::set<std::int64_t>(written.begin(), written.end());
      };
      EXPECT_TRUE(same(read.UpItem, pool.up)) << pool.id;
      EXPECT_TRUE(same(read.Rank5Item, pool.rank5)) << pool.id;
      EXPECT_TRUE(same(read.Rank4Item, pool.rank4)) << pool.id;
      EXPECT_TRUE(same(read.Rank3Item, pool.rank3)) << pool.id;
    }
    auto dolls = service::GetDollIconMap(dir, server);
    ASSERT_TRUE(dolls) << dolls.error().text;
    EXPECT_EQ((*dolls)->size(), data_.dolls.size());
    auto weapons = service::GetWeaponIconMap(dir, server);
    ASSERT_TRUE(weapons) << weapons.error().text;
    EXPECT_EQ((*weapons)->size(), data_.weapons.size());
    auto items = service::GetItemDataMap(dir, server);
    ASSERT_TRUE(items) << items.error().text;
    for (const char* lang : {"zh-CN", "zh-TW", "en", "ja", "kr"}) {
      auto texts = service::GetLangDataMap(dir, server, lang);
      ASSERT_TRUE(texts) << lang << ": " << texts.error().text;
      for (const auto& [id, item] : **items) {
        ASSERT_TRUE((*texts)->contains(item->name().id())) << "item " << id << " has no name";
      }
    }
  }
}

TEST_F(GeneratedDataTest, GeneratedPullsWalkCleanly) {
  auto user = db::InsertUser(*db_, model::User{0, 1, "intl", game_.path().string(), ""});
  ASSERT_TRUE(user);
  ASSERT_TRUE(db::InsertSetting(**db_->Acquire(), model::Setting{"lang", "ja"}));
  handler::App app(*db_);
  for (std::int64_t type : data_.poolTypes) {
    SCOPED_TRACE(type);
    auto pulls = GeneratePulls(data_, type, 500, 3);
    ASSERT_EQ(pulls.size(), 500u);
    std::vector<model::Record> records;
    for (const auto& p : pulls) {
      if (!records.empty()) {
        ASSERT_GT(p.id, records.back().Id);
      }
      records.push_back({p.id, *user, type, p.poolId, p.itemId, p.timestamp});
    }
    ASSERT_TRUE(db::InsertRecords(*db_, records));
    auto info = app.statistics().GetPoolInfo(*user, type);
    ASSERT_TRUE(info) << info.error().text;
    EXPECT_EQ(info->TotalCount, 500);
    EXPECT_EQ(info->Rank5Count + info->Rank4Count + info->Rank3Count, 500) << "every pull ranked";
    EXPECT_GT(info->Rank5Count, 2);
    EXPECT_GE(info->Rank4Count, 50);
  }
}

TEST(GamedataTool, SameSeedSameBytes) {
  TempDir a, b;
  for (auto* dir : {&a, &b}) {
    auto r = testing::RunProcess({TALLYGLASS_GAMEDATA_TOOL, dir->path().string(), "--seed", "5",
                                  "--lang-rows", "500", "--overseas", "jp"},
                                 dir->path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
  }
  for (const char* file : {"Table/GachaData.bytes", "Table/jp/ItemData.bytes",
                           "Table/LangPackageTableKokrData.bytes"}) {
    std::string bytes = testing::ReadFile(a / file);
    EXPECT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes, testing::ReadFile(b / file)) << file;
  }
  auto bad = testing::RunProcess({TALLYGLASS_GAMEDATA_TOOL, a.path().string(), "--size", "huge"},
                                 a.path());
  EXPECT_EQ(bad.exit_code, 2);
}

TEST(GamedataTool, HistoryAgreesWithTheTablesNewestFirst) {
  TempDir dir;
  auto history = (dir / "history.json").string();
  auto r = testing::RunProcess({TALLYGLASS_GAMEDATA_TOOL, (dir / "game").string(), "--history",
                                history, "--pulls", "1:120,3:40"},
                               dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  auto j = nlohmann::json::parse(testing::ReadFile(history));
  ASSERT_EQ(j["pools"].size(), 2u);
  EXPECT_EQ(j["pools"]["1"].size(), 120u);
  EXPECT_EQ(j["pools"]["3"].size(), 40u);
  auto items = service::GetItemDataMap((dir / "game").string(), "cn");
  ASSERT_TRUE(items) << items.error().text;
  for (const auto& [type, pulls] : j["pools"].items()) {
    std::int64_t newer = INT64_MAX;
    for (const auto& pull : pulls) {
      EXPECT_LE(pull["time"].get<std::int64_t>(), newer) << type;
      newer = pull["time"];
      EXPECT_TRUE((*items)->contains(pull["item"].get<std::int64_t>())) << pull.dump();
    }
  }
  // --history and --pulls come together.
  EXPECT_EQ(testing::RunProcess({TALLYGLASS_GAMEDATA_TOOL, (dir / "g2").string(), "--history",
                                 history},
                                dir.path())
                .exit_code,
            2);
}

}  // namespace
}  // namespace tallyglass::gamedata
