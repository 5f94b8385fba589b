// Import: the merge rule over a table of histories and files, new accounts, one transaction, and
// the preview that counts the same without writing.
#include "service/history/import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "db/records.h"
#include "db/users.h"
#include "service/history/backup.h"
#include "service/history/merge.h"
#include "service/acquisition/sync.h"
#include "support/db_fixture.h"

namespace tallyglass::service {
namespace {

constexpr std::int64_t T = 1734000000;
constexpr std::uint64_t kUid = 100200300;

struct P {
  std::int64_t poolType = 1;
  std::int64_t poolId = 10;
  std::int64_t itemId = 0;
  std::int64_t ts = T;
};

// A stored record: its id and what it holds.
struct Stored {
  std::uint64_t id;
  P pull;
  bool operator==(const Stored& o) const {
    return id == o.id && pull.poolType == o.pull.poolType && pull.poolId == o.pull.poolId &&
           pull.itemId == o.pull.itemId && pull.ts == o.pull.ts;
  }
  friend std::ostream& operator<<(std::ostream& os, const Stored& s) {
    return os << "{" << s.id << " type " << s.pull.poolType << " pool " << s.pull.poolId << " item "
              << s.pull.itemId << " at " << s.pull.ts << "}";
  }
};

// Numbered as a synchronisation numbers one batch: per second from 0, in the order given.
std::vector<Stored> Numbered(const std::vector<P>& pulls) {
  std::vector<Stored> out;
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> next;  // (type, second) -> seq
  for (const P& p : pulls) out.push_back({RecordId(p.ts, next[{p.poolType, p.ts}]++), p});
  return out;
}

InterchangeFile FileOf(const std::vector<P>& pulls, std::uint64_t uid = kUid,
                       std::string server = "cn") {
  InterchangeFile file;
  file.Info = InterchangeInfo{"test", "1", 0, "v1.0"};
  InterchangeAccount a;
  a.Uid = uid;
  a.Server = std::move(server);
  for (const P& p : pulls) a.List.push_back(InterchangePull{p.poolType, p.poolId, p.itemId, p.ts});
  file.Accounts.push_back(std::move(a));
  return file;
}

// A history of one pool type: singles and pulls sharing a second.
const std::vector<P> H = {{1, 10, 101, T},     {1, 10, 102, T + 5}, {1, 10, 103, T + 5},
                          {1, 10, 104, T + 9}, {1, 10, 105, T + 9}, {1, 10, 106, T + 9}};
std::vector<P> Part(std::size_t from, std::size_t to) {
  return std::vector<P>(H.begin() + static_cast<std::ptrdiff_t>(from),
                        H.begin() + static_cast<std::ptrdiff_t>(to));
}
std::vector<P> TenPull() {
  std::vector<P> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({1, 10, 201 + i, T + 100});
  return ten;
}
std::vector<P> Join(std::vector<P> a, const std::vector<P>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct MergeCase {
  const char* name;
  std::vector<P> stored;                         // the account's history before, as synchronised
  std::vector<std::vector<P>> files;             // imported one after another
  std::vector<std::vector<std::int64_t>> added;  // per import: Added per pool type, ascending
  std::vector<Stored> want;                      // the store at the end, by pool type, then id
};

// Cases are named by their name, in test output and in CTest's list.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class ImportFixture : public testing::DbTest {
 protected:
  std::int64_t StoreHistory(const std::vector<P>& pulls) {
    auto id = db::InsertUser(*db_, model::User{0, kUid, "cn", "/games/cn", ""});
    EXPECT_TRUE(id);
    std::vector<model::Record> records;
    for (const Stored& s : Numbered(pulls)) {
      records.push_back({s.id, *id, s.pull.poolType, s.pull.poolId, s.pull.itemId, s.pull.ts});
    }
    EXPECT_TRUE(db::InsertRecords(*db_, records));
    return *id;
  }

  std::vector<Stored> StoredOf(std::uint64_t uid, const std::string& server) {
    std::vector<Stored> out;
    auto user = db::FindUser(*db_, uid, server);
    if (!user || !*user) return out;
    auto records = db::ListUserRecords(*db_, (*user)->Id);
    EXPECT_TRUE(records);
    for (const auto& r : *records)
      out.push_back({r.Id, {r.PoolType, r.PoolId, r.ItemId, r.Timestamp}});
    return out;
  }
};

class MergeTest : public ImportFixture, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTest, AddsWhatTheStoreLacksAndNumbersItAfterTheStoredPulls) {
  const MergeCase& c = GetParam();
  if (!c.stored.empty()) StoreHistory(c.stored);
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    SCOPED_TRACE("import " + std::to_string(i + 1));
    InterchangeFile file = FileOf(c.files[i]);
    auto preview = PreviewImport(*db_, file);
    ASSERT_TRUE(preview) << preview.error().text;
    auto result = ImportInterchange(*db_, file);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(preview->Counts, result->Counts) << "the preview counts what the import adds";
    std::vector<std::int64_t> added;
    std::int64_t inFile = 0;
    for (const auto& count : result->Counts) {
      added.push_back(count.Added);
      inFile += count.InFile;
    }
    EXPECT_EQ(added, c.added[i]);
    EXPECT_EQ(inFile, static_cast<std::int64_t>(c.files[i].size()));
  }
  EXPECT_THAT(StoredOf(kUid, "cn"), ::testing::ElementsAreArray(c.want));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(
        MergeCase{"SameFileTwice", {}, {H, H}, {{6}, {0}}, Numbered(H)},
        MergeCase{"OlderPartThenNewerPart_SplitInsideASecond",
                  {},
                  {Part(0, 2), Part(2, 6)},
                  {{2}, {4}},
                  Numbered(H)},
        MergeCase{"NewerPartThenOlderPart", {}, {Part(3, 6), Part(0, 3)}, {{3}, {3}}, Numbered(H)},
        MergeCase{"StoredNewerFileOlder", Part(3, 6), {H}, {{3}}, Numbered(H)},
        MergeCase{"OverlappingParts", {}, {Part(0, 4), Part(2, 6)}, {{4}, {2}}, Numbered(H)},
        MergeCase{"OverlapStoredByASynchronisation", Part(0, 5), {Part(3, 6)}, {{1}}, Numbered(H)},
        MergeCase{"TenPullAlreadyStored",
                  TenPull(),
                  {Join(TenPull(), {{1, 10, 301, T + 160}})},
                  {{1}},
                  Numbered(Join(TenPull(), {{1, 10, 301, T + 160}}))},
        MergeCase{"TenPullIntoAnEmptyStoreKeepsItsOrder",
                  {},
                  {TenPull(), TenPull()},
                  {{10}, {0}},
                  Numbered(TenPull())},
        MergeCase{"TwoEqualPullsInOneSecond",
                  {{1, 10, 101, T}},
                  {{{1, 10, 101, T}, {1, 10, 101, T}}, {{1, 10, 101, T}, {1, 10, 101, T}}},
                  {{1}, {0}},
                  {{T * 1000, {1, 10, 101, T}}, {T * 1000 + 1, {1, 10, 101, T}}}},
        MergeCase{"SameSecondOtherBannerIsAnotherPull",
                  {{1, 10, 101, T}},
                  {{{1, 11, 101, T}}},
                  {{1}},
                  {{T * 1000, {1, 10, 101, T}}, {T * 1000 + 1, {1, 11, 101, T}}}},
        MergeCase{"PoolTypesMergeApart",
                  {{1, 10, 101, T}},
                  {{{3, 30, 101, T}, {1, 10, 101, T}}},
                  {{0, 1}},
                  {{T * 1000, {1, 10, 101, T}}, {T * 1000, {3, 30, 101, T}}}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

class ImportTest : public ImportFixture {};

TEST_F(ImportTest, CreatesAMissingAccountWithTheDataDirectoryOfItsClient) {
  ASSERT_TRUE(db::InsertUser(*db_, model::User{0, 1, "cn", "/games/cn", ""}));
  ASSERT_TRUE(db::InsertUser(*db_, model::User{0, 2, "intl", "/games/os-old", ""}));
  ASSERT_TRUE(db::InsertUser(*db_, model::User{0, 3, "jp", "/games/os", ""}));
  ASSERT_TRUE(db::InsertUser(*db_, model::User{0, 4, "kr", "", ""}));
  InterchangeFile file = FileOf(Part(0, 2), 7, "us");
  file.Accounts.push_back(FileOf(Part(2, 3), 8, "cn").Accounts[0]);
  auto result = ImportInterchange(*db_, file);
  ASSERT_TRUE(result) << result.error().text;
  auto us = db::FindUser(*db_, 7, "us");
  ASSERT_TRUE(us && *us);
  EXPECT_EQ((*us)->GameDataDir, "/games/os");  // the newest overseas account with a directory
  EXPECT_EQ((*us)->LastBBSToken, "");
  auto cn = db::FindUser(*db_, 8, "cn");
  ASSERT_TRUE(cn && *cn);
  EXPECT_EQ((*cn)->GameDataDir, "/games/cn");
  EXPECT_EQ(StoredOf(7, "us").size(), 2u);
  EXPECT_EQ(StoredOf(8, "cn").size(), 1u);
}

TEST_F(ImportTest, AMissingAccountWithoutAStoredClientGetsNoDataDirectory) {
  ASSERT_TRUE(db::InsertUser(*db_, model::User{0, 1, "cn", "/games/cn", ""}));
  auto result = ImportInterchange(*db_, FileOf(H, 7, "tw"));
  ASSERT_TRUE(result) << result.error().text;
  auto tw = db::FindUser(*db_, 7, "tw");
  ASSERT_TRUE(tw && *tw);
  EXPECT_EQ((*tw)->GameDataDir, "");
  // The same uid on another server is another account.
  EXPECT_FALSE(*db::FindUser(*db_, 7, "cn"));
}

TEST_F(ImportTest, PreviewWritesNothingAndCountsANewAccountWhole) {
  InterchangeFile file = FileOf(H);
  auto before = testing::ReadFile(dir_ / "Tallyglass.db");
  auto preview = PreviewImport(*db_, file);
  ASSERT_TRUE(preview) << preview.error().text;
  EXPECT_THAT(preview->Counts, ::testing::ElementsAre(ImportCount{kUid, "cn", 1, 6, 6}));
  EXPECT_EQ(preview->Backup, "");
  EXPECT_EQ(testing::ReadFile(dir_ / "Tallyglass.db"), before);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "backups"));
  EXPECT_TRUE(db::ListUsers(*db_)->empty());
}

TEST_F(ImportTest, AnAccountListedTwiceIsOneAccount) {
  InterchangeFile file = FileOf(Part(0, 3));
  file.Accounts.push_back(FileOf(Part(2, 6)).Accounts[0]);
  auto result = ImportInterchange(*db_, file);
  ASSERT_TRUE(result) << result.error().text;
  // 103 is listed in both entries: in one second with 102, so two pulls of 103 at T+5 are two
  // pulls by the rule, as two entries of one list would be.
  EXPECT_THAT(result->Counts, ::testing::ElementsAre(ImportCount{kUid, "cn", 1, 7, 7}));
}

TEST_F(ImportTest, AFailureOnTheWayLeavesTheFileAsItWas) {
  StoreHistory(Part(0, 3));
  // A valid first account, then a second whose one second holds more pulls than ids can number.
  InterchangeFile file = FileOf(Part(3, 6));
  std::vector<P> crowded;
  for (int i = 0; i < 1001; ++i) crowded.push_back({4, 40, 300 + i, T + 500});
  file.Accounts.push_back(FileOf(crowded, 9, "us").Accounts[0]);
  auto before = testing::ReadFile(dir_ / "Tallyglass.db");
  auto result = ImportInterchange(*db_, file);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text,
            "gfl2[1]: pool type 4 would hold more than 1000 pulls at the time " +
                std::to_string(T + 500));
  EXPECT_EQ(testing::ReadFile(dir_ / "Tallyglass.db"), before);
  EXPECT_EQ(StoredOf(kUid, "cn").size(), 3u);
  EXPECT_FALSE(*db::FindUser(*db_, 9, "us"));
}

