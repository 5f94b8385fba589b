#include "service/acquisition/sync.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "db/records.h"
#include "db/users.h"
#include "fake_record_service.h"
#include "gamedata/table_writer.h"
#include "handler/app.h"
#include "platform/path.h"
#include "proto/GachaTypeListData.pb.h"
#include "service/history/import.h"
#include "service/history/merge.h"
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

  // Retries wait for nothing here, so a fault that strikes every try fails at once; the waits
  // asked for are kept in waits_.
  Result<SyncResult> Sync(const request::ClientOptions& options = {},
                          const SyncProgress& progress = {}) {
    return SyncRecords(*db_, info_, options, limits_, progress);
  }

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
  std::vector<std::chrono::milliseconds> waits_;
  SyncLimits limits_{.retry = {.wait = [this](std::chrono::milliseconds wait,
                                              const std::stop_token& stop) {
                       waits_.push_back(wait);
                       return !stop.stop_requested();
                     }}};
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
      // Page 1 again under a token of its own, caught before its pulls are taken twice.
      {"back to the first page", fault(FaultKind::Rewind, 4, 1), {}, "served a page again"},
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

// A page served twice (the one before again under a new token, or the first page again under a
// token of its own) puts pulls into the batch twice, where the merge could no longer tell them
// from pulls of one second: the fetch fails and stores nothing of the pool type.
TEST_F(SyncTest, APageServedAgainFailsTheFetchAndDoublesNothing) {
  WriteTypes({1});
  // Ten-pulls make whole pages of one second, where the order alone cannot show the repeat.
  service_.SetHistory(1, fake::GeneratePulls(60, 5));
  struct Case {
    const char* name;
    FaultKind kind;
    int page;
  };
  const Case cases[] = {
      {"the page before again, at page 2", FaultKind::Repeat, 2},
      {"the page before again, at page 5", FaultKind::Repeat, 5},
      {"the first page again under a new token", FaultKind::Rewind, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM record");
    Fault f;
    f.kind = c.kind;
    f.pool_type = 1;
    f.page = c.page;
    f.rewind_to = 1;
    service_.SetFault(f);
    CapturedLog log;
    auto r = Sync();
    auto lines = log.Lines();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Failed to fetch gacha record list");
    EXPECT_TRUE(Stored(1).empty());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back()["error"].get<std::string>().find("served a page again"),
              std::string::npos)
        << lines.back();

    service_.ClearFault();
    auto again = Sync();
    ASSERT_TRUE(again) << again.error().text;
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

// Whatever the store already holds (pulls imported from elsewhere, a part of a ten-pull), a
// synchronisation stores each pull the service lists once, with the Ids the rule gives, and a
// newest stored pull that the service never lists costs one page, not the whole history.
TEST_F(SyncTest, SyncMergesWithWhatTheStoreHolds) {
  WriteTypes({1});
  constexpr std::int64_t T = 1700000000;
  // 25 pulls, newest first, two of them a ten-pull at T + 300 with the same item twice.
  std::vector<Pull> history;
  for (int i = 0; i < 8; ++i) history.push_back(Pull{7, 200 + i, T + 1000 - i * 10});
  const std::vector<int> tenItems = {31, 30, 32, 33, 34, 35, 36, 37, 38, 30};  // 30 twice
  for (int item : tenItems) history.push_back(Pull{7, item, T + 300});
  for (int i = 0; i < 7; ++i) history.push_back(Pull{7, 100 + i, T + 200 - i * 10});
  // Three pulls the service holds by the time of the synchronisations.
  const std::vector<Pull> arriving = {Pull{7, 402, T + 2002}, Pull{7, 401, T + 2001},
                                      Pull{7, 400, T + 2000}};

  struct Case {
    const char* name;
    bool syncedBefore;          // a first synchronisation stored the history
    std::vector<Pull> foreign;  // then these were imported (newest first within a second)
    std::vector<Pull> service;  // what the service lists at the two synchronisations
    size_t secondSyncRequests;
  };
  std::vector<Pull> withArrivals = arriving;
  withArrivals.insert(withArrivals.end(), history.begin(), history.end());
  std::vector<Pull> shifted;
  for (Pull p : history) shifted.push_back(Pull{p.pool_id, p.item, p.time + 3600});
  // The history up to the ten-pull's four oldest pulls, one of them the item it holds twice, as
  // another tracker saw it.
  std::vector<Pull> tenPart(history.begin() + 14, history.end());
  // A pull the service never lists, newest of all, and the history from the ten-pull's oldest
  // pull on, which the service lists on the third page (ten to a page); the other pull of the
  // item it holds twice is on the second.
  std::vector<Pull> foreignAndTenPart = {Pull{9, 999, T + 5000}};
  foreignAndTenPart.insert(foreignAndTenPart.end(), history.begin() + 17, history.end());

  const Case cases[] = {
      {"the newest stored pull is foreign", true, {Pull{9, 999, T + 5000}}, withArrivals, 1},
      {"a foreign pull in the middle of the history",
       true,
       {Pull{9, 999, T + 505}},
       withArrivals,
       1},
      {"the whole history imported an hour late", false, shifted, withArrivals, 1},
      {"part of a ten-pull with an item twice is stored", false, tenPart, withArrivals, 1},
      {"a foreign newest pull, and the stored part of a ten-pull on the page that stops the paging",
       false, foreignAndTenPart, withArrivals, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM record");
    service_.SetHistory(1, history);
    if (c.syncedBefore) ASSERT_TRUE(Sync());

    InterchangeFile file;
    InterchangeAccount account{kUid, "cn", std::nullopt, "", {}};
    for (auto it = c.foreign.rbegin(); it != c.foreign.rend(); ++it) {
      account.List.push_back(InterchangePull{1, it->pool_id, it->item, it->time});
    }
    file.Accounts.push_back(account);
    auto imported = ImportInterchange(*db_, file);
    ASSERT_TRUE(imported) << imported.error().text;
    auto importedRows = Stored(1);

    // The rows an untouched store would get from the service, and those the import made that the
    // service does not list: together, what the store must hold.
    service_.SetHistory(1, c.service);
    std::vector<model::Record> expected = Expected(1, c.service);
    auto listed = [&](const model::Record& r) {
      return std::ranges::any_of(c.service, [&](const Pull& p) {
        return p.time == r.Timestamp && p.item == r.ItemId && p.pool_id == r.PoolId;
      });
    };
    for (const auto& r : importedRows) {
      if (!listed(r)) expected.push_back(r);
    }
    auto byId = [](const model::Record& r) { return std::pair(r.Id, r.ItemId); };
    std::ranges::sort(expected, {}, byId);

    auto first = Sync();
    ASSERT_TRUE(first) << first.error().text;
    auto stored = Stored(1);
    std::ranges::sort(stored, {}, byId);
    EXPECT_EQ(stored, expected);

    service_.ClearRequests();
    auto second = Sync();
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_TRUE(second->DiffList.empty());
    EXPECT_EQ(RequestsFor(1), c.secondSyncRequests);
    stored = Stored(1);
    std::ranges::sort(stored, {}, byId);
    EXPECT_EQ(stored, expected);
  }
}

// The bound methods run discovery from the player's log, then the synchronisation.
TEST_F(SyncTest, BoundMethods) {
  testing::ScopedEnv env;
  testing::TempDir profile;
  env.Set("USERPROFILE", profile.path().string());
  service_.SetHistory(1, fake::GeneratePulls(12, 2));
  testing::WriteFile(
      profile.path() / platform::PathFromUtf8(GameLogPath(GameClient::CN)),
      testing::CnPlayerLog((dir_ / "GF2_Data").string(), service_.Url(), kToken, 1001));
  handler::App app(*db_);
  handler::Registry registry;
  app.Bind(registry);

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

// Every report of a synchronisation as one line, in the order made.
struct Reports {
  std::vector<std::string> lines;
  // The lines that start with kind ("page", "stored", "retry").
  std::vector<std::string> Of(std::string_view kind) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.starts_with(kind)) out.push_back(l);
    }
    return out;
  }
  size_t At(const std::string& line) const {
    return static_cast<size_t>(std::ranges::find(lines, line) - lines.begin());
  }
  SyncProgress progress() {
    return SyncProgress{
        .page =
            [this](const SyncPageProgress& p) {
              lines.push_back("page " + p.Server + " " + std::to_string(p.PoolType) + " " +
                              std::to_string(p.Page) + " " + std::to_string(p.Fetched));
            },
        .stored =
            [this](const SyncStoredProgress& s) {
              lines.push_back("stored " + s.Server + " " + std::to_string(s.PoolType) + " " +
                              std::to_string(s.Count));
            },
        .retry =
            [this](const SyncRetryProgress& r) {
              lines.push_back("retry " + r.Server + " " + std::to_string(r.PoolType) + " " +
                              std::to_string(r.Page) + " " + std::to_string(r.Attempt));
            },
    };
  }
};

TEST_F(SyncTest, ProgressReportsEveryPageAndEveryStoredBatchInOrder) {
  service_.SetHistory(1, fake::GeneratePulls(25, 1));
  service_.SetHistory(4, fake::GeneratePulls(7, 4, 1710000000, 4001));
  Reports first;
  ASSERT_TRUE(Sync({}, first.progress()));
  EXPECT_EQ(first.Of("page"), (std::vector<std::string>{
                                  "page cn 1 1 10",
                                  "page cn 1 2 20",
                                  "page cn 1 3 25",
                                  "page cn 3 1 0",
                                  "page cn 4 1 7",
                              }));
  // A batch is stored while the next pool types' pages are fetched, and reported once committed:
  // between two of those pages, or at the end.
  EXPECT_EQ(first.Of("stored"), (std::vector<std::string>{"stored cn 1 25", "stored cn 4 7"}));
  EXPECT_GT(first.At("stored cn 1 25"), first.At("page cn 1 3 25"));
  EXPECT_EQ(first.lines.back(), "stored cn 4 7");
  EXPECT_TRUE(first.Of("retry").empty());

  // Two new pulls: the stop mark is the third entry of the first page.
  service_.AddNewPulls(1, {Pull{1, 5, 1800000001}, Pull{1, 6, 1800000000}});
  Reports second;
  ASSERT_TRUE(Sync({}, second.progress()));
  EXPECT_EQ(second.Of("page"), (std::vector<std::string>{
                                   "page cn 1 1 2",
                                   "page cn 3 1 0",
                                   "page cn 4 1 0",
                               }));
  EXPECT_EQ(second.Of("stored"), (std::vector<std::string>{"stored cn 1 2"}));
  EXPECT_GT(second.At("stored cn 1 2"), second.At("page cn 1 1 2"));
}

// Cancelling at each place a synchronisation can be: waiting for a page that does not come, in
// the wait before a retry, and between two pages. Each answers "Synchronisation cancelled" with
// the pool type before stored, nothing of the one it was fetching, no error logged, and the next
// synchronisation completes the history exactly.
TEST_F(SyncTest, CancelKeepsThePoolTypesStoredAndTheNextSyncCompletes) {
  WriteTypes({3, 1, 4});
  service_.SetHistory(3, fake::GeneratePulls(4, 3));
  service_.SetHistory(1, fake::GeneratePulls(35, 1));
  service_.SetHistory(4, fake::GeneratePulls(12, 4, 1710000000, 4001));
  auto onSecondPageOfType1 = [](FaultKind kind) {
    Fault f;
    f.kind = kind;
    f.pool_type = 1;
    f.page = 2;
    f.stall = std::chrono::seconds(100);  // for Stall: far beyond any test
    f.status = 503;
    f.body = "busy";
    return f;
  };
  struct Case {
    const char* name;
    Fault fault;
    SyncLimits limits;
    // When to cancel: the report that the synchronisation has got there; none: once the
    // stalled request has reached the service.
    std::function<bool(const std::string& report)> cancelAt;
    bool fromOutside;  // from another thread a moment later, else from the report itself
  };
  SyncLimits realLongWaits;
  realLongWaits.retry.first_wait = std::chrono::seconds(100);
  const Case cases[] = {
      {"while a page stalls", onSecondPageOfType1(FaultKind::Stall), limits_, nullptr, true},
      {"while waiting to retry", onSecondPageOfType1(FaultKind::Raw), realLongWaits,
       [](const std::string& r) { return r == "retry cn 1 2 1"; }, true},
      {"between two pages", Fault{}, limits_,
       [](const std::string& r) { return r == "page cn 1 2 20"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM record");
    service_.ClearRequests();
    service_.SetFault(c.fault);
    std::stop_source stop;
    request::ClientOptions options;
    options.stop = stop.get_token();
    Reports reports;
    SyncProgress progress = reports.progress();
    std::atomic<bool> arrived = false;
    auto record = [&](auto callback) {
      return [&, callback](const auto& report) {
        callback(report);
        if (!c.cancelAt || !c.cancelAt(reports.lines.back())) return;
        if (c.fromOutside) {
          arrived = true;
        } else {
          stop.request_stop();
        }
      };
    };
    progress.page = record(progress.page);
    progress.retry = record(progress.retry);

    CapturedLog log;
    Result<SyncResult> r;
    std::thread sync([&] { r = SyncRecords(*db_, info_, options, c.limits, progress); });
    if (c.fromOutside) {
      auto there = [&] { return c.cancelAt ? arrived.load() : RequestsFor(1) >= 2; };
      for (int i = 0; i < 2000 && !there(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Most likely inside the request or the wait by now; either way it must end at once.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stop.request_stop();
    }
    sync.join();
    auto lines = log.Lines();

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Synchronisation cancelled");
    EXPECT_EQ(r.error().kind, ErrorKind::Cancelled);
    EXPECT_EQ(Stored(3), Expected(3, service_.History(3)));
    EXPECT_TRUE(Stored(1).empty());
    EXPECT_TRUE(Stored(4).empty());
    EXPECT_EQ(RequestsFor(1), 2u);
    EXPECT_EQ(RequestsFor(4), 0u);
    EXPECT_EQ(reports.Of("stored"), (std::vector<std::string>{"stored cn 3 4"}));
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_NE(line["level"], "error") << line;
    EXPECT_EQ(lines.back()["message"], "Synchronisation cancelled");

    service_.ClearFault();
    auto again = Sync();
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->DiffList, (std::vector<SyncDiff>{{1, 35}, {4, 12}}));
    for (std::int64_t t : {3, 1, 4}) EXPECT_EQ(Stored(t), Expected(t, service_.History(t)));
  }
}

TEST_F(SyncTest, AStopRequestedBeforehandAsksForNothing) {
  std::stop_source stop;
  stop.request_stop();
  request::ClientOptions options;
  options.stop = stop.get_token();
  auto r = Sync(options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Synchronisation cancelled");
  EXPECT_TRUE(service_.Requests().empty());
}

// A service or a link that fails each page's first try, for every reason worth a retry: the
// synchronisation asks again after the right wait and stores every pull once.
TEST_F(SyncTest, PagesThatFailOnceForAPassingReasonAreAskedForAgain) {
  WriteTypes({3, 1, 4});
  service_.SetHistory(3, fake::GeneratePulls(4, 3));
  service_.SetHistory(1, fake::GeneratePulls(35, 1));
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    FaultKind kind;
    int status;
    std::string retryAfter;
    milliseconds least, most;  // every wait asked for
  };
  const Case cases[] = {
      {"503 without Retry-After", FaultKind::Raw, 503, "", milliseconds(800), milliseconds(1200)},
      {"503 with Retry-After", FaultKind::Raw, 503, "3", milliseconds(3000), milliseconds(3000)},
      {"429 asking for longer than we wait", FaultKind::Raw, 429, "600", milliseconds(30000),
       milliseconds(30000)},
      {"500", FaultKind::Raw, 500, "", milliseconds(800), milliseconds(1200)},
      {"504 with an HTTP date", FaultKind::Raw, 504, "Wed, 21 Oct 2015 07:28:00 GMT",
       milliseconds(800), milliseconds(1200)},  // long past: no wait named
      {"502 with an HTML page", FaultKind::HtmlPage, 0, "", milliseconds(800), milliseconds(1200)},
      {"a dropped connection", FaultKind::Drop, 0, "", milliseconds(800), milliseconds(1200)},
  };
  const size_t pages = 1 + 4 + 1;  // type 3, type 1 (35 pulls), type 4 (none)
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM record");
    service_.ClearRequests();
    waits_.clear();
    Fault f;
    f.kind = c.kind;
    f.page = 0;
    f.first_try_only = true;
    f.status = c.status;
    f.body = "{\"error\": \"busy\"}";
    f.retry_after = c.retryAfter;
    service_.SetFault(f);
    Reports reports;
    auto r = Sync({}, reports.progress());
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->DiffList, (std::vector<SyncDiff>{{3, 4}, {1, 35}}));
    for (std::int64_t t : {3, 1}) EXPECT_EQ(Stored(t), Expected(t, service_.History(t)));
    EXPECT_EQ(service_.Requests().size(), 2 * pages);
    ASSERT_EQ(waits_.size(), pages);
    for (auto w : waits_) {
      EXPECT_GE(w, c.least);
      EXPECT_LE(w, c.most);
    }
    EXPECT_EQ(std::ranges::count_if(reports.lines, [](const auto& l) { return l.starts_with("retry"); }),
              static_cast<std::ptrdiff_t>(pages));
    EXPECT_EQ(reports.lines[0], "retry cn 3 1 1");
    EXPECT_EQ(reports.lines[1], "page cn 3 1 4");
  }
}

// A page that keeps failing is asked for four more times, waiting about 1, 2, 4 and 8 seconds,
// and then fails the synchronisation as before.
TEST_F(SyncTest, RetriesBackOffAndThenGiveUp) {
  WriteTypes({1});
  service_.SetHistory(1, fake::GeneratePulls(25, 1));
  Fault f;
  f.kind = FaultKind::Raw;
  f.pool_type = 1;
  f.page = 2;
  f.status = 503;
  service_.SetFault(f);
  Reports reports;
  CapturedLog log;
  auto r = Sync({}, reports.progress());
  auto lines = log.Lines();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Failed to fetch gacha record list");
  EXPECT_TRUE(Stored(1).empty());
  EXPECT_EQ(RequestsFor(1), 6u);  // page 1, then page 2 five times
  ASSERT_EQ(waits_.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const auto base = std::chrono::milliseconds(1000 << i);
    EXPECT_GE(waits_[i], base * 8 / 10) << i;
    EXPECT_LE(waits_[i], base * 12 / 10) << i;
  }
  EXPECT_EQ(reports.lines, (std::vector<std::string>{"page cn 1 1 10", "retry cn 1 2 1",
                                                     "retry cn 1 2 2", "retry cn 1 2 3",
                                                     "retry cn 1 2 4"}));
  // Four warnings name each retry; the error line names the status.
  ASSERT_EQ(lines.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i]["level"], "warn");
    EXPECT_EQ(lines[i]["attempt"], i + 1);
  }
  EXPECT_EQ(lines[4]["level"], "error");
  EXPECT_TRUE(lines[4]["error"].get<std::string>().starts_with("503 Service Unavailable: "))
      << lines[4];
}

