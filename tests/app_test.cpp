#include "handler/app.h"

#include <future>
#include <latch>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "db/settings.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/db_fixture.h"

namespace tallyglass::handler {
namespace {

// A class whose methods cover each parameter and result shape the registry handles.
struct Probe {
  Result<std::int64_t> Add(std::int64_t a, std::int64_t b) { return a + b; }
  Result<std::string> Echo(std::string s) { return s; }
  Result<std::uint64_t> Unsigned(std::uint64_t u) { return u; }
  Result<void> Nothing() { return {}; }
  Result<void> Broken() { return Fail("error occurred when something"); }
  Result<std::vector<std::int64_t>> Empty() { return std::vector<std::int64_t>{}; }
  Result<std::int64_t> Sleep(std::int64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return ms;
  }
  int calls = 0;
  Result<void> Count(std::int64_t) {
    ++calls;
    return {};
  }
};

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() {
    r.Bind("Probe.Add", &p, &Probe::Add);
    r.Bind("Probe.Echo", &p, &Probe::Echo);
    r.Bind("Probe.Unsigned", &p, &Probe::Unsigned);
    r.Bind("Probe.Nothing", &p, &Probe::Nothing);
    r.Bind("Probe.Broken", &p, &Probe::Broken);
    r.Bind("Probe.Empty", &p, &Probe::Empty);
    r.Bind("Probe.Sleep", &p, &Probe::Sleep);
    r.Bind("Probe.Count", &p, &Probe::Count);
  }
  Probe p;
  Registry r;
};

TEST_F(RegistryTest, ArgumentsDecodeStrictly) {
  struct Case {
    const char* name;
    const char* args;
    const char* result;  // JSON, when the call succeeds
    const char* error;   // when it fails
    const char* id = nullptr;  // the failure's id
  } cases[] = {
      {"Probe.Add", "[1, 2]", "3", nullptr},
      {"Probe.Add", "[-9223372036854775808, 0]", "-9223372036854775808", nullptr},
      {"Probe.Add", "[9223372036854775807, 0]", "9223372036854775807", nullptr},
      {"Probe.Add", "[1.5, 2]", nullptr, "error parsing arguments: argument 1: expected an integer, got 1.5", "arguments"},
      {"Probe.Add", "[1, 2.0]", nullptr, "error parsing arguments: argument 2: expected an integer, got 2.0", "arguments"},
      {"Probe.Add", "[1e3, 2]", nullptr, "error parsing arguments: argument 1: expected an integer, got 1000.0", "arguments"},
      {"Probe.Add", "[\"1\", 2]", nullptr, "error parsing arguments: argument 1: expected an integer, got \"1\"", "arguments"},
      {"Probe.Add", "[9223372036854775808, 0]", nullptr, "error parsing arguments: argument 1: number 9223372036854775808 overflows a signed 64-bit integer", "arguments"},
      {"Probe.Add", "[1]", nullptr, "error parsing arguments: expected 2 arguments, got 1", "arguments"},
      {"Probe.Add", "[1, 2, 3]", nullptr, "error parsing arguments: expected 2 arguments, got 3", "arguments"},
      {"Probe.Add", "{\"a\": 1}", nullptr, "error parsing arguments: arguments are not a JSON array", "arguments"},
      {"Probe.Add", "[1,", nullptr, "error parsing arguments: arguments are not valid JSON", "arguments"},
      {"Probe.Echo", "[\"a \\\"b\\\" \\u00e9\"]", "\"a \\\"b\\\" é\"", nullptr},
      {"Probe.Echo", "[null]", nullptr, "error parsing arguments: argument 1: expected a string, got null", "arguments"},
      {"Probe.Echo", "[7]", nullptr, "error parsing arguments: argument 1: expected a string, got 7", "arguments"},
      {"Probe.Unsigned", "[18446744073709551615]", "18446744073709551615", nullptr},
      {"Probe.Unsigned", "[-1]", nullptr, "error parsing arguments: argument 1: number -1 is negative", "arguments"},
      {"Probe.Nothing", "[]", "null", nullptr},
      {"Probe.Broken", "[]", nullptr, "error occurred when something", "other"},
      {"Probe.Empty", "[]", "null", nullptr},
      {"Probe.Missing", "[]", nullptr, "unknown method: Probe.Missing", "unknownMethod"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    Reply reply = r.Call(c.name, std::string_view(c.args));
    if (c.error) {
      ASSERT_TRUE(reply.error);
      EXPECT_EQ(*reply.error, c.error);
      EXPECT_EQ(reply.error_id, c.id);
      EXPECT_TRUE(reply.result.is_null());
    } else {
      ASSERT_FALSE(reply.error) << *reply.error;
      EXPECT_EQ(reply.result.dump(), Json::parse(c.result).dump());
    }
  }
}

TEST_F(RegistryTest, RejectedArgumentsNeverReachTheMethod) {
  r.Call("Probe.Count", std::string_view("[1.5]"));
  r.Call("Probe.Count", std::string_view("[]"));
  EXPECT_EQ(p.calls, 0);
  r.Call("Probe.Count", std::string_view("[1]"));
  EXPECT_EQ(p.calls, 1);
}

// An argument error prints the argument; printing recursed once per level and overflowed the
// stack on an argument list some hundred thousand levels deep.
TEST_F(RegistryTest, DeeplyNestedArgumentsAreRefusedBeforeDecoding) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  Reply atLimit = r.Call("Probe.Echo", std::string_view("[" + nested(63) + "]"));
  ASSERT_TRUE(atLimit.error);
  EXPECT_TRUE(atLimit.error->starts_with("error parsing arguments: argument 1: expected a string"));
  for (int depth : {65, 200000}) {
    SCOPED_TRACE(depth);
    Reply reply = r.Call("Probe.Count", std::string_view("[" + nested(depth - 1) + "]"));
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(*reply.error, "error parsing arguments: arguments nest deeper than 64 levels");
  }
  EXPECT_EQ(p.calls, 0);
}

TEST_F(RegistryTest, OverlappingCallsSettleIndependently) {
  // A slow call started first finishes after a fast one started later.
  std::vector<std::string> order;
  std::mutex mu;
  auto call = [&](std::int64_t ms) {
    Reply reply = r.Call("Probe.Sleep", Json::array({ms}));
    std::lock_guard lock(mu);
    order.push_back(reply.result.dump());
  };
  std::thread slow(call, 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread fast(call, 1);
  fast.join();
  slow.join();
  EXPECT_EQ(order, (std::vector<std::string>{"1", "300"}));
}

class AppTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    app_ = std::make_unique<App>(*db_);
    app_->Bind(registry_);
  }
  Reply Call(const char* name, Json args) {
    return registry_.Call(std::string("handler.App.") + name, args);
  }
  std::unique_ptr<App> app_;
  Registry registry_;
};

