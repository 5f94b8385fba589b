// An import of a long history killed at random moments: the store holds either none of it or all
// of it, never a part, and the file stays whole. The command line runs as a real process and is
// killed with SIGKILL, so nothing of it can tidy up: only SQLite's journal stands between a kill
// and a half-imported history.
#include <signal.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "db/database.h"
#include "db/records.h"
#include "db/users.h"
#include "service/history/export.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kImportedUid = 777000111;
constexpr std::uint64_t kStoredUid = 555000222;
constexpr size_t kPulls = 100'000;

// What the store holds, read straight from the file after an integrity check.
struct Held {
  std::string integrity;
  std::int64_t importedUsers = 0;
  std::int64_t importedRecords = 0;
  std::int64_t otherRecords = 0;
};

Held Read(const fs::path& file) {
  Held held;
  sqlite3* db = nullptr;
  // For writing, as the next program opens it: a journal the killed process left is rolled back.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    held.integrity = sqlite3_errmsg(db);
    sqlite3_close(db);
    return held;
  }
  sqlite3_busy_timeout(db, 5000);
  auto scalar = [&](const std::string& sql, std::int64_t& out) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      out = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
  };
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW) {
      held.integrity += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
  }
  sqlite3_finalize(s);
  const std::string imported = std::to_string(kImportedUid);
  scalar("SELECT count(*) FROM user WHERE uid = " + imported, held.importedUsers);
  scalar("SELECT count(*) FROM record WHERE user_id IN (SELECT id FROM user WHERE uid = " +
             imported + ")",
         held.importedRecords);
  scalar("SELECT count(*) FROM record WHERE user_id IN (SELECT id FROM user WHERE uid <> " +
             imported + ")",
         held.otherRecords);
  sqlite3_close(db);
  return held;
}

// A store with one account's records.
void MakeStore(const fs::path& file, std::uint64_t uid, size_t pulls, std::int64_t start) {
  auto db = db::Database::Open(file.string());
  ASSERT_TRUE(db) << db.error().text;
  auto id = db::InsertUser(**db, model::User{0, uid, "cn", "", ""});
  ASSERT_TRUE(id) << id.error().text;
  std::vector<model::Record> rows;
  rows.reserve(pulls);
  for (size_t i = 0; i < pulls; ++i) {
    const std::int64_t type = i % 3 == 0 ? 3 : 1;
    const std::int64_t t = start + static_cast<std::int64_t>(i);
    rows.push_back(model::Record{static_cast<std::uint64_t>(t) * 1000, *id, type, 1001,
                                 10001 + static_cast<std::int64_t>(i % 7), t});
  }
  auto stored = db::InsertRecords(**db, rows);
  ASSERT_TRUE(stored) << stored.error().text;
}

TEST(ImportUnderKill, AKilledImportLeavesAllOrNothingAndAWholeFile) {
  testing::TempDir work;
  // The file to import: 100,000 pulls of one account, as the program exports them.
  {
    MakeStore(work / "source.db", kImportedUid, kPulls, 1600000000);
    auto source = db::Database::Open((work / "source.db").string());
    ASSERT_TRUE(source);
    auto bytes = service::ExportBytes(**source, {});
    ASSERT_TRUE(bytes) << bytes.error().text;
    std::ofstream(work / "history.json", std::ios::binary) << *bytes;
  }
  // The store it goes into holds another account already.
  const fs::path pristine = work / "pristine.db";
  MakeStore(pristine, kStoredUid, 500, 1700000000);

  auto fresh = [&](const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(pristine, dir / "Tallyglass.db");
  };
  auto startImport = [&](const fs::path& dir) {
    return std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{TALLYGLASS_CLI_BINARY, "import", (work / "history.json").string()},
        dir);
  };

  // One import run to its end: how long it takes, and what "all of it" is.
  const fs::path whole = work / "whole";
  fresh(whole);
  const auto began = std::chrono::steady_clock::now();
  auto full = startImport(whole);
  ASSERT_EQ(full->Stop(0, 300s), 0) << full->output();
  const auto span = std::chrono::steady_clock::now() - began;
  const Held all = Read(whole / "Tallyglass.db");
  ASSERT_EQ(all.integrity, "ok");
  ASSERT_EQ(all.importedRecords, static_cast<std::int64_t>(kPulls));
  ASSERT_EQ(all.otherRecords, 500);

  // Kills spread over the whole run (start, backup, reading, the one transaction, the commit),
  // each at a random moment within its share of it.
  const std::uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  constexpr int kKills = 6;
  int interrupted = 0;
  bool rerun = false;
  for (int k = 0; k < kKills; ++k) {
    const fs::path dir = work / ("killed-" + std::to_string(k));
    fresh(dir);
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
        span * (k + std::uniform_real_distribution<double>(0, 1)(rng)) / kKills);
    SCOPED_TRACE("killed after " + std::to_string(at.count()) + " ms");
    auto import = startImport(dir);
    std::this_thread::sleep_for(at);
    const auto status = import->Stop(SIGKILL, 60s);
    ASSERT_TRUE(status);
    interrupted += *status == -1;

    // The program's own opening comes first: it must take the store a kill left for sound.
    testing::ChildProcess check({TALLYGLASS_CLI_BINARY, "check"}, dir);
    EXPECT_EQ(check.Stop(0, 120s), 0) << check.output();

    const Held held = Read(dir / "Tallyglass.db");
    EXPECT_EQ(held.integrity, "ok");
    EXPECT_EQ(held.otherRecords, 500);
    if (held.importedRecords == 0) {
      EXPECT_EQ(held.importedUsers, 0) << "the account's row without its pulls";
    } else {
      EXPECT_EQ(held.importedRecords, static_cast<std::int64_t>(kPulls)) << "a part of the import";
      EXPECT_EQ(held.importedUsers, 1);
    }
    // Once, after a kill that interrupted it: the import run again completes.
    if (*status == -1 && !rerun) {
      rerun = true;
      auto again = startImport(dir);
      ASSERT_EQ(again->Stop(0, 300s), 0) << again->output();
      const Held after = Read(dir / "Tallyglass.db");
      EXPECT_EQ(after.integrity, "ok");
      EXPECT_EQ(after.importedRecords, static_cast<std::int64_t>(kPulls));
      EXPECT_EQ(after.otherRecords, 500);
    }
  }
  // Most kills must land while the import runs, or the test shows nothing.
  EXPECT_GE(interrupted, kKills / 2);
}

}  // namespace
}  // namespace tallyglass
