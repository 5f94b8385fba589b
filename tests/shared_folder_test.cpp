// The shared folder between two stores (two machines): its settings and refusals, the one file
// each writes, the others' files merged (conflict copies included, a cut-short file skipped with a
// warning until it is whole), removals that travel, additions that never undo them, a folder that
// goes away; and the backups every change takes, kept by their rule.
#include "service/history/shared_folder.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "db/manual_pulls.h"
#include "db/records.h"
#include "db/users.h"
#include "service/history/backup.h"
#include "service/history/export.h"
#include "service/history/manual_pulls.h"
#include "support/temp_dir.h"

namespace tallyglass::service {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::int64_t T = 1734000000;

std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// One machine: a store of its own with one account.
struct Machine {
  explicit Machine(std::uint64_t uid) {
    auto opened = db::Database::Open((home / "Tallyglass.db").string());
    EXPECT_TRUE(opened);
    db = std::move(*opened);
    auto id = db::InsertUser(*db, model::User{0, uid, "cn", "", ""});
    EXPECT_TRUE(id);
    user = *id;
  }

  // Pulls as the record service gave them.
  void Service(std::vector<model::Record> records) {
    for (auto& r : records) r.UserId = user;
    ASSERT_TRUE(db::InsertRecords(*db, records));
    (void)AfterHistoryChange(*db, "sync");
  }
  std::vector<std::uint64_t> Add(std::int64_t time, std::vector<std::int64_t> items) {
    auto ids = AddManualPulls(*db, ManualEntry{user, 1, 7, time, std::move(items)});
    EXPECT_TRUE(ids) << ids.error().text;
    (void)AfterHistoryChange(*db, "add");
    return ids ? *ids : std::vector<std::uint64_t>{};
  }
  void Remove(std::vector<std::uint64_t> ids) {
    ASSERT_TRUE(RemoveManualPulls(*db, user, 1, ids));
    (void)AfterHistoryChange(*db, "remove");
  }
  // Every stored pull of every account, by (uid, pool type, time, pool, item), and the marks.
  std::string History() {
    auto json =
        ExportBytes(*db, ExportOptions{ExportFormat::Json, "en", std::nullopt, 1, {}, true});
    EXPECT_TRUE(json);
    auto j = nlohmann::json::parse(*json);
    std::multiset<std::string> rows;
    for (const auto& a : j["gfl2"]) {
      for (const auto& p : a["list"]) {
        rows.insert(a["uid"].get<std::string>() + " " + p["pool_type"].get<std::string>() + " " +
                    p["timestamp"].get<std::string>() + " " + p["pool_id"].get<std::string>() +
                    " " + p["item_id"].get<std::string>() +
                    (p.contains("manual") ? " manual " + p["manual_id"].get<std::string>() : ""));
      }
    }
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
  }

  testing::TempDir home;
  std::unique_ptr<db::Database> db;
  std::int64_t user = 0;
};

class SharedFolder : public ::testing::Test {
 protected:
  testing::TempDir folder_;
  Machine a_{111}, b_{222};
};

TEST_F(SharedFolder, SettingsAreRefusedWithTheReason) {
  auto missing = SetSharedFolder(*a_.db, (folder_ / "nope").string(), "desk");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().text, HasSubstr("does not exist"));
  testing::WriteFile(folder_ / "a-file", "x");
  auto file = SetSharedFolder(*a_.db, (folder_ / "a-file").string(), "desk");
  ASSERT_FALSE(file);
  EXPECT_THAT(file.error().text, HasSubstr("is not a folder"));
  for (const char* name : {"../up", "a/b", ".hidden", "with:colon", "trailing "}) {
    EXPECT_TRUE(CheckMachineName(name)) << name;
    EXPECT_FALSE(SetSharedFolder(*a_.db, folder_.path().string(), name)) << name;
  }
  EXPECT_FALSE(CheckMachineName("Steam Deck"));
  EXPECT_FALSE(CheckMachineName("办公室-PC_2"));
  EXPECT_FALSE(CheckMachineName(DefaultMachineName()));
  if (::geteuid() != 0) {
    // A folder this user cannot write in (root writes anywhere, so only as another user).
    fs::create_directories(folder_ / "locked");
    fs::permissions(folder_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    auto locked = SetSharedFolder(*a_.db, (folder_ / "locked").string(), "desk");
    fs::permissions(folder_ / "locked", fs::perms::owner_all);
    ASSERT_FALSE(locked);
    EXPECT_THAT(locked.error().text, HasSubstr("cannot write"));
  }
  // Nothing was set by any of them.
  auto state = GetSharedFolder(*a_.db);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->Dir, "");
  EXPECT_EQ(NamesIn(folder_.path()), (std::set<std::string>{"a-file"}));
}

