// The program with a window on a database it could not open: the handle refuses the file, every
// bound method that would reach it answers one clear text without running, the file stays byte
// for byte as it was, and the page's restore puts the newest backup in place and opens it without
// a restart.
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "db/database.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "db/users.h"
#include "handler/app.h"
#include "service/history/backup.h"
#include "support/temp_dir.h"

namespace tallyglass::handler {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::WriteFile;

// What a method that needs the store answers, without running, while the store is refused.
const std::string kStoreDamaged = "the database is damaged and was not opened";
const std::string kStoreLocked = "the database is locked by another program";

// Every bound method that reaches the store, with arguments it would otherwise run with.
const std::vector<std::pair<const char*, Json>> kStoreCalls = {
    {"GetSetting", {"lang"}},
    {"SetSetting", {"lang", "en"}},
    {"GetUserList", Json::array()},
    {"GetPoolTypes", {1}},
    {"GetPoolInfo", {1, 1}},
    {"ListPulls", {1, 1}},
    {"SyncRecordsCN", Json::array()},
    {"SyncRecordsOS", Json::array()},
    {"ExportHistory", {"csv", "en", ""}},
    {"PreviewImport", {"{}"}},
    {"ImportHistory", {"{}"}},
    {"ExportHistoryToFile", {"csv", "en", "", "Export"}},
    {"PreviewImportFile", {"Import"}},
    {"ImportHistoryFile", {"1"}},
};

class StoreRefusal : public ::testing::Test {
 protected:
  fs::path Db() const { return dir_ / "Tallyglass.db"; }

  // One account with a few pulls of pool type 1, and optionally a backup of it.
  void StoreHistory(bool backup) {
    auto db = db::Database::Open(Db().string());
    ASSERT_TRUE(db);
    auto id = db::InsertUser(**db, model::User{0, 100200300, "cn", "", ""});
    ASSERT_TRUE(id);
    std::vector<model::Record> rows;
    for (std::int64_t i = 0; i < 2000; ++i) {
      rows.push_back({static_cast<std::uint64_t>((1734000000 + i) * 1000), *id, 1, 10, 100 + i % 50,
                      1734000000 + i});
    }
    ASSERT_TRUE(db::InsertRecords(**db, rows));
    if (backup) ASSERT_TRUE(service::BackupDatabase(**db, "test"));
  }

