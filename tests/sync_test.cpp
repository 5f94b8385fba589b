#include "service/sync.h"

#include <set>
#include <tuple>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "db/records.h"
#include "db/users.h"
#include "fake_record_service.h"
#include "gamedata/table_writer.h"
#include "handler/app.h"
#include "proto/GachaTypeListData.pb.h"
#include "support/captured_log.h"
#include "support/db_fixture.h"
#include "support/game_log.h"
#include "support/scoped_env.h"

namespace tallyglass::model {
// Readable records in failure messages.
inline void PrintTo(const Record& r, std::ostream* os) {
  *os << "{Id " << r.Id << ", user " << r.UserId << ", type " << r.PoolType << ", pool " << r.PoolId
      << ", item " << r.ItemId << ", time " << r.Timestamp << "}";
}
}  // namespace tallyglass::model

namespace tallyglass::service {
namespace {

using fake::Fault;
using fake::FaultKind;
using fake::Pull;
using nlohmann::ordered_json;

const std::string kToken = "tok-secret-9f3a";
constexpr std::uint64_t kUid = 1001;

using testing::CapturedLog;

std::vector<std::string> Keys(const ordered_json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

class SyncTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_GT(service_.Start(), 0);
    dataDir_ = (dir_ / "GF2_Data/LocalCache/Data").string();
    WriteTypes({1, 3, 4});
    info_ = GameUserInfo{kUid, "cn", dataDir_, kToken, service_.Url()};
  }

  void WriteTypes(const std::vector<std::int64_t>& types) {
    GachaTypeListData table;
    for (auto t : types) table.add_units()->set_id(t);
    gamedata::WriteTable(dataDir_, "", table);
  }

  Result<SyncResult> Sync() { return SyncRecords(*db_, info_); }

  std::int64_t UserId() {
    auto u = db::FindUser(*db_, info_.Uid, info_.GameServer);
    EXPECT_TRUE(u && *u);
    return u && *u ? (*u)->Id : 0;
  }

  std::vector<model::Record> Stored(std::int64_t type) {
    auto r = db::ListRecords(*db_, UserId(), type);
    EXPECT_TRUE(r) << r.error().text;
    return r ? *r : std::vector<model::Record>{};
  }

  // What the store should hold for a history given newest first: oldest first, Ids by second.
  std::vector<model::Record> Expected(std::int64_t type, const std::vector<Pull>& newestFirst) {
    std::vector<model::Record> out;
    std::int64_t prev = 0, seq = 0;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
      seq = it->time == prev ? seq + 1 : 0;
      prev = it->time;
      out.push_back(model::Record{static_cast<std::uint64_t>(it->time) * 1000 + seq, UserId(), type,
                                  it->pool_id, it->item, it->time});
    }
    return out;
  }

  size_t RequestsFor(std::int64_t type) {
    size_t n = 0;
    for (const auto& r : service_.Requests()) n += r.pool_type == type;
    return n;
  }

  fake::FakeRecordService service_{kToken, 10};
  std::string dataDir_;
  GameUserInfo info_;
};

