// An imported history on a machine without the account's game tables (a new computer, a history
// restored from an export), imported into a fresh folder through the bound methods as the page
// does: the statistics and the list name the pulls from another place that holds the tables, or
// else from the names and ranks the file carried.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/users.h"
#include "gamedata/game_data.h"
#include "handler/app.h"
#include "platform/path.h"
#include "service/acquisition/discovery.h"
#include "support/db_fixture.h"
#include "support/game_log.h"
#include "support/scoped_env.h"

namespace tallyglass::handler {
namespace {

constexpr const char* kInfo =
    R"("info": {"export_app": "test", "export_app_version": "1", "export_timestamp": 1765950000,
               "version": "v1.0"})";

// Pool type 3 of a cn account: two three-stars, a four-star, a three-star, the five-star and one
// more three-star. The last item is named in no row, as an export leaves out an item it has no
// name for.
const std::string kNamedJson = std::string("{") + kInfo + R"(, "gfl2": [
  {"uid": "100200300", "server": "cn", "timezone": 8, "lang": "en", "list": [
    {"pool_type": "3", "pool_id": "30001", "item_id": "2001", "timestamp": "1734000000", "name": "Ammo Box", "rank": "3"},
    {"pool_type": "3", "pool_id": "30001", "item_id": "2001", "timestamp": "1734000001", "name": "Ammo Box", "rank": "3"},
    {"pool_type": "3", "pool_id": "30001", "item_id": "2002", "timestamp": "1734000002", "name": "Colphne", "rank": "4"},
    {"pool_type": "3", "pool_id": "30001", "item_id": "2001", "timestamp": "1734000003", "name": "Ammo Box", "rank": "3"},
    {"pool_type": "3", "pool_id": "30001", "item_id": "1025", "timestamp": "1734000004", "name": "Qiongjiu", "rank": "5"},
    {"pool_type": "3", "pool_id": "30001", "item_id": "2009", "timestamp": "1734000005"}]}]})";

// The same pulls as the CSV table writes them.
const std::string kNamedCsv =
    "uid,server,pool_type,pool_name,id,timestamp,time,timezone,pool_id,item_id,name,rank\r\n"
    "100200300,cn,3,Targeted Procurement,1734000000000,1734000000,,8,30001,2001,Ammo Box,3\r\n"
    "100200300,cn,3,Targeted Procurement,1734000001000,1734000001,,8,30001,2001,Ammo Box,3\r\n"
    "100200300,cn,3,Targeted Procurement,1734000002000,1734000002,,8,30001,2002,Colphne,4\r\n"
    "100200300,cn,3,Targeted Procurement,1734000003000,1734000003,,8,30001,2001,Ammo Box,3\r\n"
    "100200300,cn,3,Targeted Procurement,1734000004000,1734000004,,8,30001,1025,\"Qiongjiu\",5\r\n"
    "100200300,cn,3,Targeted Procurement,1734000005000,1734000005,,8,30001,2009,,\r\n";

class ImportedNames : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // No game on this machine: no user profile with the game's log.
    env_.Set("USERPROFILE", profile_.path().string());
    env_.Set("WINEPREFIX", profile_.path().string());
    app_ = std::make_unique<App>(*db_);
    app_->Bind(registry_);
  }

  Reply Call(const char* name, Json args) {
    return registry_.Call(std::string("handler.App.") + name, args);
  }

  std::int64_t UserId(std::uint64_t uid, const char* server) {
    auto user = db::FindUser(*db_, uid, server);
    EXPECT_TRUE(user && *user);
    return user && *user ? (**user).Id : 0;
  }

  testing::ScopedEnv env_;
  testing::TempDir profile_;
  std::unique_ptr<App> app_;
  Registry registry_;
};