TEST_F(SharedFolder, TwoMachinesEndWithOneHistoryAndRemovalsTravel) {
  a_.Service({{T * 1000, 0, 1, 7, 50, T}, {T * 1000 + 1, 0, 1, 7, 51, T}});
  b_.Service({{(T + 60) * 1000, 0, 1, 7, 60, T + 60}});
  auto setA = SetSharedFolder(*a_.db, folder_.path().string(), "desk");
  ASSERT_TRUE(setA) << setA.error().text;
  EXPECT_EQ(setA->Name, "desk");
  ASSERT_TRUE(SetSharedFolder(*b_.db, folder_.path().string(), "deck"));
  // Each writes only its own file; no temporary file stays.
  EXPECT_EQ(NamesIn(folder_.path()),
            (std::set<std::string>{"Tallyglass-desk.json", "Tallyglass-deck.json"}));

  auto mine = a_.Add(T - 100, {1, 2, 3});
  ASSERT_TRUE(ShareNow(*b_.db));  // b reads a's file: a's account, pulls and marks
  ASSERT_TRUE(ShareNow(*a_.db));
  EXPECT_EQ(a_.History(), b_.History());
  EXPECT_THAT(b_.History(), HasSubstr("manual"));

  // Removed on b, the removal reaches a; a's older copy of its file (as a sync tool keeps it
  // beside the newer one) never brings the pull back, and neither does a's file of before.
  const std::string before = testing::ReadFile(folder_ / "Tallyglass-desk.json");
  auto onBUser = db::FindUser(*b_.db, 111, "cn");
  ASSERT_TRUE(onBUser && *onBUser);
  auto bIds = db::ListManualMarks(**b_.db->Acquire(), (*onBUser)->Id, 1);
  ASSERT_TRUE(bIds);
  std::vector<std::uint64_t> onB;
  for (const auto& m : *bIds) onB.push_back(m.RecordId);
  ASSERT_EQ(onB.size(), 3u);
  ASSERT_TRUE(RemoveManualPulls(*b_.db, (*onBUser)->Id, 1, {onB[1]}));
  (void)AfterHistoryChange(*b_.db, "remove");
  testing::WriteFile(folder_ / "Tallyglass-desk.sync-conflict-20260101-120000-ABCDEFG.json",
                     before);
  testing::WriteFile(folder_ / "Tallyglass-deck (conflicted copy).json", before);
  auto read = ReadSharedFolder(*a_.db);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_TRUE(read->Changed);
  EXPECT_THAT(read->Files, ::testing::Contains("Tallyglass-desk.sync-conflict-20260101-120000-"
                                               "ABCDEFG.json"));
  ASSERT_TRUE(ShareNow(*b_.db));
  EXPECT_EQ(a_.History(), b_.History());
  EXPECT_EQ(db::ListRecords(*a_.db, a_.user, 1)->size(), 4u);  // 2 of the service, 2 by hand
  EXPECT_EQ(db::ListManualMarks(**a_.db->Acquire(), a_.user, 1)->size(), 2u);

  // Repeating the rounds changes nothing.
  const std::string settled = a_.History();
  for (int round = 0; round < 2; ++round) {
    auto ra = ShareNow(*a_.db);
    auto rb = ShareNow(*b_.db);
    ASSERT_TRUE(ra && rb);
  }
  EXPECT_EQ(a_.History(), settled);
  EXPECT_EQ(b_.History(), settled);
  EXPECT_NE(mine.size(), 0u);
}

TEST_F(SharedFolder, AFileCutShortIsSkippedWithAWarningUntilItIsWhole) {
  b_.Service({{(T + 60) * 1000, 0, 1, 7, 60, T + 60}});
  ASSERT_TRUE(SetSharedFolder(*b_.db, folder_.path().string(), "deck"));
  ASSERT_TRUE(SetSharedFolder(*a_.db, folder_.path().string(), "desk"));
  b_.Service({{(T + 61) * 1000, 0, 1, 7, 61, T + 61}});
  const std::string whole = testing::ReadFile(folder_ / "Tallyglass-deck.json");
  const std::string history = a_.History();
  testing::WriteFile(folder_ / "Tallyglass-deck.json", whole.substr(0, whole.size() / 2));
  auto read = ReadSharedFolder(*a_.db);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->Changed);
  ASSERT_EQ(read->Warnings.size(), 1u);
  EXPECT_THAT(read->Warnings[0], HasSubstr("Tallyglass-deck.json: skipped"));
  EXPECT_EQ(a_.History(), history);  // nothing of it merged
  auto state = GetSharedFolder(*a_.db);
  ASSERT_TRUE(state);
  EXPECT_THAT(state->Warnings, ::testing::Contains(HasSubstr("Tallyglass-deck.json")));
  EXPECT_EQ(state->Others.size(), 1u);

  testing::WriteFile(folder_ / "Tallyglass-deck.json", whole);
  read = ReadSharedFolder(*a_.db);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->Changed);
  EXPECT_TRUE(read->Warnings.empty());
  EXPECT_THAT(a_.History(), HasSubstr(std::to_string(T + 61)));
}