// What the service answers on purpose, or a status that says nothing will change, is not asked
// again.
TEST_F(SyncTest, AnswersThatWillNotChangeAreNotRetried) {
  WriteTypes({1});
  service_.SetHistory(1, fake::GeneratePulls(25, 1));
  struct Case {
    const char* name;
    FaultKind kind;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"a non-zero code", FaultKind::Code, 0, ""},
      {"a non-zero code with status 503", FaultKind::Raw, 503,
       R"({"code":-3,"message":"busy","data":null})"},
      {"404", FaultKind::Raw, 404, "<html>Not Found</html>"},
      {"403", FaultKind::Raw, 403, "{}"},
      {"a malformed page", FaultKind::Truncated, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.ClearRequests();
    waits_.clear();
    Fault f;
    f.kind = c.kind;
    f.pool_type = 1;
    f.page = 2;
    f.status = c.status;
    f.body = c.body;
    service_.SetFault(f);
    auto r = Sync();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Failed to fetch gacha record list");
    EXPECT_EQ(RequestsFor(1), 2u);
    EXPECT_TRUE(waits_.empty());
    EXPECT_TRUE(Stored(1).empty());
  }
}

// A page that does not come within the client's stall limit is a time-out, asked for again.
TEST_F(SyncTest, APageThatTimesOutIsAskedForAgain) {
  WriteTypes({1});
  service_.SetHistory(1, fake::GeneratePulls(25, 1));
  Fault f;
  f.kind = FaultKind::Stall;
  f.pool_type = 1;
  f.page = 2;
  f.first_try_only = true;
  f.stall = std::chrono::seconds(30);
  service_.SetFault(f);
  request::ClientOptions options;
  options.stall_timeout = std::chrono::seconds(1);
  auto r = Sync(options);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(Stored(1), Expected(1, service_.History(1)));
  EXPECT_EQ(RequestsFor(1), 4u);
  EXPECT_EQ(waits_.size(), 1u);
}

