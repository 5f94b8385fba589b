// Pulls entered by hand: their numbering and mark, removal of them alone, their confirmation by a
// synchronisation against a real fake record service on loopback (including hand-entered pulls
// newer than, among and older than the service's), and how they travel in the interchange file
// and the CSV table (read by every parser alike, merged by the import).
#include "service/history/manual_pulls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "db/manual_pulls.h"
#include "db/records.h"
#include "db/users.h"
#include "fake_record_service.h"
#include "gamedata/game_data.h"
#include "gamedata/table_writer.h"
#include "handler/app.h"
#include "proto/GachaTypeListData.pb.h"
#include "service/acquisition/sync.h"
#include "service/history/backup.h"
#include "service/history/export.h"
#include "service/history/import.h"
#include "service/history/interchange_csv.h"
#include "service/history/interchange_reader.h"
#include "service/history/merge.h"
#include "support/db_fixture.h"

namespace tallyglass::service {
namespace {

using fake::Pull;
using Json = nlohmann::ordered_json;

const std::string kToken = "tok-hand-entered";
constexpr std::uint64_t kUid = 4242;
constexpr std::int64_t T = 1700000000;

class ManualPulls : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_GT(service_.Start(), 0);
    dataDir_ = (dir_ / "GF2_Data/LocalCache/Data").string();
    GachaTypeListData table;
    for (std::int64_t t : {1, 3}) table.add_units()->set_id(t);
    gamedata::WriteTable(dataDir_, "", table);
    info_ = GameUserInfo{kUid, "cn", dataDir_, kToken, service_.Url()};
    auto id = db::InsertUser(*db_, model::User{0, kUid, "cn", dataDir_, ""});
    ASSERT_TRUE(id);
    user_ = *id;
  }

  Result<SyncResult> Sync() { return SyncRecords(*db_, info_); }

  std::vector<std::uint64_t> Add(std::int64_t time, std::vector<std::int64_t> items,
                                 std::int64_t poolType = 1, std::int64_t poolId = 7) {
    auto ids = AddManualPulls(*db_, ManualEntry{user_, poolType, poolId, time, std::move(items)});
    EXPECT_TRUE(ids) << ids.error().text;
    return ids ? *ids : std::vector<std::uint64_t>{};
  }

  std::vector<model::Record> Stored(std::int64_t poolType = 1) {
    auto r = db::ListRecords(*db_, user_, poolType);
    EXPECT_TRUE(r);
    return r ? *r : std::vector<model::Record>{};
  }

  // The record ids carrying the mark, ascending.
  std::vector<std::uint64_t> Marked(std::int64_t poolType = 1) {
    auto conn = db_->Acquire();
    auto marks = db::ListManualMarks(**conn, user_, poolType);
    EXPECT_TRUE(marks);
    std::vector<std::uint64_t> ids;
    for (const auto& m : *marks) ids.push_back(m.RecordId);
    std::ranges::sort(ids);
    return ids;
  }

  // No two stored records of one pool type hold the same pull twice by (time, pool, item) more
  // often than the service lists it.
  static std::multiset<std::tuple<std::int64_t, std::int64_t, std::int64_t>> Pulls(
      const std::vector<model::Record>& records) {
    std::multiset<std::tuple<std::int64_t, std::int64_t, std::int64_t>> out;
    for (const auto& r : records) out.emplace(r.Timestamp, r.PoolId, r.ItemId);
    return out;
  }
  static std::multiset<std::tuple<std::int64_t, std::int64_t, std::int64_t>> Pulls(
      const std::vector<Pull>& pulls) {
    std::multiset<std::tuple<std::int64_t, std::int64_t, std::int64_t>> out;
    for (const auto& p : pulls) out.emplace(p.time, p.pool_id, p.item);
    return out;
  }

  fake::FakeRecordService service_{kToken, 10};
  std::string dataDir_;
  GameUserInfo info_;
  std::int64_t user_ = 0;
};

