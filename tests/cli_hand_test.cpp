// tallyglass-cli add, remove and share end to end: the real binary on a real store, its exit
// statuses, what it prints and what it leaves unchanged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "db/manual_pulls.h"
#include "db/records.h"
#include "db/users.h"
#include "gamedata/table_writer.h"
#include "proto/GachaTypeListData.pb.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::HasSubstr;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class CliHand : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string game = (data_ / "game").string();
    GachaTypeListData table;
    for (std::int64_t t : {1, 3}) table.add_units()->set_id(t);
    gamedata::WriteTable(game, "", table);
    auto db = db::Database::Open((data_ / "Tallyglass.db").string());
    ASSERT_TRUE(db);
    auto id = db::InsertUser(**db, model::User{0, 100200300, "cn", game, ""});
    ASSERT_TRUE(id);
    ASSERT_TRUE(db::InsertRecords(
        **db, std::vector<model::Record>{{1734000000000, *id, 1, 10, 101, 1734000000}}));
  }

  Outcome Run(std::vector<std::string> args) {
    std::vector<std::string> argv = {"/bin/sh",
                                     "-c",
                                     "exec \"$0\" \"$@\" 2>\"$ERR\"",
                                     TALLYGLASS_CLI_BINARY,
                                     "-C",
                                     data_.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testing::RunProcess(argv, data_.path(), {{"ERR", (scratch_ / "stderr").string()}});
    return Outcome{r.exit_code, r.out, testing::ReadFile(scratch_ / "stderr")};
  }

  std::size_t Records() {
    auto db = db::Database::Open((data_ / "Tallyglass.db").string());
    return db::ListAllRecords(**db)->size();
  }

  testing::TempDir data_, scratch_, folder_;
};

TEST_F(CliHand, AddRefusesBadInputWithTwoAndStoresNothing) {
  const std::vector<std::string> account = {"--uid", "100200300", "--pool-type",
                                            "1",     "--pool-id", "10"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"add"};
    args.insert(args.end(), account.begin(), account.end());
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  std::vector<std::vector<std::string>> bad = {
      with({"--time", "2024-13-01 00:00:00", "101"}),
      with({"--time", "2024-02-30 10:00:00", "101"}),
      with({"--time", "yesterday", "101"}),
      with({"--time", "2024-01-01 10:00:00+08:30", "101"}),
      with({"--time", "1734000000", "x101"}),
      with({"--time", "1734000000", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}),
      with({"--time", "1734000000"}),
      {"add", "--uid", "100200300", "--pool-type", "1", "--pool-id", "ten", "--time", "1", "5"},
      {"add", "--uid", "100200300", "--pool-type", "9", "--pool-id", "10", "--time", "1734000000",
       "5"},
      {"add", "--uid", "999", "--pool-type", "1", "--pool-id", "10", "--time", "1734000000", "5"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    auto r = Run(args);
    EXPECT_EQ(r.status, 2) << joined << r.err;
    EXPECT_EQ(r.out, "") << joined;
  }
  EXPECT_EQ(Records(), 1u);
}

TEST_F(CliHand, AddPrintsTheRecordsAndRemoveTakesOnlyThose) {
  // The server's time (8 hours east of UTC for cn), the same with an offset, and Unix seconds.
  auto plain = Run({"add", "--uid", "100200300", "--pool-type", "1", "--pool-id", "10", "--time",
                    "2024-12-12 18:40:00", "102", "103"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  Json j = Json::parse(plain.out);
  EXPECT_EQ(j["Ids"], Json::array({1734000000001, 1734000000002}));
  EXPECT_EQ(j["Records"][1]["ItemId"], 103);
  auto offset = Run({"add", "--user", "1", "--pool-type", "1", "--pool-id", "10", "--time",
                     "2024-12-12 10:40:00+00:00", "104"});
  ASSERT_EQ(offset.status, 0) << offset.err;
  EXPECT_EQ(Json::parse(offset.out)["Ids"], Json::array({1734000000003}));
  auto unix = Run(
      {"add", "--user", "1", "--pool-type", "3", "--pool-id", "30", "--time", "1733000000", "105"});
  ASSERT_EQ(unix.status, 0) << unix.err;
  EXPECT_EQ(Json::parse(unix.out)["Ids"], Json::array({1733000000000}));
  EXPECT_EQ(Records(), 5u);

  auto service =
      Run({"remove", "--user", "1", "--pool-type", "1", "1734000000002", "1734000000000"});
  EXPECT_EQ(service.status, 1);
  EXPECT_THAT(service.err, HasSubstr("was not entered by hand"));
  EXPECT_EQ(Records(), 5u);
  auto removed = Run({"remove", "--user", "1", "--pool-type", "1", "1734000000002"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(Json::parse(removed.out), Json::parse(R"({"Removed": 1})"));
  EXPECT_EQ(Records(), 4u);
  EXPECT_EQ(Run({"remove", "--user", "1", "--pool-type", "1", "12x"}).status, 2);
  // Each change took a backup.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_ / "backups"), fs::directory_iterator()), 4);
}

TEST_F(CliHand, ShareSetsReadsWritesAndTurnsOff) {
  auto missing = Run({"share", (folder_ / "nope").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("does not exist"));
  EXPECT_EQ(Run({"share", folder_.path().string(), "--name", "a/b"}).status, 2);
  EXPECT_EQ(Run({"share", "--off", "--now"}).status, 2);

  auto set = Run({"share", folder_.path().string(), "--name", "desk"});
  ASSERT_EQ(set.status, 0) << set.err;
  Json state = Json::parse(set.out);
  EXPECT_EQ(state["dir"], fs::absolute(folder_.path()).string());
  EXPECT_EQ(state["name"], "desk");
  EXPECT_TRUE(fs::exists(folder_ / "Tallyglass-desk.json"));

  // Another machine's file, cut short: a warning on standard error, read again once whole.
  testing::WriteFile(folder_ / "Tallyglass-deck.json", "{\"info\": {");
  auto now = Run({"share", "--now"});
  ASSERT_EQ(now.status, 0) << now.err;
  EXPECT_THAT(now.err, HasSubstr("warning: Tallyglass-deck.json: skipped"));
  auto shown = Run({"share"});
  ASSERT_EQ(shown.status, 0);
  Json others = Json::parse(shown.out)["others"];
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0]["name"], "deck");

  // An add writes the file again.
  ASSERT_EQ(Run({"add", "--user", "1", "--pool-type", "1", "--pool-id", "10", "--time",
                 "1734000500", "7"})
                .status,
            0);
  EXPECT_THAT(testing::ReadFile(folder_ / "Tallyglass-desk.json"), HasSubstr("\"manual\": true"));

  auto off = Run({"share", "--off"});
  ASSERT_EQ(off.status, 0);
  EXPECT_EQ(Json::parse(off.out)["dir"], "");
  EXPECT_EQ(Run({"share", "--now"}).status, 1);
}

}  // namespace
}  // namespace tallyglass