// The real wait, kept short: pages whose first try drops the connection still arrive whole.
TEST_F(SyncTest, RetriesWithTheRealWait) {
  WriteTypes({1});
  service_.SetHistory(1, fake::GeneratePulls(45, 1));
  Fault f;
  f.kind = FaultKind::Drop;
  f.page = 0;
  f.first_try_only = true;
  service_.SetFault(f);
  SyncLimits quick;
  quick.retry.first_wait = std::chrono::milliseconds(10);
  auto r = SyncRecords(*db_, info_, {}, quick);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(Stored(1), Expected(1, service_.History(1)));
  EXPECT_EQ(RequestsFor(1), 10u);
}

// The page's side: progress events through the application object, and CancelSync.
class RecordedEvents : public handler::EventSink {
 public:
  void Emit(std::string_view name, const handler::Json& data) override {
    std::lock_guard lock(mu_);
    events_.push_back(handler::EventMessage(name, data));
  }
  std::vector<handler::Json> Named(const std::string& name) {
    std::lock_guard lock(mu_);
    std::vector<handler::Json> out;
    for (const auto& e : events_) {
      if (e["name"] == name) out.push_back(e["data"]);
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<handler::Json> events_;
};

TEST_F(SyncTest, BoundSyncReportsEventsAndCancelSyncStopsIt) {
  testing::ScopedEnv env;
  testing::TempDir profile;
  env.Set("USERPROFILE", profile.path().string());
  testing::WriteFile(
      profile.path() / platform::PathFromUtf8(GameLogPath(GameClient::CN)),
      testing::CnPlayerLog((dir_ / "GF2_Data").string(), service_.Url(), kToken, kUid));
  service_.SetHistory(1, fake::GeneratePulls(25, 1));
  service_.SetHistory(4, fake::GeneratePulls(7, 4, 1710000000, 4001));
  handler::App app(*db_);
  handler::Registry registry;
  app.Bind(registry);
  RecordedEvents events;
  app.outlets().SetEventSink(&events);
  // One retry on the way, as the service asks: one second.
  Fault busy;
  busy.kind = FaultKind::Raw;
  busy.pool_type = 4;
  busy.status = 503;
  busy.retry_after = "1";
  busy.times = 1;
  service_.SetFault(busy);

  auto first = registry.Call("handler.App.SyncRecordsCN", handler::Json::array());
  ASSERT_FALSE(first.error) << *first.error;
  // Pages may be thinned out, but each pool type's last report arrives, in pool-type order.
  auto progress = events.Named("sync.progress");
  ASSERT_FALSE(progress.empty());
  std::map<std::int64_t, handler::Json> last;
  std::vector<std::int64_t> order;
  for (const auto& p : progress) {
    std::int64_t type = p["PoolType"];
    if (order.empty() || order.back() != type) order.push_back(type);
    last[type] = p;
  }
  EXPECT_EQ(order, (std::vector<std::int64_t>{1, 3, 4}));
  EXPECT_EQ(last[1].dump(), R"({"Server":"cn","PoolType":1,"Page":3,"Fetched":25})");
  EXPECT_EQ(last[3].dump(), R"({"Server":"cn","PoolType":3,"Page":1,"Fetched":0})");
  EXPECT_EQ(last[4].dump(), R"({"Server":"cn","PoolType":4,"Page":1,"Fetched":7})");
  auto stored = events.Named("sync.stored");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].dump(), R"({"Server":"cn","PoolType":1,"Count":25})");
  EXPECT_EQ(stored[1].dump(), R"({"Server":"cn","PoolType":4,"Count":7})");
  auto retries = events.Named("sync.retry");
  ASSERT_EQ(retries.size(), 1u);
  EXPECT_EQ(retries[0].dump(),
            R"({"Server":"cn","PoolType":4,"Page":1,"Attempt":1,"Seconds":1})");

