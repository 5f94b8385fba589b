// What a synchronisation stores: every pull once, in order, beside what the store holds.
#include "sync_fixture.h"

namespace tallyglass::service {
namespace {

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

TEST(RecordId, DigitsOfTheTimeAndASequence) {
  EXPECT_EQ(RecordId(1700000000, 0), 1700000000000u);
  EXPECT_EQ(RecordId(1700000000, 9), 1700000000009u);
  EXPECT_EQ(RecordId(1700000000, 999), 1700000000999u);
  EXPECT_EQ(RecordId(5, 1000), 51000u);  // "%d%03d": four digits once the sequence needs them
  EXPECT_EQ(RecordId(0, 1), 1u);
}

}  // namespace
}  // namespace tallyglass::service