TEST_F(SyncTest, FirstSyncThenImmediateResync) {
  auto one = fake::GeneratePulls(25, 1);
  auto four = fake::GeneratePulls(7, 4, 1710000000, 4001);
  service_.SetHistory(1, one);
  service_.SetHistory(4, four);

  CapturedLog log;
  auto first = Sync();
  auto lines = log.Lines();
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(
      handler::Encode(*first).dump(),
      R"({"Server":"cn","Uid":1001,"DiffList":[{"PoolType":1,"Count":25},{"PoolType":4,"Count":7}]})");
  EXPECT_EQ(Stored(1), Expected(1, one));
  EXPECT_EQ(Stored(4), Expected(4, four));
  EXPECT_TRUE(Stored(3).empty());
  EXPECT_EQ(RequestsFor(1), 3u);
  EXPECT_EQ(RequestsFor(3), 1u);
  EXPECT_EQ(RequestsFor(4), 1u);

  auto users = db::ListUsers(*db_);
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ((*users)[0].GameDataDir, dataDir_);
  EXPECT_EQ((*users)[0].LastBBSToken, "");

  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(Keys(line),
              (std::vector<std::string>{"level", "server", "uid", "poolType", "count", "time"}));
    EXPECT_EQ(line["level"], "info");
    EXPECT_EQ(line["server"], "cn");
    EXPECT_EQ(line["uid"], kUid);
  }
  EXPECT_EQ(lines[0]["poolType"], 1);
  EXPECT_EQ(lines[0]["count"], 25);
  EXPECT_EQ(lines[1]["poolType"], 4);

  service_.ClearRequests();
  auto again = Sync();
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(handler::Encode(*again).dump(), R"({"Server":"cn","Uid":1001,"DiffList":null})");
  EXPECT_EQ(service_.Requests().size(), 3u);  // one first page per pool type
  EXPECT_EQ(Stored(1).size(), 25u);
}

TEST_F(SyncTest, APoolTypeListedAgainStoresItsPullsOnce) {
  // The game's table keeps duplicate rows; a later visit of a pool type must see what the
  // earlier one stored, also with a pool type that brings nothing in between.
  auto one = fake::GeneratePulls(2000, 1);
  service_.SetHistory(1, one);
  service_.SetHistory(4, fake::GeneratePulls(5, 4, 1710000000, 4001));
  const std::vector<std::vector<std::int64_t>> orders = {{1, 1}, {1, 3, 1}, {4, 1, 3, 1, 4}};
  for (const auto& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    Exec("DELETE FROM record");
    WriteTypes(order);
    auto r = Sync();
    ASSERT_TRUE(r) << r.error().text;
    auto stored = Stored(1);
    ASSERT_EQ(stored.size(), one.size());
    EXPECT_EQ(stored, Expected(1, one));
    std::vector<std::int64_t> diffTypes;
    for (const auto& d : r->DiffList) diffTypes.push_back(d.PoolType);
    const std::vector<std::int64_t> expected =
        order.size() == 5 ? std::vector<std::int64_t>{4, 1} : std::vector<std::int64_t>{1};
    EXPECT_EQ(diffTypes, expected);
  }
}

TEST_F(SyncTest, TenPullIdsSameSecondSinglesAndTheStopMark) {
  WriteTypes({1});
  constexpr std::int64_t T = 1700000000;
  std::vector<Pull> ten;
  for (int item = 10; item >= 1; --item) ten.push_back(Pull{7, item, T});  // listed 10 first
  service_.SetHistory(1, ten);
  ASSERT_TRUE(Sync());
  auto stored = Stored(1);
  ASSERT_EQ(stored.size(), 10u);
  for (std::uint64_t i = 0; i < 10; ++i) {
    EXPECT_EQ(stored[i].Id, 1700000000000u + i);
    EXPECT_EQ(stored[i].ItemId, static_cast<std::int64_t>(i + 1));  // the last listed gets 0
  }

  // Two singles in one later second continue one sequence; paging stops at item 10.
  service_.AddNewPulls(1, {Pull{7, 12, T + 5}, Pull{7, 11, T + 5}});
  service_.ClearRequests();
  auto r = Sync();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->DiffList, (std::vector<SyncDiff>{{1, 2}}));
  EXPECT_EQ(service_.Requests().size(), 1u);
  stored = Stored(1);
  ASSERT_EQ(stored.size(), 12u);
  EXPECT_EQ(stored[10].Id, 1700000005000u);
  EXPECT_EQ(stored[10].ItemId, 11);
  EXPECT_EQ(stored[11].Id, 1700000005001u);

  // Fifteen new pulls: the stop mark is on the second page.
  std::vector<Pull> fifteen;
  for (int i = 15; i >= 1; --i) fifteen.push_back(Pull{7, 100 + i, T + 100 + i});
  service_.AddNewPulls(1, fifteen);
  service_.ClearRequests();
  r = Sync();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->DiffList, (std::vector<SyncDiff>{{1, 15}}));
  EXPECT_EQ(service_.Requests().size(), 2u);
  EXPECT_EQ(Stored(1), Expected(1, service_.History(1)));
}

