// tallyglass-cli end to end: the real binary on real database files, its exit statuses, what it
// prints, and what it leaves unchanged.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/records.h"
#include "db/users.h"
#include "fake_record_service.h"
#include "gamedata/game_data.h"
#include "gamedata/table_writer.h"
#include "handler/app.h"
#include "proto/GachaTypeListData.pb.h"
#include "service/acquisition/discovery.h"
#include "service/history/interchange_csv.h"
#include "support/child_process.h"
#include "support/game_log.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::ReadFile;
using testing::WriteFile;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class Cli : public ::testing::Test {
 protected:
  // Runs the command line in the caller's directory, standard error caught in a file.
  Outcome Run(const std::vector<std::string>& args,
              const std::map<std::string, std::optional<std::string>>& env = {}) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERR\"",
                                     TALLYGLASS_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    auto withErr = env;
    withErr["ERR"] = (scratch_ / "stderr").string();
    auto r = testing::RunProcess(argv, caller_.path(), withErr);
    return Outcome{r.exit_code, r.out, ReadFile(scratch_ / "stderr")};
  }

  // A store with one cn account: pulls of pool types 1 and 3, two of them in one second.
  void StoreHistory(const fs::path& dir) {
    auto db = db::Database::Open((dir / "Tallyglass.db").string());
    ASSERT_TRUE(db);
    auto id = db::InsertUser(**db, model::User{0, 100200300, "cn", "", ""});
    ASSERT_TRUE(id);
    ASSERT_TRUE(db::InsertRecords(
        **db, std::vector<model::Record>{{1734000000000, *id, 1, 10, 101, 1734000000},
                                         {1734000000001, *id, 1, 10, 102, 1734000000},
                                         {1734000100000, *id, 3, 30, 103, 1734000100}}));
  }

  testing::TempDir caller_, data_, scratch_;
};

TEST_F(Cli, HelpForEveryCommandNeedsNoDatabase) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                        {"export", "--help"},
                                        {"import", "--help"},
                                        {"users", "--help"},
                                        {"stats", "--help"},
                                        {"sync", "--help"},
                                        {"check", "--help"},
                                        {"-C", "x", "--help"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_THAT(r.out, ::testing::StartsWith("usage: tallyglass-cli")) << args[0];
  }
  EXPECT_THAT(Run({"import", "--help"}).out, ::testing::HasSubstr("--dry-run"));
  EXPECT_FALSE(fs::exists(caller_ / "Tallyglass.db"));
}

TEST_F(Cli, BadUsageExitsWithTwoAndTouchesNothing) {
  for (std::vector<std::string> args : {std::vector<std::string>{},
                                        {"frobnicate"},
                                        {"--verbose", "users"},
                                        {"export", "--format", "pdf"},
                                        {"export", "--format", "xlsx"},
                                        {"export", "--lang", "de"},
                                        {"export", "--uid", "abc"},
                                        {"export", "--out"},
                                        {"import"},
                                        {"import", "a", "b"},
                                        {"import", "a.json", "--dry-run=yes"},
                                        {"users", "extra"},
                                        {"stats", "--user", "1"},
                                        {"stats", "--user", "x", "--pool-type", "1"},
                                        {"sync", "eu"},
                                        {"sync", "cn", "os"}}) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    auto r = Run(args);
    EXPECT_EQ(r.status, 2) << joined;
    EXPECT_THAT(r.err, ::testing::HasSubstr("usage: tallyglass-cli")) << joined;
    EXPECT_EQ(r.out, "") << joined;
  }
  EXPECT_FALSE(fs::exists(caller_ / "Tallyglass.db"));
  EXPECT_FALSE(fs::exists(caller_ / "Tallyglass.log"));
}

