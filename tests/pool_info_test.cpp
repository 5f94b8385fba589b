#include "handler/pool_info.h"

#include <map>
#include <span>
#include <thread>

#include <gtest/gtest.h>

#include "db/records.h"
#include "db/settings.h"
#include "db/users.h"
#include "gamedata/table_writer.h"
#include "handler/app.h"
#include "proto/GachaData.pb.h"
#include "proto/GunData.pb.h"
#include "proto/GunWeaponData.pb.h"
#include "proto/LangPackageTableCnData.pb.h"
#include "proto/LangPackageTableJajpData.pb.h"
#include "service/statistics/table_cache.h"
#include "support/db_fixture.h"

namespace tallyglass::handler {
namespace {

using gamedata::WriteTable;
using testing::TempDir;

// Item ids of the worked example: U the featured doll, S another five-star (a weapon), F a
// four-star, T a three-star; P the pool that lists them.
constexpr std::int64_t U = 1029, S = 11047, F = 1001, T = 2001, P = 5001;

// An account on "cn" whose game data directory holds a small, consistent set of tables, and a
// registry to call GetPoolInfo through as the page does.
class PoolInfoTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    app_ = std::make_unique<App>(*db_);
    app_->Bind(registry_);
    AddItem(U, 10, 5, 901);
    AddItem(S, 20, 5, 902);
    AddItem(F, 10, 4, 903);
    AddItem(T, 20, 3, 904);
    AddItem(1027, 10, 5, 905);  // in the fallback non-up set
    AddItem(1026, 10, 5, 906);  // not in it
    AddItem(3001, 30, 5, 907);  // a five-star of neither doll nor weapon type
    AddItem(3002, 10, 4, 0, /*named=*/false);
    AddItem(3003, 10, 5, 0, /*named=*/false);
    AddItem(3004, 10, 5, 908);  // a doll without icon
    AddItem(3005, 20, 5, 909);  // a weapon without icon
    for (auto [id, text] :
         std::initializer_list<std::pair<std::int64_t, const char*>>{{901, "Ullrid"},
                                                                     {902, "Sabre"},
                                                                     {904, "Trident"},
                                                                     {905, "Qiongjiu"},
                                                                     {906, "Vepley"},
                                                                     {907, "Crate"},
                                                                     {908, "Ghost"},
                                                                     {909, "Blade"}}) {
      auto* row = texts_.add_units();
      row->set_id(id);
      row->set_content(text);
    }
    for (std::int64_t id : {U, std::int64_t{1027}, std::int64_t{1026}, std::int64_t{3003}}) {
      auto* gun = guns_.add_units();
      gun->set_id(id);
      gun->set_code("G" + std::to_string(id));
    }
    auto* weapon = weapons_.add_units();
    weapon->set_id(S);
    weapon->set_code("W" + std::to_string(S));
    auto* pool = pools_.add_units();
    pool->set_id(P);
    pool->set_gunupcharacter(std::to_string(U));
    pool->set_ratedesgun("5:" + std::to_string(U) + ",4:" + std::to_string(F) + ",3:3001");
    pool->set_ratedesweapon("5:" + std::to_string(S) + ",3:" + std::to_string(T));
    auto* plain = pools_.add_units();  // a pool without featured items
    plain->set_id(5002);
    plain->set_ratedesgun("5:1027:1026:" + std::to_string(U));
    WriteTables();
    auto id = db::InsertUser(*db_, model::User{0, 4242, "cn", game_.path().string(), ""});
    ASSERT_TRUE(id) << id.error().text;
    user_ = *id;
  }

  void AddItem(std::int64_t id, std::int64_t type, std::int64_t rank, std::int64_t text,
               bool named = true) {
    Item* item = items_.add_units();
    item->set_id(id);
    item->set_type(type);
    item->set_rank(rank);
    if (named) item->mutable_name()->set_id(text);
  }

  void WriteTables() {
    WriteTable(game_.path(), "", texts_);
    WriteTable(game_.path(), "", items_);
    WriteTable(game_.path(), "", guns_);
    WriteTable(game_.path(), "", weapons_);
    WriteTable(game_.path(), "", pools_);
  }