TEST_F(SyncTest, StopMarkIgnoresThePoolId) {
  WriteTypes({1});
  service_.SetHistory(1, {Pull{7, 5, 1000}, Pull{7, 4, 900}});
  ASSERT_TRUE(Sync());
  // The newest stored pull comes back under another banner id: nothing is new.
  service_.SetHistory(1, {Pull{8, 5, 1000}, Pull{8, 4, 900}});
  auto r = Sync();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->DiffList.empty());
  EXPECT_EQ(Stored(1).size(), 2u);
}

TEST_F(SyncTest, FailureAtThirdPoolTypeKeepsTheFirstTwoAndTheNextSyncRepairs) {
  for (std::int64_t t : {1, 3, 4})
    service_.SetHistory(t, fake::GeneratePulls(15, t, 1700000000, t));
  Fault f;
  f.kind = FaultKind::Code;
  f.pool_type = 4;
  f.code = 7;
  f.message = "rejected " + kToken;  // a service message that echoes the token
  service_.SetFault(f);

  CapturedLog log;
  auto failed = Sync();
  auto lines = log.Lines();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "Failed to fetch gacha record list");
  EXPECT_EQ(Stored(1).size(), 15u);
  EXPECT_EQ(Stored(3).size(), 15u);
  EXPECT_TRUE(Stored(4).empty());
  ASSERT_EQ(lines.size(), 3u);  // two info lines, one error line
  EXPECT_EQ(Keys(lines[2]), (std::vector<std::string>{"level", "error", "time"}));
  EXPECT_EQ(lines[2]["error"], "rejected ***(Code:7)");

  service_.ClearFault();
  service_.AddNewPulls(1, {Pull{1, 9, 1800000000}});
  service_.ClearRequests();
  auto repaired = Sync();
  ASSERT_TRUE(repaired) << repaired.error().text;
  EXPECT_EQ(repaired->DiffList, (std::vector<SyncDiff>{{1, 1}, {4, 15}}));
  EXPECT_EQ(RequestsFor(1), 1u);
  EXPECT_EQ(RequestsFor(3), 1u);
  EXPECT_EQ(RequestsFor(4), 2u);
  for (std::int64_t t : {1, 3, 4}) EXPECT_EQ(Stored(t), Expected(t, service_.History(t)));
}

TEST_F(SyncTest, DroppedConnectionStoresNothingOfThatPoolType) {
  WriteTypes({3, 1});
  service_.SetHistory(3, fake::GeneratePulls(4, 3));
  service_.SetHistory(1, fake::GeneratePulls(35, 1));
  Fault f;
  f.kind = FaultKind::Drop;
  f.pool_type = 1;
  f.page = 3;
  service_.SetFault(f);
  CapturedLog log;
  auto r = Sync();
  auto lines = log.Lines();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Failed to fetch gacha record list");
  EXPECT_EQ(Stored(3).size(), 4u);
  EXPECT_TRUE(Stored(1).empty());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["level"], "error");

  service_.ClearFault();
  auto again = Sync();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->DiffList, (std::vector<SyncDiff>{{1, 35}}));
}