TEST_F(ImportedNames, WithoutGameTablesTheFilesNamesAndRanksShowAndSaySo) {
  for (const auto& [format, file] : {std::pair{"json", kNamedJson}, std::pair{"csv", kNamedCsv}}) {
    SCOPED_TRACE(format);
    Exec("DELETE FROM `record`");
    Exec("DELETE FROM `user`");
    Exec("DROP TABLE IF EXISTS `carried_name`");
    // Before any import brought names, the store has no table for them, and the figures fail as
    // they always have.
    Reply imported = Call("ImportHistory", {file});
    ASSERT_FALSE(imported.error) << *imported.error;
    const std::int64_t user = UserId(100200300, "cn");

    Reply info = Call("GetPoolInfo", {user, 3});
    ASSERT_FALSE(info.error) << *info.error;
    EXPECT_EQ(info.result["totalCount"], 6);
    EXPECT_EQ(info.result["rank5Count"], 1);
    EXPECT_EQ(info.result["rank4Count"], 1);
    EXPECT_EQ(info.result["rank3Count"], 3);  // the unnamed item has no rank to count it by
    EXPECT_EQ(info.result["storedCount"], 1);
    ASSERT_EQ(info.result["recordList"].size(), 1u);
    EXPECT_EQ(info.result["recordList"][0]["Name"], "Qiongjiu");
    EXPECT_EQ(info.result["recordList"][0]["Count"], 5);
    EXPECT_EQ(info.result["namesFromFile"], true);

    Reply pulls = Call("ListPulls", {user, 3});
    ASSERT_FALSE(pulls.error) << *pulls.error;
    Json names = Json::array();
    for (const auto& i : pulls.result["Name"]) names.push_back(pulls.result["Names"][i.get<int>()]);
    // Newest first.
    EXPECT_EQ(names, Json::array({"", "Qiongjiu", "Ammo Box", "Colphne", "Ammo Box", "Ammo Box"}));

    // Exported again here, the names and ranks go out as they came in: nothing of the file is
    // lost on its way through this computer.
    Reply exported = Call("ExportHistory", {"json", "en", ""});
    ASSERT_FALSE(exported.error) << *exported.error;
    Json out = Json::parse(exported.result.get<std::string>());
    const Json& account = out["gfl2"][0];
    // The CSV table does not say its names' language, so neither does the file made from it.
    EXPECT_EQ(account.value("lang", ""), std::string(format) == "json" ? "en" : "");
    Json shown = Json::array();
    for (const auto& p : account["list"]) {
      shown.push_back(Json::array({p["item_id"], p.value("name", ""), p.value("rank", "")}));
    }
    EXPECT_EQ(
        shown,
        Json::array({Json::array({"2001", "Ammo Box", "3"}), Json::array({"2001", "Ammo Box", "3"}),
                     Json::array({"2002", "Colphne", "4"}), Json::array({"2001", "Ammo Box", "3"}),
                     Json::array({"1025", "Qiongjiu", "5"}), Json::array({"2009", "", ""})}));
  }
}

TEST_F(ImportedNames, AFileWithoutNamesStillFailsAsBefore) {
  const std::string bare = std::string("{") + kInfo + R"(, "gfl2": [
    {"uid": "7", "server": "cn", "list": [
      {"pool_type": "1", "pool_id": "10", "item_id": "101", "timestamp": "1734000000"}]}]})";
  ASSERT_FALSE(Call("ImportHistory", {bare}).error);
  Reply info = Call("GetPoolInfo", {UserId(7, "cn"), 1});
  ASSERT_TRUE(info.error);
  EXPECT_EQ(*info.error, "error occurred when get lang map");
}

// Where the tables are found: another stored account of the same server, or the game that is
// installed here (the client its log names).
TEST_F(ImportedNames, AnotherStoredAccountOrTheInstalledGameLendsItsTables) {
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "the installed game" : "another stored account");
    Exec("DELETE FROM `record`");
    Exec("DELETE FROM `user`");
    const auto game = dir_ / "Game/GF2_Data";
    const auto data = game / "LocalCache/Data";
    auto generated = gamedata::WriteGameData(data, gamedata::GameDataOptions{});
    const std::int64_t type = generated.poolTypes[0];
    if (installed) {
      testing::WriteFile(
          profile_.path() / platform::PathFromUtf8(service::GameLogPath(service::GameClient::CN)),
          testing::CnPlayerLog(game.string(), "http://127.0.0.1:9/", "token", 333));
    } else {
      ASSERT_TRUE(db::InsertUser(*db_, model::User{0, 111, "cn", data.string(), ""}));
    }
    // The imported account was synchronised on another computer: its directory is not here.
    ASSERT_TRUE(db::InsertUser(*db_, model::User{0, 222, "cn", "/elsewhere/GF2_Data", ""}));
    std::string list;
    for (const auto& p : gamedata::GeneratePulls(generated, type, 120, 5)) {
      list += std::string(list.empty() ? "" : ",") + R"({"pool_type": ")" + std::to_string(type) +
              R"(", "pool_id": ")" + std::to_string(p.poolId) + R"(", "item_id": ")" +
              std::to_string(p.itemId) + R"(", "timestamp": ")" + std::to_string(p.timestamp) +
              R"("})";
    }
    const std::string file = std::string("{") + kInfo +
                             R"(, "gfl2": [{"uid": "222", "server": "cn", "list": [)" + list +
                             "]}]}";
    ASSERT_FALSE(Call("ImportHistory", {file}).error);

    Reply info = Call("GetPoolInfo", {UserId(222, "cn"), type});
    ASSERT_FALSE(info.error) << *info.error;
    EXPECT_EQ(info.result["totalCount"], 120);
    EXPECT_GE(info.result["rank5Count"].get<int>(), 1);
    for (const auto& five : info.result["recordList"]) EXPECT_NE(five["Name"], "");
    EXPECT_FALSE(info.result.contains("namesFromFile"));
  }
}

}  // namespace
}  // namespace tallyglass::handler