  // Stores pulls of pool type 1 (or pool_type), one second apart, oldest first.
  void Pulls(std::int64_t pool, std::initializer_list<std::int64_t> items) {
    Pulls(1, pool, items);
  }
  void Pulls(std::int64_t pool_type, std::int64_t pool, std::span<const std::int64_t> items) {
    std::vector<model::Record> records;
    for (std::int64_t item : items) {
      ++clock_;
      records.push_back(model::Record{static_cast<std::uint64_t>(clock_) * 1000, user_, pool_type,
                                      pool, item, clock_});
    }
    auto r = db::InsertRecords(*db_, records);
    ASSERT_TRUE(r) << r.error().text;
  }

  Reply Call(std::int64_t user, std::int64_t pool_type) {
    return registry_.Call("handler.App.GetPoolInfo", Json::array({user, pool_type}));
  }
  // ListPulls's answer as objects, newest first, turned back from the columns it comes in as the
  // page turns it (PullListTest pins the columns themselves); null stays null.
  Reply List(std::int64_t user, std::int64_t pool_type) {
    Reply reply = registry_.Call("handler.App.ListPulls", Json::array({user, pool_type}));
    if (reply.result.is_null()) return reply;
    const Json& c = reply.result;
    Json rows = Json::array();
    std::int64_t id = 0, timestamp = 0;
    for (size_t i = 0; i < c["Rank"].size(); ++i) {
      id += c["Id"][i].get<std::int64_t>();
      timestamp += c["Timestamp"][i].get<std::int64_t>();
      rows.push_back({{"Id", id},
                      {"Timestamp", timestamp},
                      {"ItemId", c["ItemId"][i]},
                      {"Name", c["Names"][c["Name"][i].get<size_t>()]},
                      {"Rank", c["Rank"][i]},
                      {"Pity", c["Pity"][i]},
                      {"IsUp", nullptr}});
    }
    for (const Json& i : c["Up"]) rows[i.get<size_t>()]["IsUp"] = true;
    for (const Json& i : c["Lost"]) rows[i.get<size_t>()]["IsUp"] = false;
    reply.result = std::move(rows);
    return reply;
  }

  // The call's reply and what it wrote to the log (standard output, where the log goes in tests).
  std::pair<Reply, std::string> CallLogged(std::int64_t user, std::int64_t pool_type) {
    ::testing::internal::CaptureStdout();
    Reply reply = Call(user, pool_type);
    return {reply, ::testing::internal::GetCapturedStdout()};
  }

  static Json Zero() {
    return Json::parse(R"({"storedCount":0,"recordList":null,"totalCount":0,"rank5Count":0,
      "rank4Count":0,"rank3Count":0,"rank5Rate":0.0,"rank4Rate":0.0,"rank3Rate":0.0,"rank5Avg":0.0,
      "rank5UpAvg":0.0,"missingCount":0,"missingRate":0.0})");
  }

  TempDir game_;
  LangPackageTableCnData texts_;
  ItemData items_;
  GunData guns_;
  GunWeaponData weapons_;
  GachaData pools_;
  std::unique_ptr<App> app_;
  Registry registry_;
  std::int64_t user_ = 0;
  std::int64_t clock_ = 1'700'000'000;
};