TEST_F(SharedFolder, AFolderThatGoesAwayLeavesWarningsAndTheHistory) {
  fs::create_directories(folder_ / "drive");
  a_.Service({{T * 1000, 0, 1, 7, 50, T}});
  ASSERT_TRUE(SetSharedFolder(*a_.db, (folder_ / "drive").string(), "desk"));
  fs::remove_all(folder_ / "drive");
  const std::string history = a_.History();
  auto read = ReadSharedFolder(*a_.db);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->Warnings.size(), 1u);
  EXPECT_THAT(read->Warnings[0], HasSubstr("cannot be read"));
  auto warnings = AfterHistoryChange(*a_.db, "add");
  EXPECT_THAT(warnings, ::testing::Contains(HasSubstr("cannot write")));
  EXPECT_EQ(a_.History(), history);
  EXPECT_FALSE(fs::exists(folder_ / "drive"));  // nothing made it again
  // Off again, and nothing is read or written.
  auto off = SetSharedFolder(*a_.db, "", "");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->Dir, "");
  EXPECT_EQ(off->Name, "desk");
  EXPECT_TRUE(AfterHistoryChange(*a_.db, "add").empty());
}

TEST_F(SharedFolder, TwoMachinesOfOneNameStillShareWithAWarning) {
  // Both left at the computer's name, which two machines can have alike.
  a_.Service({{T * 1000, 0, 1, 7, 50, T}});
  b_.Service({{(T + 60) * 1000, 0, 1, 7, 60, T + 60}});
  ASSERT_TRUE(SetSharedFolder(*a_.db, folder_.path().string(), "deck"));
  // b writes the same file; the sync tool carries it over a's.
  ASSERT_TRUE(SetSharedFolder(*b_.db, folder_.path().string(), "deck"));
  auto read = ReadSharedFolder(*a_.db);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->Changed);
  EXPECT_THAT(read->Warnings, ::testing::Contains(HasSubstr("another machine of the same name")));
  EXPECT_THAT(a_.History(), HasSubstr(std::to_string(T + 60)));
  // Once a has written its own again, its file is its own: no warning.
  ASSERT_TRUE(ShareNow(*a_.db));
  read = ReadSharedFolder(*a_.db);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->Warnings.empty());
}

TEST(Backups, EveryChangeTakesOneKeptByTheRule) {
  Machine m(5);
  m.Service({{T * 1000, 0, 1, 7, 50, T}});
  m.Add(T + 1, {1});
  // Taken in one second and after: their names sort in the order they were taken.
  std::vector<std::string> names;
  for (const auto& p : ListBackups(m.db->path())) names.push_back(p.filename().string());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_GT(names[0], names[1]);  // newest first
  // The newest holds the whole history.
  auto copy = db::Database::Open(ListBackups(m.db->path()).front().string());
  ASSERT_TRUE(copy);
  EXPECT_EQ(db::ListAllRecords(**copy)->size(), 2u);
  EXPECT_EQ(db::ListAllManualMarks(**(*copy)->Acquire())->size(), 1u);

  // The rule: the newest ten, then the newest of each of the last thirty days.
  std::vector<std::string> all;
  for (int i = 0; i < 12; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Tallyglass-20270103-1200%02d-001.db", i);
    all.push_back(name);
  }
  for (const char* name : {"Tallyglass-20270102-090000-001.db", "Tallyglass-20270102-100000-001.db",
                           "Tallyglass-20261210-080000.db", "Tallyglass-20261210-080000-2.db",
                           "Tallyglass-20261203-080000-001.db", "notes.db"}) {
    all.push_back(name);
  }
  auto kept = BackupsKept(all, "20270103");
  std::set<std::string> want;
  for (int i = 2; i < 12; ++i) want.insert(all[static_cast<std::size_t>(i)]);
  want.insert("Tallyglass-20270102-100000-001.db");  // that day's newest
  want.insert("Tallyglass-20261210-080000-2.db");    // an older version's name, still read
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), want);
}

}  // namespace
}  // namespace tallyglass::service