  // Two new pulls of type 1, then type 4's first page stalls until CancelSync.
  service_.AddNewPulls(1, {Pull{1, 5, 1800000001}, Pull{1, 6, 1800000000}});
  Fault stall;
  stall.kind = FaultKind::Stall;
  stall.pool_type = 4;
  stall.stall = std::chrono::seconds(100);
  service_.SetFault(stall);
  service_.ClearRequests();
  events.Clear();
  auto second = std::async(std::launch::async, [&] {
    return registry.Call("handler.App.SyncRecordsCN", handler::Json::array());
  });
  for (int i = 0; i < 2000 && RequestsFor(4) < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto cancel = registry.Call("handler.App.CancelSync", handler::Json::array());
  EXPECT_FALSE(cancel.error);
  EXPECT_TRUE(cancel.result.is_null());
  auto cancelled = second.get();
  ASSERT_TRUE(cancelled.error);
  EXPECT_EQ(*cancelled.error, "Synchronisation cancelled");
  EXPECT_EQ(Stored(1).size(), 27u);
  stored = events.Named("sync.stored");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].dump(), R"({"Server":"cn","PoolType":1,"Count":2})");

  // A cancel with nothing running changes nothing for the next one.
  EXPECT_FALSE(registry.Call("handler.App.CancelSync", handler::Json::array()).error);
  service_.ClearFault();
  auto third = registry.Call("handler.App.SyncRecordsCN", handler::Json::array());
  ASSERT_FALSE(third.error) << *third.error;
  EXPECT_EQ(third.result["DiffList"], handler::Json());
  EXPECT_EQ(Stored(4), Expected(4, service_.History(4)));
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