TEST_F(ManualPulls, AreNumberedAfterTheirSecondAndCountInTimeOrder) {
  ASSERT_TRUE(db::InsertRecords(
      *db_, std::vector<model::Record>{{T * 1000 + 0, user_, 1, 7, 50, T},
                                       {T * 1000 + 1, user_, 1, 7, 51, T},
                                       {(T + 100) * 1000, user_, 1, 7, 52, T + 100}}));
  // A ten-pull before everything stored, and three pulls after the two of one second.
  auto ten = Add(T - 500, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  auto three = Add(T, {60, 61, 62});
  std::vector<std::uint64_t> wantTen;
  for (std::uint64_t s = 0; s < 10; ++s) wantTen.push_back((T - 500) * 1000 + s);
  EXPECT_EQ(ten, wantTen);
  EXPECT_EQ(three, (std::vector<std::uint64_t>{T * 1000 + 2, T * 1000 + 3, T * 1000 + 4}));

  // The statistics walk reads them in time order, the first item pulled first.
  std::vector<std::int64_t> items;
  for (const auto& r : Stored()) items.push_back(r.ItemId);
  EXPECT_EQ(items,
            (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50, 51, 60, 61, 62, 52}));
  std::vector<std::uint64_t> marked = wantTen;
  marked.insert(marked.end(), three.begin(), three.end());
  EXPECT_EQ(Marked(), marked);
  // Each pull its own entry, of 32 hexadecimal digits.
  auto conn = db_->Acquire();
  auto marks = db::ListAllManualMarks(**conn);
  std::set<std::string> entries;
  for (const auto& m : *marks) {
    EXPECT_TRUE(IsEntryId(m.Entry)) << m.Entry;
    entries.insert(m.Entry);
  }
  EXPECT_EQ(entries.size(), 13u);
}

TEST_F(ManualPulls, BadEntriesAreRefusedAndNothingIsStored) {
  struct Case {
    const char* what;
    ManualEntry entry;
    const char* says;
  };
  const std::vector<std::int64_t> eleven(11, 5);
  const std::vector<Case> cases = {
      {"no item", {user_, 1, 7, T, {}}, "at least one item"},
      {"eleven items", {user_, 1, 7, T, eleven}, "at most 10 items"},
      {"time 0", {user_, 1, 7, 0, {5}}, "not a time"},
      {"time past 9999", {user_, 1, 7, kMaxPullTime + 1, {5}}, "not a time"},
      {"pool id 0", {user_, 1, 0, T, {5}}, "pool id"},
      {"negative item", {user_, 1, 7, T, {5, -3}}, "item id -3"},
  };
  for (const Case& c : cases) {
    auto refused = CheckManualEntry(c.entry);
    ASSERT_TRUE(refused) << c.what;
    EXPECT_THAT(*refused, ::testing::HasSubstr(c.says)) << c.what;
    EXPECT_FALSE(AddManualPulls(*db_, c.entry)) << c.what;
  }
  EXPECT_TRUE(Stored().empty());
  EXPECT_TRUE(Marked().empty());
  // A pool type the tables do not list, beside one they do.
  auto listed = CheckManualPoolType(dataDir_, 3);
  ASSERT_TRUE(listed);
  EXPECT_FALSE(*listed);
  auto unlisted = CheckManualPoolType(dataDir_, 9);
  ASSERT_TRUE(unlisted);
  ASSERT_TRUE(*unlisted);
  EXPECT_THAT(**unlisted, ::testing::HasSubstr("no pool type 9 (they list 1, 3)"));
  EXPECT_FALSE(CheckManualPoolType((dir_ / "nowhere").string(), 1));
}

TEST_F(ManualPulls, OnlyPullsEnteredByHandAreRemoved) {
  ASSERT_TRUE(db::InsertRecords(*db_, std::vector<model::Record>{{T * 1000, user_, 1, 7, 50, T}}));
  auto mine = Add(T + 10, {1, 2, 3});
  // One of the service's among them: nothing goes, and the reason names it.
  RemovalRefused why;
  auto refused = RemoveManualPulls(*db_, user_, 1, {mine[0], T * 1000}, &why);
  ASSERT_FALSE(refused);
  EXPECT_EQ(why.RecordId, T * 1000);
  EXPECT_TRUE(why.Stored);
  EXPECT_THAT(RefusalText(why), ::testing::HasSubstr("was not entered by hand"));
  EXPECT_EQ(Stored().size(), 4u);
  // An id nothing has.
  RemovalRefused none;
  EXPECT_FALSE(RemoveManualPulls(*db_, user_, 1, {12345}, &none));
  EXPECT_FALSE(none.Stored);
  EXPECT_THAT(RefusalText(none), ::testing::HasSubstr("no pull 12345 is stored"));
  // The hand-entered one under another pool type is not this one's.
  EXPECT_FALSE(RemoveManualPulls(*db_, user_, 3, {mine[0]}));

  auto removed = RemoveManualPulls(*db_, user_, 1, {mine[0], mine[2], mine[0]});
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_EQ(*removed, 2);
  EXPECT_EQ(Marked(), std::vector<std::uint64_t>{mine[1]});
  std::vector<std::uint64_t> ids;
  for (const auto& r : Stored()) ids.push_back(r.Id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{T * 1000, mine[1]}));
  auto conn = db_->Acquire();
  auto gone = db::ListRemovedEntries(**conn);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->size(), 2u);
}