TEST_F(SyncTest, AFailedStoreIsAnsweredBeforeAnythingOfLaterPoolTypes) {
  // Storing one pool type overlaps with fetching the next; the outcome must still be the one of
  // storing in order: the earlier failure is answered and nothing later is stored or reported.
  WriteTypes({1, 3});
  service_.SetHistory(1, fake::GeneratePulls(12, 1));
  service_.SetHistory(3, fake::GeneratePulls(12, 3));
  Exec("CREATE TRIGGER refuse BEFORE INSERT ON `record` WHEN NEW.pool_type = 1 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  for (bool laterFetchFails : {false, true}) {
    SCOPED_TRACE(laterFetchFails ? "the next fetch fails too" : "the next fetch succeeds");
    if (laterFetchFails) {
      Fault f;
      f.kind = FaultKind::Code;
      f.pool_type = 3;
      f.code = 9;
      service_.SetFault(f);
    }
    CapturedLog log;
    auto r = Sync();
    auto lines = log.Lines();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Failed to insert incremental record list");
    EXPECT_TRUE(Stored(1).empty());
    EXPECT_TRUE(Stored(3).empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["error"], "refused");
  }
}

TEST_F(SyncTest, LargeBatchIsStoredWhole) {
  WriteTypes({1});
  service_.SetPageSize(500);
  service_.SetHistory(1, fake::GeneratePulls(6000, 9));
  auto r = Sync();
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->DiffList, (std::vector<SyncDiff>{{1, 6000}}));
  auto stored = Stored(1);
  EXPECT_EQ(stored, Expected(1, service_.History(1)));
  std::set<std::uint64_t> ids;
  for (const auto& rec : stored) ids.insert(rec.Id);
  EXPECT_EQ(ids.size(), 6000u);
}

TEST_F(SyncTest, UserRowsAndLastBBSToken) {
  WriteTypes({});
  Exec(
      "INSERT INTO `user` (`uid`, `game_server`, `game_data_dir`, `last_bbs_token`) "
      "VALUES (1001, 'cn', '/old/place', 'bbs-token')");
  ASSERT_TRUE(Sync());
  auto users = db::ListUsers(*db_);
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ((*users)[0].Id, 1);
  EXPECT_EQ((*users)[0].GameDataDir, dataDir_);
  EXPECT_EQ((*users)[0].LastBBSToken, "bbs-token");

  // The same uid on another server is another account.
  info_.GameServer = "us";
  ASSERT_TRUE(Sync());
  users = db::ListUsers(*db_);
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 2u);
  EXPECT_EQ((*users)[1].GameServer, "us");
  EXPECT_EQ((*users)[1].LastBBSToken, "");
}

TEST_F(SyncTest, StoreFailuresAnswerTheirTexts) {
  service_.SetHistory(1, fake::GeneratePulls(3, 1));
  struct Case {
    const char* name;
    const char* sql;
    const char* error;
  } cases[] = {
      {"user lookup", "ALTER TABLE `user` RENAME TO `gone`", "Failed to query user"},
      {"user insert",
       "CREATE TRIGGER t BEFORE INSERT ON `user` BEGIN SELECT RAISE(ABORT, 'no'); END",
       "Failed to insert user"},
      {"latest record", "ALTER TABLE `record` RENAME TO `gone`",
       "Failed to query latest local record"},
      {"record insert",
       "CREATE TRIGGER t BEFORE INSERT ON `record` BEGIN SELECT RAISE(ABORT, 'no'); END",
       "Failed to insert incremental record list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto db = db::Database::Open((dir / "t.db").string());
    ASSERT_TRUE(db);
    {
      auto conn = (*db)->Acquire();
      ASSERT_TRUE(conn);
      ASSERT_TRUE((*conn)->Exec(c.sql));
    }
    CapturedLog log;
    auto r = SyncRecords(**db, info_);
    auto lines = log.Lines();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.error);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["level"], "error");
    EXPECT_FALSE(lines[0]["error"].get<std::string>().empty());
  }

  // An existing user whose row can't be updated.
  ASSERT_TRUE(Sync());
  Exec("CREATE TRIGGER t BEFORE UPDATE ON `user` BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto r = Sync();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Failed to update user");

  // Tables missing from the discovered directory; the user row is written first.
  Exec("DROP TRIGGER t");
  info_.GameDataDir = (dir_ / "elsewhere").string();
  r = Sync();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Failed to get gacha pool type list");
  auto users = db::ListUsers(*db_);
  ASSERT_TRUE(users);
  EXPECT_EQ((*users)[0].GameDataDir, info_.GameDataDir);
}