TEST_F(AppTest, FreshDatabase) {
  auto lang = Call("GetSetting", {"lang"});
  ASSERT_FALSE(lang.error);
  EXPECT_EQ(lang.result, "");
  auto users = Call("GetUserList", Json::array());
  ASSERT_FALSE(users.error);
  EXPECT_TRUE(users.result.is_null());
  EXPECT_EQ(Call("GetVersion", Json::array()).result, "v0.5.4");
}

TEST_F(AppTest, SetSettingSemantics) {
  struct Step {
    const char* key;
    const char* value;
    const char* read_back;
  } steps[] = {
      {"lang", "en", "en"},
      {"lang", "ja", "ja"},
      {"lang", "", "ja"},          // empty keeps the stored value
      {"lastUserId", "", ""},      // a new key stores empty text
      {"lastUserId", "3", "3"},
      {"", "x", "x"},              // the empty key is a key like any other
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.key) + "=" + s.value);
    auto set = Call("SetSetting", {s.key, s.value});
    ASSERT_FALSE(set.error) << *set.error;
    EXPECT_TRUE(set.result.is_null());
    EXPECT_EQ(Call("GetSetting", {s.key}).result, s.read_back);
  }
  EXPECT_EQ(Call("GetSetting", {"lang"}).result, "ja");
  // One row per key.
  auto conn = db_->Acquire();
  auto stmt = (*conn)->Prepare("SELECT count(*), count(DISTINCT `key`) FROM `setting`");
  ASSERT_TRUE(stmt && *stmt->Step());
  EXPECT_EQ(stmt->Int(0), 3);
  EXPECT_EQ(stmt->Int(1), 3);
}