TEST_F(ManualPulls, ASynchronisationConfirmsThemAndStoresNothingTwice) {
  // The service's history: 25 pulls, the oldest at T. By hand, before the first
  // synchronisation: a ten-pull older than all of them, of which the service lists four, and a
  // pull the service never lists.
  auto history = fake::GeneratePulls(25, 3, T, 7);
  std::vector<Pull> old;
  for (int i = 4; i >= 1; --i) old.push_back(Pull{7, 100 + i, T - 600});  // newest first
  std::vector<Pull> listed = history;
  listed.insert(listed.end(), old.begin(), old.end());
  service_.SetHistory(1, listed);
  auto ten = Add(T - 600, {101, 102, 103, 104, 105, 106, 107, 108, 109, 110});
  auto never = Add(T + 999999, {900});

  auto first = Sync();
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_EQ(first->DiffList.size(), 1u);
  EXPECT_EQ(first->DiffList[0].Count, 25);  // the four listed by hand are not stored again
  EXPECT_EQ(first->Confirmed, 4);
  auto stored = Stored();
  EXPECT_EQ(stored.size(), 25u + 10u + 1u);
  std::vector<std::uint64_t> stillMarked(ten.begin() + 4, ten.end());
  stillMarked.push_back(never[0]);
  EXPECT_EQ(Marked(), stillMarked);

  // Again: nothing new, one request, the marks as they were.
  service_.ClearRequests();
  auto again = Sync();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->DiffList.empty());
  EXPECT_EQ(Stored().size(), 36u);
  EXPECT_EQ(Marked(), stillMarked);
}

TEST_F(ManualPulls, PullsEnteredByHandNeverStopThePagingEarly) {
  // The store holds the service's oldest ten. By hand, the next ten the service will list (in
  // the store they are the newest) and one newer than anything it lists. Then the service lists
  // twenty new pulls: ten the store lacks, then the ten entered by hand.
  auto all = fake::GeneratePulls(30, 5, T, 7);  // newest first
  std::vector<Pull> oldest(all.begin() + 20, all.end());
  service_.SetHistory(1, oldest);
  ASSERT_TRUE(Sync());
  ASSERT_EQ(Stored().size(), 10u);
  const std::vector<Pull> middle(all.begin() + 10, all.begin() + 20);
  for (auto it = middle.rbegin(); it != middle.rend();) {
    // Pulls of one second are one entry, the first pulled first (the service lists it last).
    auto end = std::find_if(it, middle.rend(), [&](const Pull& p) { return p.time != it->time; });
    std::vector<std::int64_t> items;
    std::int64_t pool = it->pool_id;
    for (auto at = it; at != end; ++at) items.push_back(at->item);
    Add(it->time, items, 1, pool);
    it = end;
  }
  Add(all.front().time + 5000, {900});
  ASSERT_EQ(Marked().size(), 11u);

  service_.SetHistory(1, all);
  service_.SetPageSize(5);
  auto r = Sync();
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(r->DiffList.size(), 1u);
  EXPECT_EQ(r->DiffList[0].Count, 10);
  EXPECT_EQ(r->Confirmed, 10);
  // Every pull of the service once, and the one it never listed still marked.
  auto stored = Stored();
  auto want = Pulls(all);
  want.emplace(all.front().time + 5000, 7, 900);
  EXPECT_EQ(Pulls(stored), want);
  ASSERT_EQ(Marked().size(), 1u);
  EXPECT_EQ(Marked()[0] / 1000, static_cast<std::uint64_t>(all.front().time + 5000));
  // Ids in time order: the walk counts every pull where it was pulled.
  EXPECT_TRUE(std::ranges::is_sorted(
      stored, {}, [](const model::Record& x) { return std::pair(x.Timestamp, x.Id); }));
}