// Synchronisations in one process never overlap: two started together for one account store
// each pull once.
TEST_F(SyncTest, OverlappingSyncsStoreEachPullOnce) {
  WriteTypes({1});
  service_.SetHistory(1, fake::GeneratePulls(30, 5));
  Fault slow;
  slow.kind = FaultKind::Stall;
  slow.stall = std::chrono::milliseconds(300);
  service_.SetFault(slow);
  Result<SyncResult> a, b;
  std::thread ta([&] { a = Sync(); });
  std::thread tb([&] { b = Sync(); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->DiffList.size() + b->DiffList.size(), 1u);
  EXPECT_EQ(Stored(1), Expected(1, service_.History(1)));
}

// A service whose paging never ends must not hold the synchronisation (and everything waiting
// on it) for ever: a token it answered before, or more pages or pulls than the limits allow, ends
// it with the usual answer. Pool types before stay stored and the next synchronisation works.
TEST_F(SyncTest, PagingThatNeverEndsFailsAndTheNextSyncWorks) {
  WriteTypes({3, 1});
  service_.SetHistory(3, fake::GeneratePulls(6, 3));
  service_.SetHistory(1, fake::GeneratePulls(45, 1));
  struct Case {
    const char* name;
    Fault fault;
    SyncLimits limits;
    const char* cause;  // in the error line
  };
  auto fault = [](FaultKind kind, int page, int rewindTo) {
    Fault f;
    f.kind = kind;
    f.pool_type = 1;
    f.page = page;
    f.rewind_to = rewindTo;
    return f;
  };
  const Case cases[] = {
      {"a token answered twice in a row (A, A)", fault(FaultKind::Rewind, 2, 2), {},
       "repeated a paging token"},
      {"a token answered again later (A, B, A)", fault(FaultKind::Rewind, 3, 2), {},
       "repeated a paging token"},
      {"back to the first page", fault(FaultKind::Rewind, 4, 1), {}, "repeated a paging token"},
      {"new tokens for ever, past the page limit", fault(FaultKind::Endless, 5, 0),
       SyncLimits{.max_pages = 40}, "pages"},
      {"more pulls than the limit", fault(FaultKind::None, 1, 0), SyncLimits{.max_pulls = 30},
       "pulls"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM record");
    service_.SetFault(c.fault);
    CapturedLog log;
    auto r = SyncRecords(*db_, info_, {}, c.limits);
    auto lines = log.Lines();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Failed to fetch gacha record list");
    EXPECT_EQ(Stored(3).size(), 6u);
    EXPECT_TRUE(Stored(1).empty());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["level"], "error");
    EXPECT_NE(lines.back()["error"].get<std::string>().find(c.cause), std::string::npos)
        << lines.back();
    EXPECT_LE(RequestsFor(1), 45u);  // it stopped soon after the loop began
    service_.ClearRequests();

    service_.ClearFault();
    auto again = Sync();
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->DiffList, (std::vector<SyncDiff>{{1, 45}}));
    EXPECT_EQ(Stored(1), Expected(1, service_.History(1)));
  }
}