TEST_F(AppTest, ConcurrentFirstWritesOfOneKeyStoreOneRow) {
  constexpr int kCallers = 8;
  std::latch go(kCallers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCallers; ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      auto reply = Call("SetSetting", {"lastUserId", std::to_string(i)});
      EXPECT_FALSE(reply.error) << *reply.error;
    });
  }
  for (auto& t : threads) t.join();
  auto conn = db_->Acquire();
  auto stmt = (*conn)->Prepare("SELECT count(*) FROM `setting` WHERE `key` = 'lastUserId'");
  ASSERT_TRUE(stmt && *stmt->Step());
  EXPECT_EQ(stmt->Int(0), 1);
}

TEST_F(AppTest, UserListEncodesDeclaredKeysInOrder) {
  Exec("INSERT INTO `user` (uid, game_server, game_data_dir, last_bbs_token) "
       "VALUES (1234567890, 'cn', 'D:/Game', ''), (42, 'jp', '', '')");
  auto users = Call("GetUserList", Json::array());
  ASSERT_FALSE(users.error);
  EXPECT_EQ(users.result.dump(),
            R"([{"id":1,"uid":1234567890,"server":"cn","gameDataDir":"D:/Game","lastBBSToken":""},)"
            R"({"id":2,"uid":42,"server":"jp","gameDataDir":"","lastBBSToken":""}])");
}

TEST_F(AppTest, DatabaseFailuresAnswerFixedTexts) {
  Exec("DROP TABLE `setting`");
  Exec("DROP TABLE `user`");
  EXPECT_EQ(Call("GetSetting", {"lang"}).error, "error occurred when get setting from db by key lang");
  EXPECT_EQ(Call("SetSetting", {"lang", "en"}).error, "error occurred when get setting from db");
  EXPECT_EQ(Call("GetUserList", Json::array()).error, "error occurred when query user list from db");
}