TEST_F(ManualPulls, OlderPullsAreLookedForOnceBelowTheStop) {
  // Synchronised first; then a ten-pull entered before the service's oldest; then the service
  // lists some of those ten (its window reached further back, as an import of it would). The
  // next synchronisation goes on below its stop to confirm them, once.
  auto history = fake::GeneratePulls(12, 8, T, 7);
  service_.SetHistory(1, history);
  ASSERT_TRUE(Sync());
  auto ten = Add(T - 900, {201, 202, 203, 204, 205, 206, 207, 208, 209, 210});
  std::vector<Pull> listed = history;
  for (int item = 203; item >= 201; --item) listed.push_back(Pull{7, item, T - 900});
  service_.SetHistory(1, listed);
  service_.ClearRequests();
  auto r = Sync();
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->DiffList.empty());
  EXPECT_EQ(r->Confirmed, 3);
  EXPECT_EQ(Marked(), std::vector<std::uint64_t>(ten.begin() + 3, ten.end()));
  EXPECT_EQ(Stored().size(), 22u);
  EXPECT_GT(service_.Requests().size(), 2u);

  // Looked for: the next synchronisation pages no further than its stop.
  service_.ClearRequests();
  ASSERT_TRUE(Sync());
  EXPECT_EQ(service_.Requests().size(), 2u);  // one first page per pool type
  EXPECT_EQ(Stored().size(), 22u);
}

// ---- the interchange file and the CSV table ----

// What one store exports, and the same read by each parser.
TEST_F(ManualPulls, TheFileCarriesTheMarkAndTheRemovalsForEveryParser) {
  ASSERT_TRUE(db::InsertRecords(*db_, std::vector<model::Record>{{T * 1000, user_, 1, 7, 50, T}}));
  auto mine = Add(T + 5, {1, 2});
  auto gone = Add(T + 9, {3});
  ASSERT_TRUE(RemoveManualPulls(*db_, user_, 1, gone));
  auto bytes = ExportBytes(*db_, ExportOptions{ExportFormat::Json, "en", std::nullopt, T});
  ASSERT_TRUE(bytes) << bytes.error().text;
  Json file = Json::parse(*bytes);
  EXPECT_EQ(file["info"]["version"], "v1.1");
  const Json& list = file["gfl2"][0]["list"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_FALSE(list[0].contains("manual"));
  EXPECT_FALSE(list[0].contains("manual_id"));
  EXPECT_EQ(list[1]["manual"], true);
  EXPECT_EQ(list[2]["manual"], true);
  EXPECT_NE(list[1]["manual_id"], list[2]["manual_id"]);
  ASSERT_EQ(file["gfl2"][0]["removed"].size(), 1u);

  for (auto parser :
       {InterchangeParser::Scanner, InterchangeParser::Simdjson, InterchangeParser::Streaming}) {
    for (const std::string& text : {*bytes, file.dump()}) {
      auto read = ReadInterchangeWith(text, parser);
      ASSERT_TRUE(read) << read.error().text;
      const auto& a = read->Accounts[0];
      ASSERT_EQ(a.Manual.size(), 2u);
      EXPECT_EQ(a.Manual[0], (InterchangeManual{1, list[1]["manual_id"]}));
      EXPECT_EQ(a.Manual[1], (InterchangeManual{2, list[2]["manual_id"]}));
      EXPECT_EQ(a.Removed, std::vector<std::string>{file["gfl2"][0]["removed"][0]});
    }
  }
  // What the keys may hold, refused alike by every parser with the place.
  struct Bad {
    std::function<void(Json&)> change;
    const char* error;
  };
  for (const Bad& bad : std::vector<Bad>{
           {[](Json& f) { f["gfl2"][0]["list"][1]["manual"] = "yes"; },
            "gfl2[0].list[1].manual: not true or false"},
           {[](Json& f) { f["gfl2"][0]["list"][1]["manual_id"] = "ABC"; },
            "gfl2[0].list[1].manual_id: not an entry id (32 hexadecimal digits)"},
           {[](Json& f) {
              f["gfl2"][0]["removed"] = Json::array({"0123", 5});
            },
            "gfl2[0].removed[0]: not an entry id (32 hexadecimal digits)"},
           {[](Json& f) { f["gfl2"][0]["removed"] = Json::array({5}); },
            "gfl2[0].removed[0]: not a string"},
           {[](Json& f) { f["gfl2"][0]["removed"] = "x"; }, "gfl2[0].removed: not an array"},
       }) {
    Json broken = file;
    bad.change(broken);
    for (const std::string& text : {broken.dump(), broken.dump(2)}) {
      for (auto parser : {InterchangeParser::Scanner, InterchangeParser::Simdjson,
                          InterchangeParser::Streaming}) {
        auto read = ReadInterchangeWith(text, parser);
        ASSERT_FALSE(read) << bad.error;
        EXPECT_EQ(read.error().text, bad.error);
      }
    }
  }
  // "manual": false is no mark; a reader of v1.0 files still reads them.
  Json unmarked = file;
  unmarked["gfl2"][0]["list"][1]["manual"] = false;
  unmarked["info"]["version"] = "v1.0";
  auto read = ReadInterchange(unmarked.dump());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Accounts[0].Manual.size(), 1u);
}

