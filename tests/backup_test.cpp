// Backups: the copy, its name and folder, rotation to the newest ten, and the backup a start takes
// before its schema synchronisation changes a file.
#include "service/history/backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "db/records.h"
#include "db/users.h"
#include "support/db_fixture.h"

namespace tallyglass::service {
namespace {

namespace fs = std::filesystem;

std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Runs SQL on a file with a connection of its own, outside our database layer.
void RawExec(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

std::vector<std::string> ColumnsOf(const fs::path& file, const std::string& table) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
  std::vector<std::string> columns;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?)", -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return columns;
}

class BackupTest : public testing::DbTest {};

TEST_F(BackupTest, CopiesTheStoreIntoTheBackupsFolderBesideIt) {
  auto id = db::InsertUser(*db_, model::User{0, 42, "cn", "/games", ""});
  ASSERT_TRUE(id);
  ASSERT_TRUE(db::InsertRecords(*db_, std::vector<model::Record>{{1000, *id, 1, 10, 101, 1}}));
  ::testing::internal::CaptureStdout();
  auto made = BackupDatabase(*db_, "import");
  std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(made) << made.error().text;
  fs::path path(*made);
  EXPECT_EQ(path.parent_path(), dir_ / "backups");
  EXPECT_THAT(path.filename().string(),
              ::testing::MatchesRegex("Tallyglass-[0-9]{8}-[0-9]{6}-[0-9]{3}\\.db"));
  EXPECT_THAT(log, ::testing::HasSubstr("\"level\":\"info\",\"backup\":\"" + *made +
                                        "\",\"reason\":\"import\""));

  auto copy = db::Database::Open(*made);
  ASSERT_TRUE(copy) << copy.error().text;
  auto users = db::ListUsers(**copy);
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ((*users)[0].Uid, 42u);
  EXPECT_EQ(db::ListUserRecords(**copy, *id)->size(), 1u);
  // Only the backup is left in the folder: no scratch copy.
  EXPECT_EQ(NamesIn(dir_ / "backups"), std::set<std::string>{path.filename().string()});
}

TEST_F(BackupTest, KeepsTheNewestTenAndNothingElseIsTouched) {
  fs::create_directories(dir_ / "backups");
  testing::WriteFile(dir_ / "backups/notes.txt", "mine");
  testing::WriteFile(dir_ / "backups/Tallyglass-before-move.db", "mine too");
  std::vector<std::string> made;
  for (int i = 0; i < 11; ++i) {
    auto b = BackupDatabase(*db_, "import");
    ASSERT_TRUE(b) << b.error().text;
    made.push_back(fs::path(*b).filename().string());
  }
  // Eleven distinct names, also within one second.
  EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), 11u);
  std::set<std::string> want(made.begin() + 1, made.end());
  want.insert("notes.txt");
  want.insert("Tallyglass-before-move.db");
  EXPECT_EQ(NamesIn(dir_ / "backups"), want);
}

TEST_F(BackupTest, TheOldestByTheirTimesGoFirst) {
  // Older backups from other days, listed in no particular order.
  fs::create_directories(dir_ / "backups");
  std::vector<std::string> old = {"Tallyglass-20240105-000000.db", "Tallyglass-20231231-235959.db",
                                  "Tallyglass-20240105-000000-2.db",
                                  "Tallyglass-20240101-120000.db"};
  for (int d = 10; d < 16; ++d)
    old.push_back("Tallyglass-202402" + std::to_string(d) + "-080000.db");
  for (const auto& name : old) testing::WriteFile(dir_ / "backups" / name, "old");
  ASSERT_EQ(old.size(), 10u);
  auto b = BackupDatabase(*db_, "import");
  ASSERT_TRUE(b) << b.error().text;
  auto names = NamesIn(dir_ / "backups");
  EXPECT_EQ(names.size(), 10u);
  EXPECT_FALSE(names.contains("Tallyglass-20231231-235959.db"));
  EXPECT_TRUE(names.contains(fs::path(*b).filename().string()));
  ASSERT_TRUE(BackupDatabase(*db_, "import"));
  names = NamesIn(dir_ / "backups");
  EXPECT_FALSE(names.contains("Tallyglass-20240101-120000.db"));
  EXPECT_TRUE(names.contains("Tallyglass-20240105-000000.db"));
  EXPECT_TRUE(names.contains("Tallyglass-20240105-000000-2.db"));
}