// Every bound method's failure answers what failed by its id, beside the program's own text;
// only the methods that cannot fail have no case, and a new method is missed until it has one.
TEST_F(AppTest, EveryBoundMethodsFailureAnswersItsId) {
  testing::ScopedEnv env;
  testing::TempDir profile;  // no game's log in it
  env.Set("USERPROFILE", profile.path().string());
  // Nothing listens there: the version check fails at once.
  env.Set("TALLYGLASS_VERSION_BASE_URL", "http://127.0.0.1:1");
  env.Set("TALLYGLASS_DOWNLOAD_BASE_URL", "http://127.0.0.1:1");
  Exec("INSERT INTO `user` (uid, game_server, game_data_dir, last_bbs_token) "
       "VALUES (1001, 'cn', '', '')");
  struct Case {
    const char* method;
    Json args;
    const char* id;
    std::string text;  // the reply's error begins with it
  };
  const std::string missing = (dir_ / "missing").string();
  const std::vector<Case> cases = {
      {"GetPoolInfo", {1, 1}, "langMap", "error occurred when get lang map"},
      {"ListPulls", {1, 1}, "langMap", "error occurred when get lang map"},
      {"SyncRecordsCN", Json::array(), "noGame", "Failed to extract game user information"},
      {"SyncRecordsOS", Json::array(), "noGame", "Failed to extract game user information"},
      {"GetLatestVersion", Json::array(), "latestVersion", ""},
      {"UpdateTo", {"v9.9.9"}, "download", ""},
      {"ExportHistory", {"pdf", "", ""}, "exportFormat", "unknown export format: pdf"},
      {"ExportHistory", {"csv", "", "1x"}, "uid", "uid is not a decimal number: 1x"},
      {"ExportHistory", {"csv", "", ""}, "nothingToExport",
       "there is nothing to export: no pulls are stored"},
      {"ExportHistory", {"csv", "", "77"}, "noAccount", "no stored account"},
      {"PreviewImport", {"not json"}, "file", ""},
      {"ImportHistory", {"{"}, "file", ""},
      {"ExportHistoryToFile", {"csv", "", "", "Export"}, "fileDialogs",
       "file dialogs are not available here"},
      {"PreviewImportFile", {"Import"}, "fileDialogs", "file dialogs are not available here"},
      {"SaveImageFile", {"iVBO", "Save"}, "fileDialogs", "file dialogs are not available here"},
      {"ImportHistoryFile", {"7"}, "noFile", "no file was chosen under 7"},
      {"GetManualOptions", {99, 3}, "noAccount", "no stored account has the id 99"},
      {"AddPulls", {1, 3, 1, 1700000000, Json::array()}, "manualEntry", ""},
      {"RemovePulls", {1, 3, Json::array()}, "manualEntry", "give at least one record id"},
      {"RemovePulls", {1, 3, {5}}, "noSuchPull",
       "no pull 5 is stored for this account and pool type; nothing was removed"},
      {"SetSharedFolder", {missing, ""}, "folderMissing",
       "the folder " + missing + " does not exist"},
      {"SetSharedFolder", {dir_.path().string(), ".x"}, "nameEdges",
       "the machine's name may not begin or end with a dot or a space"},
      {"ShareNow", Json::array(), "noShare", "no shared folder is set (share DIR sets one)"},
      {"RestoreBackup", Json::array(), "storeOpen", "the database is open"},
      {"GetPoolTypes", {1}, "poolTypes", "error occurred when query pool type list from db"},
      {"GetSharedFolder", Json::array(), "sharedFolderSettings",
       "error occurred when get the shared folder from db"},
      {"GetSetting", {"lang"}, "settingByKey",
       "error occurred when get setting from db by key lang"},
      {"SetSetting", {"lang", "en"}, "getSetting", "error occurred when get setting from db"},
      {"GetUserList", Json::array(), "userList", "error occurred when query user list from db"},
      {"Nothing", Json::array(), "unknownMethod", "unknown method: handler.App.Nothing"},
      {"GetSetting", {1}, "arguments", "error parsing arguments: "},
  };
  // Those last need a store that fails under them.
  const std::set<std::string> brokenStore = {"GetPoolTypes", "GetSharedFolder", "GetSetting",
                                             "SetSetting", "GetUserList"};
  std::set<std::string> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.args.dump());
    if (brokenStore.contains(c.method) && c.id != std::string("arguments")) {
      Exec("DROP TABLE IF EXISTS `setting`");
      Exec("DROP TABLE IF EXISTS `user`");
      Exec("DROP TABLE IF EXISTS `record`");
    }
    Reply reply = Call(c.method, c.args);
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error_id, c.id) << *reply.error;
    EXPECT_TRUE(reply.error->starts_with(c.text)) << *reply.error;
    EXPECT_FALSE(reply.error->empty());
    EXPECT_TRUE(reply.result.is_null());
    covered.insert(std::string("handler.App.") + c.method);
  }
  const std::set<std::string> cannotFail = {
      "handler.App.GetVersion", "handler.App.GetGameLogPaths", "handler.App.CancelSync",
      "handler.App.GetStoreState", "handler.App.RetryStore"};
  for (const std::string& name : registry_.Names()) {
    EXPECT_TRUE(covered.contains(name) || cannotFail.contains(name)) << name << " has no case";
  }
}

}  // namespace
}  // namespace tallyglass::handler