TEST_F(ManualPulls, TheImportKeepsTheMarkConfirmsAndRemoves) {
  auto mine = Add(T + 5, {1, 2});
  auto bytes = ExportBytes(*db_, ExportOptions{ExportFormat::Json, "en", std::nullopt, T});
  ASSERT_TRUE(bytes);
  auto file = ReadInterchange(*bytes);
  ASSERT_TRUE(file);

  // Into another store: the pulls arrive marked, with their entries.
  testing::TempDir other;
  auto db2 = db::Database::Open((other / "Tallyglass.db").string());
  ASSERT_TRUE(db2);
  auto in = MergeInterchange(**db2, *file);
  ASSERT_TRUE(in) << in.error().text;
  EXPECT_TRUE(in->Changed());
  auto again = MergeInterchange(**db2, *file);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->Changed());
  {
    auto conn = (*db2)->Acquire();
    auto marks = db::ListAllManualMarks(**conn);
    ASSERT_EQ(marks->size(), 2u);
    auto here = db::ListAllManualMarks(**db_->Acquire());
    EXPECT_EQ((*marks)[0].Entry, (*here)[0].Entry);
    EXPECT_EQ((*marks)[1].RecordId, mine[1]);
  }

  // The same pulls without the mark (as a machine whose service listed them writes them)
  // confirm them; a marked pull that matches an unmarked one leaves it unmarked.
  InterchangeFile confirmed = *file;
  confirmed.Accounts[0].Manual.clear();
  auto c = MergeInterchange(**db2, confirmed);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Confirmed, 2);
  ASSERT_TRUE(MergeInterchange(**db2, *file));
  EXPECT_TRUE(db::ListAllManualMarks(**(*db2)->Acquire())->empty());
  EXPECT_EQ(db::ListAllRecords(**db2)->size(), 2u);

  // Removals travel, and never reach a pull the service (or a file without the mark) gave:
  // here the second store confirmed them, so a file that removes them removes nothing there.
  ASSERT_TRUE(RemoveManualPulls(*db_, user_, 1, {mine[0]}));
  auto after = ReadInterchange(*ExportBytes(*db_, ExportOptions{ExportFormat::Json, "en", {}, T}));
  ASSERT_TRUE(after);
  ASSERT_EQ(after->Accounts[0].Removed.size(), 1u);
  auto r = MergeInterchange(**db2, *after);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Removed, 0);
  EXPECT_EQ(db::ListAllRecords(**db2)->size(), 2u);

  // A third store that still holds the marked pull loses it, and an older file that lists it
  // never brings it back.
  testing::TempDir third;
  auto db3 = db::Database::Open((third / "Tallyglass.db").string());
  ASSERT_TRUE(MergeInterchange(**db3, *file));
  ASSERT_EQ(db::ListAllRecords(**db3)->size(), 2u);
  auto removed = MergeInterchange(**db3, *after);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->Removed, 1);
  EXPECT_EQ(db::ListAllRecords(**db3)->size(), 1u);
  ASSERT_TRUE(MergeInterchange(**db3, *file));
  EXPECT_EQ(db::ListAllRecords(**db3)->size(), 1u);
  EXPECT_EQ(db::ListRemovedEntries(**(*db3)->Acquire())->size(), 1u);
}