TEST_F(BackupTest, AFolderThatCannotBeMadeFailsAndLeavesNothing) {
  testing::WriteFile(dir_ / "backups", "a file where the folder would be");
  auto b = BackupDatabase(*db_, "import");
  ASSERT_FALSE(b);
  EXPECT_THAT(b.error().text, ::testing::HasSubstr("cannot create"));
}

// A start: the database opened with the hook the programs install.
class SchemaBackupTest : public ::testing::Test {
 protected:
  Result<std::unique_ptr<db::Database>> Start() {
    return db::Database::Open(file_.string(), BackupBeforeSchemaChange);
  }
  testing::TempDir dir_;
  fs::path file_ = dir_ / "Tallyglass.db";
};

TEST_F(SchemaBackupTest, AFileTheSchemaChangesIsBackedUpFirst) {
  // An older file: user lacks last_bbs_token, record has an index of its own.
  RawExec(
      file_,
      "CREATE TABLE `user` (`id` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, `uid` INTEGER NULL,"
      " `game_server` TEXT NULL, `game_data_dir` TEXT NULL);"
      "CREATE TABLE `record` (`id` INTEGER NULL, `user_id` INTEGER NULL, `pool_type` INTEGER NULL,"
      " `pool_id` INTEGER NULL, `item_id` INTEGER NULL, `timestamp` INTEGER NULL);"
      "CREATE TABLE `setting` (`key` TEXT NULL, `value` TEXT NULL);"
      "CREATE INDEX record_by_user ON `record` (`user_id`);"
      "INSERT INTO `user` (`uid`, `game_server`, `game_data_dir`) VALUES (7, 'cn', '/g');");
  ::testing::internal::CaptureStdout();
  auto db = Start();
  std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(db) << db.error().text;
  EXPECT_THAT(ColumnsOf(file_, "user"), ::testing::Contains("last_bbs_token"));
  auto backups = NamesIn(dir_ / "backups");
  ASSERT_EQ(backups.size(), 1u);
  fs::path backup = dir_ / "backups" / *backups.begin();
  // The backup is the file as it was before: no new column, its index still there.
  EXPECT_THAT(ColumnsOf(backup, "user"), ::testing::Not(::testing::Contains("last_bbs_token")));
  EXPECT_THAT(testing::ReadFile(backup), ::testing::HasSubstr("record_by_user"));
  EXPECT_THAT(log, ::testing::HasSubstr("\"reason\":\"schema\""));

  // The next start changes nothing, so it backs up nothing.
  db->reset();
  ASSERT_TRUE(Start());
  EXPECT_EQ(NamesIn(dir_ / "backups").size(), 1u);
}

TEST_F(SchemaBackupTest, ANewFileIsNotBackedUp) {
  ASSERT_TRUE(Start());
  EXPECT_FALSE(fs::exists(dir_ / "backups"));
  ASSERT_TRUE(Start());
  EXPECT_FALSE(fs::exists(dir_ / "backups"));
}

TEST_F(SchemaBackupTest, WithoutABackupTheFileIsNotChanged) {
  RawExec(file_, "CREATE TABLE `setting` (`key` TEXT NULL);");
  testing::WriteFile(dir_ / "backups", "a file where the folder would be");
  auto before = testing::ReadFile(file_);
  auto db = Start();
  ASSERT_FALSE(db);
  EXPECT_THAT(db.error().text, ::testing::StartsWith("cannot back up the database"));
  EXPECT_EQ(testing::ReadFile(file_), before);
}

}  // namespace
}  // namespace tallyglass::service