TEST_F(Cli, ExportThenImportElsewhereWithADryRunFirst) {
  StoreHistory(data_.path());
  testing::TempDir other;
  StoreHistory(other.path());  // already holds the pulls of the same account
  const std::string lines =
      "100200300 cn 1: 2 in file, 0 added\n"
      "100200300 cn 3: 1 in file, 0 added\n";

  // File names are the caller's, the database is -C's.
  auto exported = Run({"-C", data_.path().string(), "export", "--out", "history.json"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "");
  ASSERT_TRUE(fs::exists(caller_ / "history.json"));
  EXPECT_FALSE(fs::exists(data_ / "history.json"));

  // Into a store that has it all: nothing to add.
  auto same = Run({"-C", other.path().string(), "import", "history.json"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, lines);

  // Into an empty store: a dry run changes nothing, then the import adds it all.
  testing::TempDir empty;
  ASSERT_TRUE(db::Database::Open((empty / "Tallyglass.db").string()));
  const std::string before = ReadFile(empty / "Tallyglass.db");
  const std::string adding =
      "100200300 cn 1: 2 in file, 2 added\n"
      "100200300 cn 3: 1 in file, 1 added\n";
  auto dry = Run({"-C", empty.path().string(), "import", "history.json", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, adding);
  EXPECT_EQ(ReadFile(empty / "Tallyglass.db"), before);
  EXPECT_FALSE(fs::exists(empty / "backups"));

  auto real = Run({"-C", empty.path().string(), "import", (caller_ / "history.json").string()});
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(real.out, adding);
  // One before the import, one after it, which holds what it added.
  EXPECT_EQ(std::distance(fs::directory_iterator(empty / "backups"), fs::directory_iterator()), 2);
  EXPECT_THAT(ReadFile(empty / "Tallyglass.log"), ::testing::HasSubstr("\"message\":\"imported\""));

  auto again = Run({"-C", empty.path().string(), "import", "history.json"});
  EXPECT_EQ(again.out, lines);

  // What came in goes out the same.
  auto a = Run({"-C", data_.path().string(), "export", "--format", "csv"});
  auto b = Run({"-C", empty.path().string(), "export", "--format", "csv"});
  ASSERT_EQ(a.status, 0);
  EXPECT_TRUE(a.out.starts_with("\xEF\xBB\xBFuid,server,pool_type,"));
  EXPECT_EQ(a.out, b.out);
}

TEST_F(Cli, AnInvalidFileExitsWithTwoAndLeavesTheDatabaseAsItWas) {
  StoreHistory(data_.path());
  const std::string before = ReadFile(data_ / "Tallyglass.db");
  const std::string info =
      R"("info": {"export_app": "x", "export_app_version": "1", "export_timestamp": 0, "version": "v1.0"})";
  const std::string pull =
      R"({"pool_type": "1", "pool_id": "10", "item_id": "7", "timestamp": "1"})";
  struct Case {
    std::string text, error;
  };
  for (const Case& c : std::vector<Case>{
           {"{" + info + R"(, "gfl2": [{"uid": "5", "server": "cn", "list": [)" + pull + ", " +
                R"({"pool_type": "1", "pool_id": "10", "item_id": "7x", "timestamp": "1"}]}]})",
            "gfl2[0].list[1].item_id: not a decimal number"},
           {"{" + info + R"(, "gfl2": [{"uid": "5", "server": "xx", "list": []}]})",
            "gfl2[0].server: unknown server \"xx\""},
           {"{" + info + "}", "gfl2: missing"},
           {R"({"gfl2": []})", "info: missing"},
           {"{" + info + R"(, "gfl2": [{"uid": "5", "server": "cn", "list": [{}]}]})",
            "gfl2[0].list[0].pool_type: missing"},
           {"{" + info + R"(, "gfl2": [)", "not JSON: parse error at line 1"},
       }) {
    WriteFile(caller_ / "bad.json", c.text);
    auto r = Run({"-C", data_.path().string(), "import", "bad.json"});
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_THAT(r.err, ::testing::StartsWith("tallyglass-cli: " + (caller_ / "bad.json").string() +
                                             ": " + c.error));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(data_ / "Tallyglass.db"), before) << c.error;
    EXPECT_FALSE(fs::exists(data_ / "backups")) << c.error;
  }
  // A file that cannot be read is a failed operation, not a bad file.
  auto missing = Run({"-C", data_.path().string(), "import", "nowhere.json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, ::testing::HasSubstr("cannot read"));
}

TEST_F(Cli, UsersAndStatsPrintWhatThePageReceives) {
  StoreHistory(data_.path());
  auto users = Run({"-C", data_.path().string(), "users"});
  ASSERT_EQ(users.status, 0) << users.err;
  auto db = db::Database::Open((data_ / "Tallyglass.db").string());
  ASSERT_TRUE(db);
  handler::App app(**db);
  EXPECT_EQ(Json::parse(users.out), handler::Encode(*app.statistics().GetUserList()));
  EXPECT_EQ(Json::parse(users.out)[0]["uid"], 100200300);

  // The account has no game tables here: the statistics fail as the page's would.
  auto stats = Run({"-C", data_.path().string(), "stats", "--user", "1", "--pool-type", "1"});
  EXPECT_EQ(stats.status, 1);
  EXPECT_EQ(stats.err, "tallyglass-cli: error occurred when get lang map\n");

  // With tables, the answer is GetPoolInfo's, in the language asked for or the stored one.
  testing::TempDir game;
  auto generated = gamedata::WriteGameData(game.path(), gamedata::GameDataOptions{});
  auto user = db::FindUserById(**db, 1);
  model::User u = **user;
  u.GameDataDir = game.path().string();
  u.GameServer = "cn";
  ASSERT_TRUE(db::UpdateUser(**db, u));
  std::vector<model::Record> records;
  for (const auto& p : gamedata::GeneratePulls(generated, 4, 80, 9)) {
    records.push_back({p.id, 1, 4, p.poolId, p.itemId, p.timestamp});
  }
  ASSERT_TRUE(db::InsertRecords(**db, records));
  ASSERT_TRUE(app.settings().SetSetting("lang", "en"));
  auto en = Run({"-C", data_.path().string(), "stats", "--user", "1", "--pool-type", "4"});
  ASSERT_EQ(en.status, 0) << en.err;
  EXPECT_EQ(Json::parse(en.out), handler::Encode(*app.statistics().GetPoolInfo(1, 4)));
  EXPECT_EQ(Json::parse(en.out)["totalCount"], 80);
  auto ja = Run(
      {"-C", data_.path().string(), "stats", "--user", "1", "--pool-type", "4", "--lang", "ja"});
  ASSERT_EQ(ja.status, 0) << ja.err;
  EXPECT_EQ(Json::parse(ja.out), handler::Encode(*app.statistics().GetPoolInfoIn(1, 4, "ja")));
}

TEST_F(Cli, CheckReportsSecondsStoredTwiceAndChangesNothing) {
  StoreHistory(data_.path());
  auto clean = Run({"-C", data_.path().string(), "check"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, "Tallyglass.db is sound\nno second holds a run of pulls stored twice\n");

  // The two pulls of 1734000000 stored again, numbered afresh, as an earlier version did.
  {
    auto db = db::Database::Open((data_.path() / "Tallyglass.db").string());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db::InsertRecords(
        **db, std::vector<model::Record>{{1734000000000, 1, 1, 10, 101, 1734000000},
                                         {1734000000001, 1, 1, 10, 102, 1734000000}}));
  }
  const std::string before = ReadFile(data_.path() / "Tallyglass.db");
  auto doubled = Run({"-C", data_.path().string(), "check"});
  EXPECT_EQ(doubled.status, 0) << doubled.err;
  EXPECT_EQ(doubled.out,
            "Tallyglass.db is sound\n"
            "100200300 cn 1 1734000000 (2024-12-12 10:40:00 UTC): 4 pulls, the same 2 stored 2 "
            "times\n"
            "1 second holds a run of pulls stored twice or more, perhaps by an earlier version; "
            "nothing was changed\n");
  EXPECT_EQ(ReadFile(data_.path() / "Tallyglass.db"), before);
}

TEST_F(Cli, SchemaWarningsAndLogLinesStayOffStandardOutput) {
  // A record table whose id column is not what this program creates: the schema check warns.
  {
    auto db = db::Database::Open((data_ / "Tallyglass.db").string());
    ASSERT_TRUE(db);
  }
  auto conn = db::Connection::Open((data_ / "Tallyglass.db").string());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(
      (*conn)->Exec("DROP TABLE `record`; CREATE TABLE `record` (`id` TEXT, `user_id` "
                    "INTEGER, `pool_type` INTEGER, `pool_id` INTEGER, `item_id` INTEGER, "
                    "`timestamp` INTEGER)"));
  // A pull to export: a store without one has nothing to export.
  ASSERT_TRUE(
      (*conn)->Exec("INSERT INTO `user` (`uid`, `game_server`) VALUES (5, 'cn');"
                    "INSERT INTO `record` VALUES ('1734000000000', 1, 1, 10, 101, 1734000000)"));
  conn->reset();
  auto r = Run({"-C", data_.path().string(), "export"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["info"]["version"], "v1.1");
  EXPECT_THAT(r.err, ::testing::HasSubstr("warning: column record.id"));
}

TEST_F(Cli, SyncRunsTheClientsAndPrintsEachAnswer) {
  const std::string token = "cli-token";
  const auto gameDir = scratch_ / "Games/GF2/GF2_Data";
  auto generated =
      gamedata::WriteGameData(gameDir / "LocalCache/Data", gamedata::GameDataOptions{});
  fake::FakeRecordService service(token, 10);
  ASSERT_GT(service.Start(), 0);
  std::vector<fake::Pull> newestFirst;
  auto pulls = gamedata::GeneratePulls(generated, generated.poolTypes[0], 25, 3);
  for (auto it = pulls.rbegin(); it != pulls.rend(); ++it) {
    newestFirst.push_back(fake::Pull{it->poolId, it->itemId, it->timestamp});
  }
  service.SetHistory(generated.poolTypes[0], newestFirst);
  testing::TempDir profile;
  WriteFile(profile / std::string(service::GameLogPath(service::GameClient::CN)),
            testing::CnPlayerLog(gameDir.string(), service.Url(), token, 20240101));
  std::map<std::string, std::optional<std::string>> env = {
      {"USERPROFILE", profile.path().string()}};

  auto cn = Run({"-C", data_.path().string(), "sync", "cn"}, env);
  ASSERT_EQ(cn.status, 0) << cn.err;
  EXPECT_EQ(Json::parse(cn.out),
            Json::parse(R"({"Server":"cn","Uid":20240101,"DiffList":[{"PoolType":)" +
                        std::to_string(generated.poolTypes[0]) + R"(,"Count":25}]})"));

  // No overseas client here: that one fails, the CN one is answered first.
  auto all = Run({"-C", data_.path().string(), "sync"}, env);
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.out, R"({"Server":"cn","Uid":20240101,"DiffList":null})"
                     "\n");
  // After the CN client's progress lines.
  EXPECT_THAT(all.err, ::testing::StartsWith("China · "));
  EXPECT_THAT(all.err,
              ::testing::EndsWith(
                  "\ntallyglass-cli: os: Failed to extract game user information\n"
                  "Tallyglass looked for the game’s log at " +
                  (profile / std::string(service::GameLogPath(service::GameClient::Oversea)))
                      .string() +
                  ". Open the pull history in the game, then click Synchronize Records.\n"));
}

// A failed client's one line is followed by what to do, as the page's second line says it: where
// the log was looked for, or what the record service's failure was, in the language of --lang,
// else of the window's setting, else English.
TEST_F(Cli, AFailedSyncSaysWhatToDoInThePlayersLanguage) {
  const std::string token = "cli-token";
  const auto gameDir = scratch_ / "Games/GF2/GF2_Data";
  auto generated =
      gamedata::WriteGameData(gameDir / "LocalCache/Data", gamedata::GameDataOptions{});
  fake::FakeRecordService service(token, 10);
  ASSERT_GT(service.Start(), 0);
  service.SetHistory(generated.poolTypes[0], {fake::Pull{1, 2, 3}});
  testing::TempDir profile;
  const std::string osLog =
      (profile / std::string(service::GameLogPath(service::GameClient::Oversea))).string();
  auto writeLog = [&](const std::string& login) {
    WriteFile(profile / std::string(service::GameLogPath(service::GameClient::CN)),
              testing::CnPlayerLog(gameDir.string(), service.Url(), login, 20240101));
  };
  std::map<std::string, std::optional<std::string>> env = {
      {"USERPROFILE", profile.path().string()}, {"TALLYGLASS_TEST_SYNC_PACE", "fast"}};
  auto storeLang = [&](const std::string& lang) {
    auto db = db::Database::Open((data_ / "Tallyglass.db").string());
    ASSERT_TRUE(db);
    handler::App app(**db);
    ASSERT_TRUE(app.settings().SetSetting("lang", lang));
  };

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string storedLang;  // the window's setting; empty: none
    std::string login;
    bool serviceDown;
    std::string err;  // all of standard error
  };
  const std::vector<Case> cases = {
      {"no overseas client, --lang ja", {"sync", "os", "--lang", "ja"}, "", token, false,
       "tallyglass-cli: os: Failed to extract game user information\n"
       "Tallyglass は " + osLog +
           " でゲームのログを探しました。ゲーム内で獲得記録を開いてから、「記録を同期」をクリックしてください。\n"},
      {"a login the service refuses, in the window's zh-TW", {"sync", "cn"}, "zh-TW", "stale",
       false,
       "tallyglass-cli: cn: Failed to fetch gacha record list\n"
       "記錄服務拒絕了遊戲日誌中的登入：它已過期。請在遊戲裡重新打開抽卡記錄，然後點擊「同步記錄」。\n"},
      {"--lang ko over the window's zh-TW", {"sync", "cn", "--lang", "ko"}, "zh-TW", "stale", false,
       "tallyglass-cli: cn: Failed to fetch gacha record list\n"
       "기록 서비스가 게임 로그의 로그인을 거부했습니다. 로그인이 만료되었습니다. 게임 안에서 뽑기 기록을 다시 연 "
       "다음 「기록 동기화」를 클릭하세요.\n"},
      {"the service down, in English", {"sync", "cn"}, "en", token, true,
       "tallyglass-cli: cn: Failed to fetch gacha record list\n"
       "Tallyglass could not reach the game’s record service (no connection, a name that did not "
       "resolve, a time-out or the proxy). Check your connection or proxy, then click Synchronize "
       "Records.\n"},
  };
  // No Windows user profile anywhere to look in: said so, in the language asked for.
  {
    testing::TempDir home;
    auto r = Run({"-C", data_.path().string(), "sync", "os", "--lang", "zh-CN"},
                 {{"USERPROFILE", std::nullopt},
                  {"WINEPREFIX", std::nullopt},
                  {"HOME", home.path().string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tallyglass-cli: os: Failed to extract game user information\n"
              "塔利镜没有找到可查找游戏日志的 Windows 用户目录（USERPROFILE、Wine 前缀或 Steam Proton "
              "前缀）。请在游戏里打开抽卡记录，然后点击「同步记录」。\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_ / "Tallyglass.db");
    if (!c.storedLang.empty()) storeLang(c.storedLang);
    writeLog(c.login);
    if (c.serviceDown) service.Stop();
    std::vector<std::string> args = {"-C", data_.path().string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Progress lines may come first; the failure is the end of it.
    EXPECT_THAT(r.err, ::testing::EndsWith(c.err));
  }
}

// The command lines a first-time user types, as a table: each ends with its status and one line
// on standard error (bad usage adds the usage text after that line), and none aborts.
TEST_F(Cli, EveryRefusalIsOneLineAndAStatusOfOneOrTwo) {
  StoreHistory(data_.path());
  {
    // A second account of the same uid, on another server.
    auto db = db::Database::Open((data_ / "Tallyglass.db").string());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db::InsertUser(**db, model::User{0, 100200300, "us", "", ""}));
  }
  fs::create_directory(caller_ / "folder");
  WriteFile(caller_ / "notes.txt", "just text");
  // The start of a workbook, as the XLSX export begins.
  WriteFile(caller_ / "book.xlsx", std::string("PK\x03\x04\x14\x00\x06\x00", 8));
  const std::string here = data_.path().string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;  // the first line on standard error
  };
  for (const Case& c : std::vector<Case>{
           {{"import", "folder"},
            1,
            "tallyglass-cli: " + (caller_ / "folder").string() + " is a folder, not a file"},
           {{"import", "notes.txt"},
            2,
            "tallyglass-cli: " + (caller_ / "notes.txt").string() +
                ": line 1: this looks like a table with another header, \"just text\"; "
                "Tallyglass reads the table it exports: UTF-8, commas between the columns and "
                "the header " +
                std::string(service::kCsvHeader) + "," + std::string(service::kCsvManualColumn) +
                " (Tallyglass imports the files it exports: the interchange file, JSON, and the "
                "CSV table)"},
           {{"import", "book.xlsx"},
            2,
            "tallyglass-cli: " + (caller_ / "book.xlsx").string() +
                ": the file is a workbook (XLSX), which Tallyglass writes for reading only "
                "(Tallyglass imports the files it exports: the interchange file, JSON, and the "
                "CSV table)"},
           {{"stats", "--user", "9", "--pool-type", "1"},
            1,
            "tallyglass-cli: no stored account has the id 9"},
           {{"stats", "--uid", "5", "--pool-type", "1"},
            1,
            "tallyglass-cli: no stored account has the uid 5"},
           {{"stats", "--uid", "100200300", "--pool-type", "1"},
            1,
            "tallyglass-cli: the uid 100200300 is stored for several servers (cn, us): give "
            "--server"},
           {{"stats", "--uid", "100200300", "--server", "jp", "--pool-type", "1"},
            1,
            "tallyglass-cli: no stored account has the uid 100200300 on the server jp"},
           // Found: it then fails on the game tables this account has none of here.
           {{"stats", "--uid", "100200300", "--server", "cn", "--pool-type", "1"},
            1,
            "tallyglass-cli: error occurred when get lang map"},
           // A pool type that nothing lists and the account has no pulls of is most likely a
           // slip of the finger, not a pool of zeros.
           {{"stats", "--user", "1", "--pool-type", "2"},
            1,
            "tallyglass-cli: pool type 2 is not one the game's tables list, and the account "
            "100200300 (cn) has no pulls of it: see --help for the pool types"},
           {{"export", "--user", "9"}, 1, "tallyglass-cli: no stored account has the id 9"},
           {{"export", "--uid", "5"}, 1, "tallyglass-cli: no stored account has the uid 5"},
           // The same refusal in the same words, whichever command.
           {{"export", "--lang", "de"},
            2,
            "tallyglass-cli: --lang takes en, ja, ko, zh-CN or zh-TW, not \"de\""},
           {{"stats", "--lang", "de", "--user", "1", "--pool-type", "1"},
            2,
            "tallyglass-cli: --lang takes en, ja, ko, zh-CN or zh-TW, not \"de\""},
           {{"export", "--uid", "x"}, 2, "tallyglass-cli: --uid takes a decimal number, not \"x\""},
           {{"stats", "--uid", "x", "--pool-type", "1"},
            2,
            "tallyglass-cli: --uid takes a decimal number, not \"x\""},
           {{"export", "--server", "us"}, 2, "tallyglass-cli: --server goes with --uid UID"},
           {{"stats", "--server", "us", "--pool-type", "1"},
            2,
            "tallyglass-cli: --server goes with --uid UID"},
           {{"export", "--verbose"}, 2, "tallyglass-cli: unknown option --verbose"},
           {{"users", "--verbose"}, 2, "tallyglass-cli: unknown option --verbose"},
           {{"sync", "--verbose"}, 2, "tallyglass-cli: unknown option --verbose"},
           {{"sync", "--lang", "de"},
            2,
            "tallyglass-cli: --lang takes en, ja, ko, zh-CN or zh-TW, not \"de\""},
           {{"users", "extra"}, 2, "tallyglass-cli: unexpected \"extra\""},
           {{"check", "extra"}, 2, "tallyglass-cli: unexpected \"extra\""},
           {{"check", "--verbose"}, 2, "tallyglass-cli: unknown option --verbose"},
           {{"import", "a", "b"}, 2, "tallyglass-cli: unexpected \"b\""},
           {{"-C"}, 2, "tallyglass-cli: -C needs a value"},
       }) {
    std::vector<std::string> args = {"-C", here};
    if (c.args[0] == "-C") args.clear();
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    auto r = Run(args);
    EXPECT_EQ(r.status, c.status) << joined << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.line) << joined;
    if (c.status == 1) {
      EXPECT_EQ(std::ranges::count(r.err, '\n'), 1) << joined << r.err;
    }
    EXPECT_EQ(r.out, "") << joined;
  }
}

// Reading commands on a folder without a database (a mistyped -C) say so and leave it as it was;
// sync and import create the database there, as before.
TEST_F(Cli, ReadingCommandsInAFolderWithoutADatabaseCreateNothing) {
  for (std::vector<std::string> args : {std::vector<std::string>{"users"},
                                        {"export"},
                                        {"export", "--format", "csv", "--out", "out.csv"},
                                        {"stats", "--user", "1", "--pool-type", "1"},
                                        {"stats", "--uid", "5", "--pool-type", "1"},
                                        {"check"}}) {
    args.insert(args.begin(), {"-C", data_.path().string()});
    auto r = Run(args);
    EXPECT_EQ(r.status, 1) << args[2];
    EXPECT_EQ(r.err, "tallyglass-cli: no Tallyglass.db in " + data_.path().string() +
                         ": nothing is stored here (sync or import creates it)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::is_empty(data_.path())) << args[2];
    EXPECT_FALSE(fs::exists(caller_ / "out.csv"));
  }
  // An empty database has nothing to export.
  ASSERT_TRUE(db::Database::Open((data_ / "Tallyglass.db").string()));
  auto empty = Run({"-C", data_.path().string(), "export"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "tallyglass-cli: there is nothing to export: no pulls are stored\n");

  testing::TempDir fresh;
  StoreHistory(data_.path());
  ASSERT_EQ(Run({"-C", data_.path().string(), "export", "--out", "h.json"}).status, 0);
  // A dry run promises to change nothing: in an empty folder it tells what an import would add
  // and leaves no database, no log and no backup behind.
  auto dry = Run({"-C", fresh.path().string(), "import", "h.json", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "100200300 cn 1: 2 in file, 2 added\n"
            "100200300 cn 3: 1 in file, 1 added\n");
  EXPECT_TRUE(fs::is_empty(fresh.path()));
  auto imported = Run({"-C", fresh.path().string(), "import", "h.json"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(fs::exists(fresh / "Tallyglass.db"));
}

// --lang takes the page's language codes and the older "kr"; pool names in the CSV follow it.
TEST_F(Cli, LangTakesEveryCodeOfThePage) {
  StoreHistory(data_.path());
  const std::map<std::string, std::string> poolNames = {{"en", "Standard Procurement"},
                                                        {"ja", "常駐訪問"},
                                                        {"ko", "일반 발주"},
                                                        {"kr", "일반 발주"},
                                                        {"zh-CN", "常规采购"},
                                                        {"zh-TW", "常規採購"}};
  for (const auto& [lang, name] : poolNames) {
    auto r = Run({"-C", data_.path().string(), "export", "--format", "csv", "--lang", lang});
    ASSERT_EQ(r.status, 0) << lang << r.err;
    EXPECT_THAT(r.out, ::testing::HasSubstr(",cn,1," + name + ",")) << lang;
  }
}

// The game's UID picks the account for export as the stored id does, and --server picks one of
// a uid's accounts.
TEST_F(Cli, ExportTakesTheGameUidOrTheStoredId) {
  StoreHistory(data_.path());
  {
    auto db = db::Database::Open((data_ / "Tallyglass.db").string());
    ASSERT_TRUE(db);
    auto us = db::InsertUser(**db, model::User{0, 100200300, "us", "", ""});
    ASSERT_TRUE(us);
    ASSERT_TRUE(db::InsertRecords(
        **db, std::vector<model::Record>{{1734000200000, *us, 1, 10, 104, 1734000200}}));
  }
  auto rows = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", data_.path().string(), "export", "--format", "csv"});
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return std::ranges::count(r.out, '\n') - 1;
  };
  EXPECT_EQ(rows({}), 4);
  EXPECT_EQ(rows({"--uid", "100200300"}), 4);
  EXPECT_EQ(rows({"--uid", "100200300", "--server", "us"}), 1);
  EXPECT_EQ(rows({"--uid", "100200300", "--server", "cn"}), 3);
  EXPECT_EQ(rows({"--user", "2"}), 1);
}

// The CSV table the command exports imports back like the interchange file.
TEST_F(Cli, TheCsvExportImports) {
  StoreHistory(data_.path());
  ASSERT_EQ(
      Run({"-C", data_.path().string(), "export", "--format", "csv", "--out", "h.csv"}).status, 0);
  testing::TempDir empty;
  auto r = Run({"-C", empty.path().string(), "import", "h.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "100200300 cn 1: 2 in file, 2 added\n"
            "100200300 cn 3: 1 in file, 1 added\n");
  EXPECT_EQ(Run({"-C", empty.path().string(), "export", "--format", "csv"}).out,
            ReadFile(caller_ / "h.csv"));
}

// A reader that stops reading (`| head`) ends the command quietly.
TEST_F(Cli, AClosedPipeEndsItQuietly) {
  StoreHistory(data_.path());
  for (std::vector<std::string> args : {std::vector<std::string>{"export"}, {"users"}}) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);  // read by nobody: every write fails with EPIPE
    const std::string err = (scratch_ / "stderr").string();
    std::vector<std::string> argv = {TALLYGLASS_CLI_BINARY, "-C", data_.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    ::close(out[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << args[0];
    EXPECT_EQ(WEXITSTATUS(status), 0) << args[0];
    EXPECT_EQ(ReadFile(err), "") << args[0];
  }
}

// sync against a record service on 127.0.0.1 that serves pool types 1 (25 pulls) and 3 (12
// pulls) in pages of 10, for the CN client's account whose log the profile holds.
class CliSync : public Cli {
 protected:
  static constexpr const char* kToken = "cli-sync-token";
  static constexpr std::uint64_t kUid = 31415;

  void SetUp() override {
    const auto gameDir = scratch_ / "Game/GF2_Data";
    GachaTypeListData types;
    for (std::int64_t type : {1, 3}) types.add_units()->set_id(type);
    gamedata::WriteTable(gameDir / "LocalCache/Data", "", types);
    ASSERT_GT(service_.Start(), 0);
    service_.SetHistory(1, fake::GeneratePulls(25, 1));
    service_.SetHistory(3, fake::GeneratePulls(12, 3, 1710000000, 3001));
    WriteFile(profile_ / std::string(service::GameLogPath(service::GameClient::CN)),
              testing::CnPlayerLog(gameDir.string(), service_.Url(), kToken, kUid));
  }

  std::map<std::string, std::optional<std::string>> Env() const {
    return {{"USERPROFILE", profile_.path().string()}};
  }

  // The records stored in dir for the account and a pool type, as (time, item) pairs in order.
  static std::vector<std::pair<std::int64_t, std::int64_t>> Stored(const fs::path& dir,
                                                                   std::int64_t poolType) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    auto db = db::Database::Open((dir / "Tallyglass.db").string());
    if (!db) return out;
    auto user = db::FindUser(**db, kUid, "cn");
    if (!user || !*user) return out;
    auto records = db::ListRecords(**db, (**user).Id, poolType);
    if (!records) return out;
    for (const auto& r : *records) out.emplace_back(r.Timestamp, r.ItemId);
    std::ranges::sort(out);
    return out;
  }

  // The service's history of a pool type in the same form.
  std::vector<std::pair<std::int64_t, std::int64_t>> Served(std::int64_t poolType) const {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& p : service_.History(poolType)) out.emplace_back(p.time, p.item);
    std::ranges::sort(out);
    return out;
  }

  fake::FakeRecordService service_{kToken, 10};
  testing::TempDir profile_;
};

TEST_F(CliSync, ProgressGoesToStandardErrorAsLinesInOrder) {
  auto r = Run({"-C", data_.path().string(), "sync", "cn"}, Env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out),
            Json::parse(R"({"Server":"cn","Uid":31415,"DiffList":[)"
                        R"({"PoolType":1,"Count":25},{"PoolType":3,"Count":12}]})"));

  // Every page report the synchronisation can make, in its order. The reports are thinned out in
  // time, so a line may be left out, but never the last page of a pool type, and the order holds.
  const std::vector<std::string> pages = {
      "China · Standard Procurement · page 1 · 10 pulls",
      "China · Standard Procurement · page 2 · 20 pulls",
      "China · Standard Procurement · page 3 · 25 pulls",
      "China · Targeted Procurement · page 1 · 10 pulls",
      "China · Targeted Procurement · page 2 · 12 pulls",
  };
  const std::map<std::string, std::string> storedAfter = {
      {"China · Standard Procurement · 25 new records stored", pages[2]},
      {"China · Targeted Procurement · 12 new records stored", pages[4]},
  };
  std::vector<std::string> lines;
  for (std::istringstream in(r.err); std::getline(in, lines.emplace_back());) {
  }
  lines.pop_back();
  size_t next = 0;  // the first page report that may still come
  std::set<std::string> shown;
  for (const auto& line : lines) {
    if (auto it = std::find(pages.begin() + static_cast<std::ptrdiff_t>(next), pages.end(), line);
        it != pages.end()) {
      next = static_cast<size_t>(it - pages.begin()) + 1;
    } else if (auto s = storedAfter.find(line); s != storedAfter.end()) {
      EXPECT_TRUE(shown.contains(s->second)) << line << " before " << s->second << "\n" << r.err;
      EXPECT_FALSE(shown.contains(line)) << "twice: " << line;
    } else {
      ADD_FAILURE() << "out of order or unexpected: " << line << "\n" << r.err;
    }
    shown.insert(line);
  }
  for (const auto& line : {pages[2], pages[4]}) EXPECT_TRUE(shown.contains(line)) << line;
  for (const auto& [line, after] : storedAfter) EXPECT_TRUE(shown.contains(line)) << line;
}

// Ctrl+C, or systemd stopping the service, while a page is on its way: the command stops at once,
// keeps the pool type it stored, starts no further client, and the next run completes the history.
TEST_F(CliSync, SignalDuringAStalledPageCancelsAndTheNextSyncCompletes) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    testing::TempDir data;
    fake::Fault stall;
    stall.kind = fake::FaultKind::Stall;
    stall.pool_type = 3;
    stall.page = 2;
    stall.stall = std::chrono::seconds(120);
    service_.SetFault(stall);
    service_.ClearRequests();
    auto stalled = [&] {
      for (const auto& q : service_.Requests()) {
        if (q.pool_type == 3 && q.page == 2) return true;
      }
      return false;
    };

    auto env = Env();
    env["ERR"] = (scratch_ / "stderr").string();
    // Both clients asked for: the overseas one has no log here, and would fail if it were started.
    testing::ChildProcess cli({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERR\"",
                               TALLYGLASS_CLI_BINARY, "-C", data.path().string(), "sync"},
                              caller_.path(), env);
    for (int i = 0; i < 1200 && !stalled() && cli.Running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(stalled()) << ReadFile(scratch_ / "stderr");

    EXPECT_EQ(cli.Stop(signal, std::chrono::seconds(60)), std::optional<int>(1));
    const std::string err = ReadFile(scratch_ / "stderr");
    EXPECT_THAT(err, ::testing::EndsWith("\ntallyglass-cli: cn: Synchronisation cancelled\n"));
    EXPECT_THAT(err, ::testing::HasSubstr("China · Targeted Procurement · page 1 · 10 pulls\n"));
    EXPECT_THAT(err, ::testing::Not(::testing::HasSubstr("os:")));
    EXPECT_EQ(cli.output(), "");

    // Pool type 1 came before the cancel and stays; nothing of pool type 3 was stored.
    EXPECT_EQ(Stored(data.path(), 1), Served(1));
    EXPECT_EQ(Stored(data.path(), 3), (std::vector<std::pair<std::int64_t, std::int64_t>>{}));

    service_.ClearFault();
    auto again = Run({"-C", data.path().string(), "sync", "cn"}, Env());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Json::parse(again.out),
              Json::parse(R"({"Server":"cn","Uid":31415,"DiffList":[{"PoolType":3,"Count":12}]})"));
    EXPECT_EQ(Stored(data.path(), 1), Served(1));
    EXPECT_EQ(Stored(data.path(), 3), Served(3));
  }
}

// On a terminal the progress is one line, rewritten in place and cleared at the end, so that the
// terminal is left as it was; the answer still goes to standard output.
TEST_F(CliSync, OnATerminalProgressIsOneLineClearedAtTheEnd) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  // Held open here so that what the command wrote stays readable after it ended; raw, so that
  // the bytes arrive as written.
  int held = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  termios mode{};
  ASSERT_EQ(::tcgetattr(held, &mode), 0);
  ::cfmakeraw(&mode);
  ASSERT_EQ(::tcsetattr(held, TCSANOW, &mode), 0);

  auto env = Env();
  env["TERMINAL"] = terminal;
  env["TERM"] = "xterm";
  auto r = testing::RunProcess({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$TERMINAL\"",
                                TALLYGLASS_CLI_BINARY, "-C", data_.path().string(), "sync", "cn"},
                               caller_.path(), env);
  std::string screen;
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
    screen.append(buf, static_cast<size_t>(n));
  ::close(held);
  ::close(master);

  ASSERT_EQ(r.exit_code, 0) << screen;
  EXPECT_EQ(Json::parse(r.out)["DiffList"].size(), 2u) << r.out;
  EXPECT_EQ(screen.find('\n'), std::string::npos) << screen;
  ASSERT_THAT(screen, ::testing::StartsWith("\r"));
  EXPECT_THAT(screen, ::testing::EndsWith("\r\x1b[K"));
  // Each report replaces the line before it, clearing what a longer one left.
  std::vector<std::string> shown;
  for (size_t at = 1, end; at < screen.size(); at = end + 1) {
    end = std::min(screen.find('\r', at), screen.size());
    shown.push_back(screen.substr(at, end - at));
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_THAT(shown[i], ::testing::EndsWith("\x1b[K")) << i;
  }
  EXPECT_EQ(shown.back(), "\x1b[K");
  EXPECT_THAT(shown, ::testing::Contains("China · Targeted Procurement · page 2 · 12 pulls\x1b[K"));
  EXPECT_THAT(shown,
              ::testing::Contains("China · Standard Procurement · 25 new records stored\x1b[K"));
}

}  // namespace
}  // namespace tallyglass