TEST_F(ManualPulls, TheSamePullEnteredOnTwoMachinesComesToOneEntry) {
  testing::TempDir other;
  auto db2 = db::Database::Open((other / "Tallyglass.db").string());
  ASSERT_TRUE(db2);
  auto user2 = db::InsertUser(**db2, model::User{0, kUid, "cn", dataDir_, ""});
  Add(T, {42});
  ASSERT_TRUE(AddManualPulls(**db2, ManualEntry{*user2, 1, 7, T, {42}}));
  auto fileOf = [&](db::Database& db) {
    auto bytes = ExportBytes(db, ExportOptions{ExportFormat::Json, "en", std::nullopt, T, {}, true});
    EXPECT_TRUE(bytes);
    return *ReadInterchange(*bytes);
  };
  auto entryOf = [](db::Database& db) {
    auto marks = db::ListAllManualMarks(**db.Acquire());
    EXPECT_EQ(marks->size(), 1u);
    return marks->empty() ? std::string() : marks->front().Entry;
  };
  const std::string one = entryOf(*db_), two = entryOf(**db2);
  ASSERT_NE(one, two);
  auto fromOne = fileOf(*db_), fromTwo = fileOf(**db2);
  ASSERT_TRUE(MergeInterchange(*db_, fromTwo));
  ASSERT_TRUE(MergeInterchange(**db2, fromOne));
  // One pull on each, both named by the lesser id.
  EXPECT_EQ(entryOf(*db_), std::min(one, two));
  EXPECT_EQ(entryOf(**db2), std::min(one, two));
  EXPECT_EQ(Stored().size(), 1u);
  // Removed on one, it goes on the other, and the other's older file never brings it back.
  ASSERT_TRUE(RemoveManualPulls(*db_, user_, 1, {T * 1000}));
  auto r = MergeInterchange(**db2, fileOf(*db_));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Removed, 1);
  ASSERT_TRUE(MergeInterchange(*db_, fromTwo));
  EXPECT_TRUE(Stored().empty());
  EXPECT_TRUE(db::ListAllRecords(**db2)->empty());
}