TEST_F(PoolInfoTest, WorkedWalk) {
  Pulls(P, {T, F, U, T, S, U, T});
  Reply reply = Call(user_, 1);
  ASSERT_FALSE(reply.error) << *reply.error;
  Json want = {
      {"storedCount", 1},
      {"recordList",
       {{{"Name", "Ullrid"},
         {"Icon", "Avatar_Head_G1029UP.png"},
         {"Count", 1},
         {"Timestamp", 1'700'000'006},
         {"IsMissing", false}},
        {{"Name", "Sabre"},
         {"Icon", "W11047_256.png"},
         {"Count", 2},
         {"Timestamp", 1'700'000'005},
         {"IsMissing", true}},
        {{"Name", "Ullrid"},
         {"Icon", "Avatar_Head_G1029UP.png"},
         {"Count", 3},
         {"Timestamp", 1'700'000'003},
         {"IsMissing", false}}}},
      {"totalCount", 7},
      {"rank5Count", 3},
      {"rank4Count", 1},
      {"rank3Count", 3},
      {"rank5Rate", 3.0 / 7},
      {"rank4Rate", 1.0 / 7},
      {"rank3Rate", 3.0 / 7},
      {"rank5Avg", 7.0 / 3},
      {"rank5UpAvg", 3.5},
      {"missingCount", 1},
      {"missingRate", 0.5},
  };
  EXPECT_EQ(reply.result.dump(), want.dump());
  // Another pool type of the same account has no records.
  reply = Call(user_, 3);
  ASSERT_FALSE(reply.error) << *reply.error;
  EXPECT_EQ(reply.result.dump(), Zero().dump());
}

TEST_F(PoolInfoTest, WalkCases) {
  // clang-format off
  struct Case {
    const char* name;
    std::int64_t pool;
    std::vector<std::int64_t> items;
    // storedCount, totalCount, rank5, rank4, rank3, missing
    std::array<std::int64_t, 6> counts;
    double missing_rate, rank5_avg, rank5_up_avg;
    std::vector<std::pair<std::int64_t, bool>> chips;  // newest first: Count, IsMissing
  } cases[] = {
      {"no five-star", P, {T, F, T}, {3, 3, 0, 1, 2, 0}, 0, 0, 0, {}},
      {"pool without featured items has no non-up", 5002, {1027, U, 1026}, {0, 3, 3, 0, 0, 0}, 0, 1, 1,
       {{1, false}, {1, false}, {1, false}}},
      {"absent pool: item rank and fallback set", 999, {F, 1027, T, 1026, 1027}, {0, 5, 3, 1, 1, 2}, 1.0, 5.0 / 3, 5,
       {{1, true}, {2, false}, {2, true}}},
      // Only a five-star after an up one is contested, so a run of non-ups counts once.
      {"non-up streak is contested once", P, {S, S, S, U}, {0, 4, 4, 0, 0, 3}, 3.0, 1, 4,
       {{1, false}, {1, true}, {1, true}, {1, true}}},
      {"four-star without name needs none", 999, {3002, 3002}, {2, 2, 0, 2, 0, 0}, 0, 0, 0, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM `record`"));
    std::vector<model::Record> records;
    for (std::int64_t item : c.items) {
      ++clock_;
      records.push_back(
          {static_cast<std::uint64_t>(clock_) * 1000, user_, 1, c.pool, item, clock_});
    }
    ASSERT_TRUE(db::InsertRecords(*db_, records));
    Reply reply = Call(user_, 1);
    ASSERT_FALSE(reply.error) << *reply.error;
    const Json& r = reply.result;
    EXPECT_EQ(r["storedCount"], c.counts[0]);
    EXPECT_EQ(r["totalCount"], c.counts[1]);
    EXPECT_EQ(r["rank5Count"], c.counts[2]);
    EXPECT_EQ(r["rank4Count"], c.counts[3]);
    EXPECT_EQ(r["rank3Count"], c.counts[4]);
    EXPECT_EQ(r["missingCount"], c.counts[5]);
    EXPECT_DOUBLE_EQ(r["missingRate"].get<double>(), c.missing_rate);
    EXPECT_DOUBLE_EQ(r["rank5Avg"].get<double>(), c.rank5_avg);
    EXPECT_DOUBLE_EQ(r["rank5UpAvg"].get<double>(), c.rank5_up_avg);
    double total = static_cast<double>(c.counts[1]);
    EXPECT_DOUBLE_EQ(r["rank5Rate"].get<double>(), c.counts[2] / total);
    EXPECT_DOUBLE_EQ(r["rank4Rate"].get<double>(), c.counts[3] / total);
    EXPECT_DOUBLE_EQ(r["rank3Rate"].get<double>(), c.counts[4] / total);
    std::vector<std::pair<std::int64_t, bool>> chips;
    if (!r["recordList"].is_null()) {
      for (const auto& chip : r["recordList"]) chips.emplace_back(chip["Count"], chip["IsMissing"]);
    }
    EXPECT_EQ(chips, c.chips);
    if (c.chips.empty()) {
      EXPECT_TRUE(r["recordList"].is_null());
    }
  }
}

TEST_F(PoolInfoTest, UnknownRankIsCountedAndWarned) {
  Pulls(P, {T, 1027, U});  // 1027 is in none of P's lists
  auto [reply, log] = CallLogged(user_, 1);
  ASSERT_FALSE(reply.error) << *reply.error;
  EXPECT_EQ(reply.result["totalCount"], 3);
  EXPECT_EQ(reply.result["rank3Count"], 1);
  EXPECT_EQ(reply.result["rank5Count"], 1);
  EXPECT_EQ(reply.result["recordList"][0]["Count"], 3) << "the unranked pull counts toward pity";
  auto line = Json::parse(log);
  EXPECT_EQ(line["level"], "warn");
  EXPECT_EQ(line["poolId"], P);
  EXPECT_EQ(line["itemId"], 1027);
  EXPECT_EQ(line["message"], "unknown rank");
  std::vector<std::string> keys;
  for (auto& [k, v] : line.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "poolId", "itemId", "time", "message"}));
}

TEST_F(PoolInfoTest, IconsByItemType) {
  Pulls(999, {3001});
  Reply reply = Call(user_, 1);
  ASSERT_FALSE(reply.error) << *reply.error;
  EXPECT_EQ(reply.result["recordList"][0]["Icon"], "Avatar_Head_Unknown_Spine.png");
  EXPECT_EQ(reply.result["recordList"][0]["Name"], "Crate");
}

TEST_F(PoolInfoTest, RecordFailuresNameTheIdAndAreNotLogged) {
  // clang-format off
  struct Case {
    std::int64_t item;
    const char* error;
  } cases[] = {
      {424242, "error occurred when get item data by id:424242"},
      {3003, "error occurred when get item name by id:3003"},  // no name reference at all
      {3004, "error occurred when get doll icon by id 3004"},
      {3005, "error occurred when get weapon icon by id 3005"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM `record`"));
    Pulls(999, {F, U, c.item, T});  // every other record is fine
    auto [reply, log] = CallLogged(user_, 1);
    EXPECT_EQ(reply.error, c.error);
    EXPECT_TRUE(reply.result.is_null());
    EXPECT_EQ(log, "");
  }
  // A five-star whose name text is missing from the language table.
  texts_.mutable_units()->RemoveLast();
  texts_.mutable_units()->RemoveLast();
  WriteTables();
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM `record`"));
  Pulls(999, {3004});
  EXPECT_EQ(Call(user_, 1).error, "error occurred when get item name by id:3004");
}

TEST_F(PoolInfoTest, TableFailuresAnswerFixedTextsAndLogTheCause) {
  Pulls(P, {T});
  // clang-format off
  struct Case {
    const char* file;  // removed (all earlier ones removed too)
    const char* error;
  } cases[] = {
      {"Table/GachaData.bytes", "error occurred when get gacha pool map"},
      {"Table/GunWeaponData.bytes", "error occurred when get weapon icon map"},
      {"Table/GunData.bytes", "error occurred when get doll icon map"},
      {"Table/ItemData.bytes", "error occurred when get item map"},
      {"Table/LangPackageTableCnData.bytes", "error occurred when get lang map"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(game_ / c.file);
    auto [reply, log] = CallLogged(user_, 1);
    EXPECT_EQ(reply.error, c.error);
    auto line = Json::parse(log);
    EXPECT_EQ(line["level"], "error");
    EXPECT_EQ(line["error"], "open " + (game_ / c.file).string() + ": No such file or directory");
    EXPECT_FALSE(line.contains("message"));
  }
}

TEST_F(PoolInfoTest, BadPoolTextFailsThePoolMap) {
  pools_.add_units()->set_weaponupitem("11001,");
  WriteTables();
  auto [reply, log] = CallLogged(user_, 1);
  EXPECT_EQ(reply.error, "error occurred when get gacha pool map");
  EXPECT_EQ(Json::parse(log)["error"], "parsing \"\": invalid syntax");
}

TEST_F(PoolInfoTest, StoreFailures) {
  Pulls(P, {T});
  Exec("ALTER TABLE `record` RENAME TO `gone`");
  auto [reply, log] = CallLogged(user_, 1);
  EXPECT_EQ(reply.error, "error occurred when get user record list by poolType from db");
  EXPECT_EQ(Json::parse(log)["error"], "no such table: record");

  // The user and the setting: the store's own text goes to the page, nothing is logged.
  Exec("DROP TABLE `setting`");
  std::tie(reply, log) = CallLogged(user_, 1);
  ASSERT_TRUE(reply.error);
  EXPECT_NE(reply.error->find("no such table: setting"), std::string::npos) << *reply.error;
  EXPECT_EQ(log, "");
  Exec("DROP TABLE `user`");
  std::tie(reply, log) = CallLogged(user_, 1);
  ASSERT_TRUE(reply.error);
  EXPECT_NE(reply.error->find("no such table: user"), std::string::npos) << *reply.error;
  EXPECT_EQ(log, "");
}

TEST_F(PoolInfoTest, LanguageSettingPicksTheNameTable) {
  // An overseas account reads its pool tables from the server folder and names from the
  // language table of the chosen language.
  WriteTable(game_.path(), "jp", items_);
  WriteTable(game_.path(), "jp", guns_);
  WriteTable(game_.path(), "jp", weapons_);
  WriteTable(game_.path(), "jp", pools_);
  LangPackageTableJajpData ja;
  auto* row = ja.add_units();
  row->set_id(901);
  row->set_content("ウルリド");
  WriteTable(game_.path(), "", ja);
  auto id = db::InsertUser(*db_, model::User{0, 77, "jp", game_.path().string(), ""});
  ASSERT_TRUE(id);
  ASSERT_TRUE(db::InsertSetting(**db_->Acquire(), model::Setting{"lang", "ja"}));
  std::vector<model::Record> records{{1000, *id, 1, P, U, 1}};
  ASSERT_TRUE(db::InsertRecords(*db_, records));
  Reply reply = Call(*id, 1);
  ASSERT_FALSE(reply.error) << *reply.error;
  EXPECT_EQ(reply.result["recordList"][0]["Name"], "ウルリド");
  // The "cn" account ignores the language setting.
  Pulls(P, {U});
  EXPECT_EQ(Call(user_, 1).result["recordList"][0]["Name"], "Ullrid");
}

TEST_F(PoolInfoTest, UserWithoutStoredRowLooksInTheWorkingDirectory) {
  TempDir elsewhere;
  testing::ScopedChdir cd(elsewhere.path());
  auto [reply, log] = CallLogged(user_ + 100, 1);
  EXPECT_EQ(reply.error, "error occurred when get lang map");
  EXPECT_EQ(Json::parse(log)["error"],
            "open Table/LangPackageTableEnusData.bytes: No such file or directory");
}

TEST_F(PoolInfoTest, ConcurrentCallsAgree) {
  Pulls(P, {T, F, U, T, S, U, T});
  service::SharedTableCache().Clear();
  std::string want = Call(user_, 1).result.dump();
  service::SharedTableCache().Clear();
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      Reply reply = Call(user_, 1);
      got[i] = reply.error ? *reply.error : reply.result.dump();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}

TEST_F(PoolInfoTest, ArgumentsMustBeIntegers) {
  Reply reply = registry_.Call("handler.App.GetPoolInfo", std::string_view("[1.5, 1]"));
  ASSERT_TRUE(reply.error);
  EXPECT_TRUE(reply.error->starts_with("error parsing arguments: ")) << *reply.error;
  reply = registry_.Call("handler.App.GetPoolInfo", std::string_view("[\"1\", 1]"));
  ASSERT_TRUE(reply.error);
  EXPECT_TRUE(reply.error->starts_with("error parsing arguments: ")) << *reply.error;
}

// The pull list, newest first: rank, pity and up or lost per pull, for small histories.
TEST_F(PoolInfoTest, ListPullsRanksPityAndUpOrLost) {
  struct Pull {
    std::int64_t item;
    int rank;
    std::int64_t pity;
    Json is_up;  // null, true or false
    const char* name;
  };
  // clang-format off
  struct Case {
    const char* name;
    std::int64_t pool_type, pool;
    std::vector<Pull> oldest_first;
  } cases[] = {
      {"four-star pity runs from the last four- or five-star", 3, P,
       {{T, 3, 1, nullptr, "Trident"}, {F, 4, 2, nullptr, ""}, {U, 5, 3, true, "Ullrid"},
        {T, 3, 1, nullptr, "Trident"}, {F, 4, 2, nullptr, ""}, {S, 5, 3, false, "Sabre"},
        {F, 4, 1, nullptr, ""}, {U, 5, 2, true, "Ullrid"}}},
      {"up or lost only in pool types 3 and 4", 4, P,
       {{S, 5, 1, false, "Sabre"}, {U, 5, 1, true, "Ullrid"}}},
      {"no up or lost in other pool types", 1, P,
       {{S, 5, 1, nullptr, "Sabre"}, {U, 5, 1, nullptr, "Ullrid"}}},
      {"an unranked pull is rank 0, pity 1, and counts toward the next", 3, P,
       {{1027, 0, 1, nullptr, "Qiongjiu"}, {F, 4, 2, nullptr, ""}, {1027, 0, 1, nullptr, "Qiongjiu"},
        {U, 5, 4, true, "Ullrid"}}},
      {"absent pool: item rank and fallback set", 3, 999,
       {{F, 4, 1, nullptr, ""}, {1027, 5, 2, false, "Qiongjiu"}, {1026, 5, 1, true, "Vepley"},
        {3002, 4, 1, nullptr, ""}}},
      {"pool without featured items loses nothing", 3, 5002,
       {{1027, 5, 1, true, "Qiongjiu"}, {1026, 5, 1, true, "Vepley"}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM `record`"));
    std::vector<std::int64_t> items;
    for (const auto& p : c.oldest_first) items.push_back(p.item);
    Pulls(c.pool_type, c.pool, items);
    Reply reply = List(user_, c.pool_type);
    ASSERT_FALSE(reply.error) << *reply.error;
    ASSERT_TRUE(reply.result.is_array());
    ASSERT_EQ(reply.result.size(), c.oldest_first.size());
    std::uint64_t previous_id = UINT64_MAX;
    for (size_t i = 0; i < c.oldest_first.size(); ++i) {
      const Pull& want = c.oldest_first[c.oldest_first.size() - 1 - i];
      const Json& got = reply.result[i];
      SCOPED_TRACE(got.dump());
      EXPECT_LT(got["Id"].get<std::uint64_t>(), previous_id) << "newest first";
      previous_id = got["Id"];
      EXPECT_EQ(got["Timestamp"].get<std::int64_t>() * 1000, got["Id"].get<std::int64_t>());
      EXPECT_EQ(got["ItemId"], want.item);
      EXPECT_EQ(got["Name"], want.name);
      EXPECT_EQ(got["Rank"], want.rank);
      EXPECT_EQ(got["Pity"], want.pity);
      EXPECT_EQ(got["IsUp"], want.is_up);
    }
  }
}

// The list and the statistics walk the same records: the counts per rank agree, the five-stars'
// pity are the chips' counts, and the pulls since the last five-star are the pity progress.
TEST_F(PoolInfoTest, ListPullsAgreesWithTheStatistics) {
  const std::vector<std::int64_t> history[] = {
      {T, F, U, T, S, U, T}, {S, S, S, U}, {T, T, F, F, 1027, T}, {U, U, U}, {F}};
  for (const auto& items : history) {
    SCOPED_TRACE(Json(items).dump());
    ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM `record`"));
    Pulls(3, P, items);
    Reply stats = Call(user_, 3);
    Reply list = List(user_, 3);
    ASSERT_FALSE(stats.error) << *stats.error;
    ASSERT_FALSE(list.error) << *list.error;
    std::map<int, std::int64_t> per_rank;
    std::vector<std::int64_t> five_pity;
    std::int64_t since_last_five = 0;
    bool seen_five = false;
    for (const Json& pull : list.result) {
      ++per_rank[pull["Rank"].get<int>()];
      if (pull["Rank"] == 5) {
        five_pity.push_back(pull["Pity"]);
        seen_five = true;
      }
      if (!seen_five) ++since_last_five;
    }
    EXPECT_EQ(static_cast<std::int64_t>(list.result.size()), stats.result["totalCount"]);
    EXPECT_EQ(per_rank[5], stats.result["rank5Count"]);
    EXPECT_EQ(per_rank[4], stats.result["rank4Count"]);
    EXPECT_EQ(per_rank[3], stats.result["rank3Count"]);
    EXPECT_EQ(since_last_five, stats.result["storedCount"]);
    std::vector<std::int64_t> chips;
    if (!stats.result["recordList"].is_null()) {
      for (const Json& chip : stats.result["recordList"]) chips.push_back(chip["Count"]);
    }
    EXPECT_EQ(five_pity, chips);
  }
}

// The columns themselves, exactly, for a few pulls: names said once in order of first use, Id and
// Timestamp as differences (down, level), up and lost by position. The page's decoder is tested
// on this same answer (frontend/src/bridge.test.ts).
TEST(PullListTest, AnswersAColumnAFieldWithEachNameOnce) {
  PullList list{{
      {1733000002001, 1733000002, 1027, "Qiongjiu", 5, 62, true},
      {1733000001002, 1733000001, 3002, "", 4, 3, std::nullopt},
      {1733000001001, 1733000001, 7, "Bottle", 3, 1, std::nullopt},
      {1733000000001, 1733000000, 1026, "Suomi", 5, 77, false},
      {1733000003001, 1733000003, 7, "Bottle", 0, 1, std::nullopt},
  }};
  EXPECT_EQ(Json(list), Json::parse(R"({
    "Names": ["Qiongjiu", "", "Bottle", "Suomi"],
    "Id": [1733000002001, -999, -1, -1000, 3000],
    "Timestamp": [1733000002, -1, 0, -1, 3],
    "ItemId": [1027, 3002, 7, 1026, 7],
    "Name": [0, 1, 2, 3, 2],
    "Rank": [5, 4, 3, 5, 0],
    "Pity": [62, 3, 1, 77, 1],
    "Up": [0],
    "Lost": [3],
    "Manual": []})"));
  EXPECT_TRUE(Json(PullList{}).is_null());
}

TEST_F(PoolInfoTest, ListPullsEmptyHistoryAndErrorsAreThoseOfTheStatistics) {
  Reply empty = List(user_, 3);
  ASSERT_FALSE(empty.error) << *empty.error;
  EXPECT_TRUE(empty.result.is_null());

  for (std::int64_t bad : {std::int64_t{424242}, std::int64_t{3003}, std::int64_t{3004}}) {
    SCOPED_TRACE(bad);
    ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM `record`"));
    Pulls(999, {F, U, bad, T});
    Reply stats = Call(user_, 1);
    Reply list = List(user_, 1);
    ASSERT_TRUE(stats.error);
    EXPECT_EQ(list.error, stats.error);
    EXPECT_TRUE(list.result.is_null());
  }
  std::filesystem::remove(game_ / "Table/ItemData.bytes");
  service::SharedTableCache().Clear();
  auto [reply, log] = CallLogged(user_, 1);
  EXPECT_EQ(List(user_, 1).error, reply.error);
  EXPECT_EQ(reply.error, "error occurred when get item map");
}

}  // namespace
}  // namespace tallyglass::handler