  // Where a page of the record table lies in the file: its root page, found in the catalogue
  // (the pages before it hold the other tables, whose number is the schema's).
  std::streamoff RecordPage() {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(Db().string().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    db::db_ptr db(raw);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(raw, "SELECT rootpage FROM sqlite_master WHERE name = 'record'", -1, &s,
                       nullptr);
    db::stmt_ptr stmt(s);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    return static_cast<std::streamoff>(sqlite3_column_int64(s, 0) - 1) * 4096;
  }

  void Scribble(std::streamoff offset, size_t len) {
    std::fstream f(Db(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    std::string junk(len, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }

  // What the file is now: its bytes, or for a folder its entries.
  std::string Snapshot() const {
    if (!fs::is_directory(Db())) return ReadFile(Db());
    std::string entries = "folder:";
    for (const auto& e : fs::directory_iterator(Db()))
      entries += e.path().filename().string() + ";";
    return entries;
  }

  Reply Call(const std::string& method, const Json& args = Json::array()) {
    return registry_.Call("handler.App." + method, args);
  }

  void Start() {
    db_ = db::Database::OpenOrRefuse(Db().string());
    app_ = std::make_unique<App>(*db_);
    app_->Bind(registry_, {.self_update = false});
  }

  testing::TempDir dir_;
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<App> app_;
  Registry registry_;
};

// Each method is bound with whether it reaches the store; only those that never do run while it
// is refused.
TEST_F(StoreRefusal, OnlyMethodsThatNeverReachTheStoreRunWithout) {
  Start();
  const std::set<std::string> free = {
      "GetStoreState",    "RetryStore", "RestoreBackup", "GetVersion",
      "GetLatestVersion", "UpdateTo",   "CancelSync",    "GetGameLogPaths",
  };
  for (const auto& [method, args] : kStoreCalls) {
    EXPECT_FALSE(registry_.RunsWithoutStore(std::string("handler.App.") + method)) << method;
  }
  std::set<std::string> running;
  for (const std::string& name : registry_.Names()) {
    if (registry_.RunsWithoutStore(name)) running.insert(name.substr(std::strlen("handler.App.")));
  }
  EXPECT_EQ(running, free);
}

TEST_F(StoreRefusal, DamagedStoreAnswersEveryCallAndRestoreBringsTheHistoryBack) {
  const std::vector<std::tuple<const char*, const char*, std::function<void()>>> damages = {
      {"a page of the record table scribbled over", "damaged",
       [&] { Scribble(RecordPage() + 8, 64); }},
      {"some other file in its place", "notDatabase", [&] { WriteFile(Db(), "name,uid\nx,1\n"); }},
      {"a folder in its place", "unreadable",
       [&] {
         fs::remove(Db());
         fs::create_directory(Db());
       }},
  };
  for (const auto& [name, condition, damage] : damages) {
    SCOPED_TRACE(name);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    registry_ = Registry();
    StoreHistory(/*backup=*/true);
    damage();
    const std::string before = Snapshot();
    Start();
    ASSERT_TRUE(db_->refusal());

    auto state = Call("GetStoreState");
    ASSERT_FALSE(state.error);
    EXPECT_EQ(state.result["condition"], condition);
    EXPECT_NE(state.result["fault"], "");
    const std::string backup = state.result["backup"];
    EXPECT_EQ(backup, service::ListBackups(Db().string()).front().string());

    for (const auto& [method, args] : kStoreCalls) {
      auto r = Call(method, args);
      EXPECT_EQ(r.error, std::optional<std::string>(kStoreDamaged)) << method;
      EXPECT_EQ(r.error_id, "storeDamaged") << method;
      EXPECT_EQ(r.cause, std::nullopt) << method;
    }
    EXPECT_FALSE(Call("GetVersion").error);
    // A retry checks the file again, and finds it as it was.
    EXPECT_EQ(Call("RetryStore").result["condition"], condition);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(fs::exists(dir_ / "Tallyglass.db-journal"));
    EXPECT_FALSE(fs::exists(dir_ / "Tallyglass.db-wal"));

    auto restored = Call("RestoreBackup");
    ASSERT_FALSE(restored.error) << *restored.error;
    EXPECT_EQ(restored.result["backup"], backup);
    const std::string aside = restored.result["setAside"];
    EXPECT_THAT(aside, HasSubstr("Tallyglass.db.damaged-"));
    EXPECT_EQ(Call("GetStoreState").result["condition"], "sound");
    auto users = Call("GetUserList");
    ASSERT_FALSE(users.error) << *users.error;
    ASSERT_EQ(users.result.size(), 1u);
    EXPECT_EQ(users.result[0]["uid"], 100200300);
    EXPECT_EQ(Call("GetPoolTypes", {1}).result, Json::array({1}));
    EXPECT_FALSE(Call("SetSetting", {"lang", "ja"}).error);
    EXPECT_EQ(Call("GetSetting", {"lang"}).result, "ja");

    // The damaged file is kept as it was, beside the restored one.
    const fs::path kept = aside;
    EXPECT_EQ(fs::is_directory(kept) ? "folder:" : ReadFile(kept), before);
    // An open store is never replaced.
    auto again = Call("RestoreBackup");
    ASSERT_TRUE(again.error);
    EXPECT_THAT(*again.error, HasSubstr("the database is open"));
  }
}

TEST_F(StoreRefusal, WithoutABackupRestoreFailsAndChangesNothing) {
  StoreHistory(/*backup=*/false);
  Scribble(RecordPage() + 8, 64);
  const std::string before = Snapshot();
  Start();
  auto state = Call("GetStoreState");
  EXPECT_EQ(state.result["condition"], "damaged");
  EXPECT_EQ(state.result["backup"], "");
  EXPECT_THAT(std::string(state.result["backupDir"]), HasSubstr("backups"));

  auto restored = Call("RestoreBackup");
  ASSERT_TRUE(restored.error);
  EXPECT_THAT(*restored.error, StartsWith("there is no backup to restore: "));
  EXPECT_EQ(restored.error_id, "noBackup");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Call("GetUserList").error, std::optional<std::string>(kStoreDamaged));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(StoreRefusal, AStoreLockedByAnotherProgramIsOpenedOnceItIsLetGo) {
  StoreHistory(/*backup=*/true);
  const std::string before = Snapshot();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &raw), SQLITE_OK);
  db::db_ptr holder(raw);
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  Start();
  EXPECT_EQ(Call("GetStoreState").result["condition"], "locked");
  EXPECT_EQ(Call("GetUserList").error, std::optional<std::string>(kStoreLocked));
  EXPECT_EQ(Call("GetUserList").error_id, "storeLocked");
  // Another program's store is not moved away under it.
  EXPECT_EQ(Call("RestoreBackup").error, std::optional<std::string>(kStoreLocked));
  EXPECT_EQ(Call("RestoreBackup").error_id, "storeLocked");
  EXPECT_EQ(service::ListBackups(Db().string()).size(), 1u);

  ASSERT_EQ(sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  holder.reset();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Call("RetryStore").result["condition"], "sound");
  auto users = Call("GetUserList");
  ASSERT_FALSE(users.error);
  EXPECT_EQ(users.result.size(), 1u);
}

}  // namespace
}  // namespace tallyglass::handler