// Another process (a second window, the dev host) on the same file may store pulls of a pool
// type while this synchronisation fetches its pages. The store step reads the stored history
// again in its write transaction and stores only the pulls newer than it: every pull once.
TEST_F(SyncTest, PullsStoredMeanwhileByAnotherProcessAreNotStoredAgain) {
  WriteTypes({1});
  const auto history = fake::GeneratePulls(25, 11);  // newest first
  struct Case {
    const char* name;
    size_t storedNewestFirstFrom;  // the other process stored history[from..]
    std::vector<Pull> arrivedMeanwhile;  // new pulls it saw and stored too (newest first)
    bool storesTheRest;                  // this one stores history[..from], else nothing
  };
  const Case cases[] = {
      {"it stored all that this one fetched", 0, {}, false},
      {"it fetched later and stored newer pulls too", 0,
       {Pull{1, 7, 1900000002}, Pull{1, 8, 1900000001}}, false},
      {"it stored an older part: this one stores the rest", 10, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM record");
    service_.SetHistory(1, history);
    service_.ClearRequests();
    Fault slow;
    slow.kind = FaultKind::Stall;
    slow.pool_type = 1;
    slow.page = 2;
    slow.stall = std::chrono::milliseconds(500);
    service_.SetFault(slow);

    Result<SyncResult> r;
    std::thread sync([&] { r = Sync(); });
    // While page 2 is held back, the other process stores its batch (numbered by the same rule).
    for (int i = 0; i < 200 && RequestsFor(1) < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A split never falls inside one second: the other process fetched whole ten-pulls.
    size_t from = c.storedNewestFirstFrom;
    while (from > 0 && from < history.size() && history[from - 1].time == history[from].time) ++from;
    std::vector<Pull> theirs = c.arrivedMeanwhile;
    theirs.insert(theirs.end(), history.begin() + static_cast<std::ptrdiff_t>(from),
                  history.end());
    auto rows = Expected(1, theirs);
    ASSERT_TRUE(db::InsertRecords(*db_, rows));
    sync.join();

    ASSERT_TRUE(r) << r.error().text;
    if (c.storesTheRest) {
      EXPECT_EQ(r->DiffList, (std::vector<SyncDiff>{{1, static_cast<std::int64_t>(from)}}));
    } else {
      EXPECT_TRUE(r->DiffList.empty());
    }
    std::vector<Pull> all = c.arrivedMeanwhile;
    all.insert(all.end(), history.begin(), history.end());
    auto stored = Stored(1);
    std::set<std::tuple<std::int64_t, std::int64_t, std::uint64_t>> distinct;
    for (const auto& rec : stored) distinct.insert({rec.Timestamp, rec.ItemId, rec.Id});
    EXPECT_EQ(distinct.size(), stored.size()) << "a pull stored twice";
    EXPECT_EQ(stored.size(), all.size());
  }
}

// The bound methods run discovery from the player's log, then the synchronisation.
TEST_F(SyncTest, BoundMethods) {
  testing::ScopedEnv env;
  testing::TempDir profile;
  env.Set("USERPROFILE", profile.path());
  service_.SetHistory(1, fake::GeneratePulls(12, 2));
  testing::WriteFile(
      profile / std::string(GameLogPath(GameClient::CN)),
      testing::CnPlayerLog((dir_ / "GF2_Data").string(), service_.Url(), kToken, 1001));
  handler::App app(*db_);
  handler::Registry registry;
  handler::BindApp(registry, app);

  auto cn = registry.Call("handler.App.SyncRecordsCN", handler::Json::array());
  ASSERT_FALSE(cn.error) << *cn.error;
  EXPECT_EQ(cn.result.dump(),
            R"({"Server":"cn","Uid":1001,"DiffList":[{"PoolType":1,"Count":12}]})");
  EXPECT_EQ(Stored(1).size(), 12u);

  CapturedLog log;
  auto os = registry.Call("handler.App.SyncRecordsOS", handler::Json::array());
  auto lines = log.Lines();
  ASSERT_TRUE(os.error);
  EXPECT_EQ(*os.error, "Failed to extract game user information");
  EXPECT_TRUE(os.result.is_null());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["error"], "Failed to read game log file(Oversea)");
}

TEST(RecordId, DigitsOfTheTimeAndASequence) {
  EXPECT_EQ(RecordId(1700000000, 0), 1700000000000u);
  EXPECT_EQ(RecordId(1700000000, 9), 1700000000009u);
  EXPECT_EQ(RecordId(1700000000, 999), 1700000000999u);
  EXPECT_EQ(RecordId(5, 1000), 51000u);  // "%d%03d": four digits once the sequence needs them
  EXPECT_EQ(RecordId(0, 1), 1u);
}

}  // namespace
}  // namespace tallyglass::service