TEST_F(ImportTest, TakesABackupFirstAndLogsWhatItAdded) {
  StoreHistory(Part(0, 3));
  ::testing::internal::CaptureStdout();
  auto result = ImportInterchange(*db_, FileOf(H));
  std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result) << result.error().text;
  ASSERT_FALSE(result->Backup.empty());
  EXPECT_EQ(std::filesystem::path(result->Backup).parent_path(), dir_ / "backups");
  // The backup holds the store as it was.
  auto backup = db::Database::Open(result->Backup);
  ASSERT_TRUE(backup) << backup.error().text;
  auto users = db::ListUsers(**backup);
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ(db::ListUserRecords(**backup, (*users)[0].Id)->size(), 3u);
  EXPECT_THAT(log, ::testing::HasSubstr("\"reason\":\"import\""));
  EXPECT_THAT(log, ::testing::HasSubstr("\"server\":\"cn\",\"uid\":100200300,\"poolType\":1,"
                                        "\"count\":3,"));
}

TEST_F(ImportTest, TheNextSynchronisationStopsAtTheNewestImportedPull) {
  ASSERT_TRUE(ImportInterchange(*db_, FileOf(Join(H, TenPull()))));
  auto user = db::FindUser(*db_, kUid, "cn");
  auto latest = db::LatestRecord(*db_, (*user)->Id, 1);
  ASSERT_TRUE(latest && *latest);
  // The last of the ten, as the record service lists it first.
  EXPECT_EQ((*latest)->ItemId, 210);
  EXPECT_EQ((*latest)->Id, RecordId(T + 100, 9));
}

// The id rule both ways: the merge reads the sequence back out of stored ids.
TEST(RecordIdRule, SequenceComesBackOutOfTheId) {
  struct Case {
    std::int64_t time, sequence;
    std::uint64_t id;
  };
  for (const Case& c : {Case{T, 0, 1734000000000}, Case{T, 9, 1734000000009},
                        Case{T, 999, 1734000000999}, Case{5, 1000, 51000}, Case{0, 7, 7},
                        Case{5, 12345, 512345}}) {
    EXPECT_EQ(RecordId(c.time, c.sequence), c.id) << c.time << " " << c.sequence;
    EXPECT_EQ(RecordSequence(c.id, c.time), c.sequence) << c.id;
  }
  // The same digits read against another time.
  EXPECT_EQ(RecordSequence(51000, 51), 0);
  EXPECT_EQ(RecordSequence(1734000000009, T + 1), std::nullopt);
  EXPECT_EQ(RecordSequence(12, 5), std::nullopt);
}

}  // namespace
}  // namespace tallyglass::service