// The same pull entered on two machines, whichever of its two ids is the lesser: after the
// exchange both name it alike, a file that removes it under the other id while it lists it under
// the kept one leaves it stored (in one merge: the removed pull's id is free again, and the
// arriving one may take it), and once it is removed no older file under either id brings it back.
TEST_F(ManualPulls, TheSamePullUnderTwoIdsEndsAsOneWhicheverIdIsLesser) {
  const std::string low(32, 'a'), high(32, 'b');
  struct Case {
    const char* what;
    std::string stored, arriving;
  };
  const Case cases[] = {{"the stored id is the lesser", low, high},
                        {"the arriving id is the lesser", high, low}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    auto db = db::Database::Open((dir / "Tallyglass.db").string());
    ASSERT_TRUE(db);
    auto file = [&](const std::string& entry, const std::vector<std::string>& removed,
                    bool listed = true) {
      Json account = {{"uid", std::to_string(kUid)}, {"server", "cn"}, {"list", Json::array()}};
      if (listed) {
        account["list"].push_back({{"pool_type", "1"}, {"pool_id", "7"}, {"item_id", "42"},
                                   {"timestamp", std::to_string(T)}, {"manual", true},
                                   {"manual_id", entry}});
      }
      if (!removed.empty()) account["removed"] = removed;
      Json f = {{"info", {{"export_app", "t"}, {"export_app_version", "1"},
                          {"export_timestamp", 0}, {"version", "v1.1"}}},
                {"gfl2", Json::array({account})}};
      auto read = ReadInterchange(f.dump());
      EXPECT_TRUE(read) << read.error().text;
      return *read;
    };
    auto entries = [&] {
      std::vector<std::string> out;
      auto conn = (*db)->Acquire();
      auto marks = db::ListAllManualMarks(**conn);
      EXPECT_TRUE(marks);
      if (marks) {
        for (const auto& m : *marks) out.push_back(m.Entry);
      }
      return out;
    };
    ASSERT_TRUE(MergeInterchange(**db, file(c.stored, {})));
    // The other machine's file: the same pull under its own id.
    ASSERT_TRUE(MergeInterchange(**db, file(c.arriving, {})));
    EXPECT_EQ(entries(), std::vector<std::string>{low});
    EXPECT_EQ(db::ListAllRecords(**db)->size(), 1u);
    // The other machine, having taken the lesser id, tells that the greater one is gone.
    ASSERT_TRUE(MergeInterchange(**db, file(low, {high})));
    EXPECT_EQ(entries(), std::vector<std::string>{low});
    EXPECT_EQ(db::ListAllRecords(**db)->size(), 1u);
    // A store holding the pull under the greater id only, given that file: one pull, the lesser id.
    testing::TempDir other;
    auto db2 = db::Database::Open((other / "Tallyglass.db").string());
    ASSERT_TRUE(MergeInterchange(**db2, file(high, {})));
    ASSERT_TRUE(MergeInterchange(**db2, file(low, {high})));
    ASSERT_EQ(db::ListAllManualMarks(**(*db2)->Acquire())->size(), 1u);
    EXPECT_EQ(db::ListAllManualMarks(**(*db2)->Acquire())->front().Entry, low);
    EXPECT_EQ(db::ListAllRecords(**db2)->size(), 1u);
    // Removed, it stays removed whichever id an older file names it by.
    ASSERT_TRUE(MergeInterchange(**db, file(low, {low, high}, false)));
    EXPECT_TRUE(db::ListAllRecords(**db)->empty());
    for (const std::string& old : {low, high}) {
      ASSERT_TRUE(MergeInterchange(**db, file(old, {})));
      EXPECT_TRUE(db::ListAllRecords(**db)->empty()) << old;
    }
  }
}

TEST_F(ManualPulls, TheCsvTableMarksThemAndTablesWithoutTheColumnStillRead) {
  ASSERT_TRUE(db::InsertRecords(*db_, std::vector<model::Record>{{T * 1000, user_, 1, 7, 50, T}}));
  Add(T + 5, {1});
  auto csv = ExportBytes(*db_, ExportOptions{ExportFormat::Csv, "en", std::nullopt, T});
  ASSERT_TRUE(csv);
  EXPECT_THAT(*csv, ::testing::HasSubstr(std::string(kCsvHeader) + ",manual\r\n"));
  auto table = ReadImportFile(*csv);
  ASSERT_TRUE(table) << table.error().text;
  ASSERT_EQ(table->Accounts[0].List.size(), 2u);
  ASSERT_EQ(table->Accounts[0].Manual.size(), 1u);
  EXPECT_EQ(table->Accounts[0].Manual[0].Index, 1u);

  // The table as earlier versions wrote it: no mark.
  const std::string old =
      std::string(kCsvHeader) + "\r\n4242,cn,1,Standard,1700000000000,1700000000,,8,7,50,,\r\n";
  auto before = ReadImportFile(old);
  ASSERT_TRUE(before) << before.error().text;
  EXPECT_TRUE(before->Accounts[0].Manual.empty());
  // A mark column that holds something else names the line.
  std::string odd = *csv;
  odd.replace(odd.rfind("true"), 4, "yes");
  auto refused = ReadImportFile(odd);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "line 3, manual: neither true nor empty");
}

TEST_F(ManualPulls, TheBoundMethodsAnswerThePage) {
  handler::App app(*db_);
  auto added = app.manualPulls().AddPulls(user_, 1, 7, T, {5, 6});
  ASSERT_TRUE(added) << added.error().text;
  EXPECT_EQ(handler::Encode(*added).dump(),
            "{\"Ids\":[" + std::to_string(T * 1000) + "," + std::to_string(T * 1000 + 1) + "]}");
  EXPECT_EQ(app.manualPulls().AddPulls(user_, 9, 7, T, {5}).error().text,
            "the game's tables list no pool type 9 (they list 1, 3)");
  EXPECT_THAT(app.manualPulls().AddPulls(user_, 1, 7, T, std::vector<std::int64_t>(11, 5)).error().text,
              ::testing::HasSubstr("at most 10"));
  EXPECT_EQ(app.manualPulls().AddPulls(999, 1, 7, T, {5}).error().text, "no stored account has the id 999");
  ASSERT_TRUE(db::InsertRecords(
      *db_, std::vector<model::Record>{{(T + 1) * 1000, user_, 1, 7, 50, T + 1}}));
  EXPECT_THAT(app.manualPulls().RemovePulls(user_, 1, {static_cast<std::int64_t>((T + 1) * 1000)}).error().text,
              ::testing::HasSubstr("was not entered by hand"));
  auto removed = app.manualPulls().RemovePulls(user_, 1, {static_cast<std::int64_t>(T * 1000)});
  ASSERT_TRUE(removed);
  EXPECT_EQ(handler::Encode(*removed).dump(), "{\"Removed\":1}");
  // A backup after each change.
  EXPECT_EQ(ListBackups(db_->path()).size(), 2u);
}

TEST(ManualPullsPage, TheFormsChoicesAndTheListsMark) {
  // A generated game's tables, a history of pool type 3 in it, and two pulls entered by hand.
  testing::TempDir dir;
  const std::string game = (dir / "game").string();
  auto data = gamedata::WriteGameData(game, gamedata::GameDataOptions{});
  auto db = db::Database::Open((dir / "Tallyglass.db").string());
  ASSERT_TRUE(db);
  auto user = db::InsertUser(**db, model::User{0, 7, "cn", game, ""});
  std::vector<model::Record> records;
  for (const auto& p : gamedata::GeneratePulls(data, 3, 30, 4)) {
    records.push_back({p.id, *user, 3, p.poolId, p.itemId, p.timestamp});
  }
  ASSERT_TRUE(db::InsertRecords(**db, records));
  handler::App app(**db);

  auto options = app.manualPulls().GetManualOptions(*user, 3);
  ASSERT_TRUE(options) << options.error().text;
  EXPECT_EQ(options->Timezone, 8);
  std::set<std::int64_t> want;
  for (const auto& pool : data.pools) {
    if (pool.type == 3) want.insert(pool.id);
  }
  std::set<std::int64_t> got;
  for (const auto& pool : options->Pools) {
    got.insert(pool.PoolId);
    const auto& made = *std::ranges::find(data.pools, pool.PoolId, &gamedata::GeneratedPool::id);
    EXPECT_FALSE(pool.Name.empty()) << pool.PoolId;  // named by its featured item
    std::set<std::int64_t> items;
    for (const auto& item : pool.Items) {
      items.insert(item.ItemId);
      EXPECT_FALSE(item.Name.empty()) << item.ItemId;
      const auto& ranked = item.Rank == 5 ? made.rank5 : item.Rank == 4 ? made.rank4 : made.rank3;
      EXPECT_NE(std::ranges::find(ranked, item.ItemId), ranked.end()) << item.ItemId;
    }
    for (const auto* ranked : {&made.rank5, &made.rank4, &made.rank3}) {
      for (std::int64_t id : *ranked) EXPECT_TRUE(items.contains(id)) << id;
    }
  }
  EXPECT_EQ(got, want);
  EXPECT_FALSE(app.manualPulls().GetManualOptions(999, 3));

  // The list marks the pulls entered by hand, by their places newest first.
  const auto& pool = options->Pools.front();
  auto first = app.manualPulls().AddPulls(*user, 3, pool.PoolId, records.front().Timestamp - 100,
                            {pool.Items.back().ItemId});
  auto last = app.manualPulls().AddPulls(*user, 3, pool.PoolId, records.back().Timestamp + 100,
                           {pool.Items.back().ItemId});
  ASSERT_TRUE(first && last);
  auto list = app.statistics().ListPulls(*user, 3);
  ASSERT_TRUE(list) << list.error().text;
  handler::Json j = *list;
  EXPECT_EQ(j["Manual"], handler::Json::array({0, 31}));
  EXPECT_EQ(j["Id"][0], last->Ids[0]);
}

}  // namespace
}  // namespace tallyglass::service
