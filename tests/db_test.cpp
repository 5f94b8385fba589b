#include <sqlite3.h>

#include <thread>

#include <gtest/gtest.h>

#include "db/database.h"
#include "db/records.h"
#include "db/schema.h"
#include "db/settings.h"
#include "db/users.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace tallyglass::db {
namespace {

using testing::DbTest;
using testing::TempDir;

// The schema catalogue of a file, read with the bare C API.
std::vector<std::pair<std::string, std::string>> Catalogue(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.string().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  db_ptr db(raw);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(raw, "SELECT name, sql FROM sqlite_master ORDER BY rowid", -1, &s, nullptr);
  stmt_ptr stmt(s);
  std::vector<std::pair<std::string, std::string>> out;
  while (sqlite3_step(s) == SQLITE_ROW) {
    auto text = [&](int c) {
      auto p = sqlite3_column_text(s, c);
      return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    };
    out.emplace_back(text(0), text(1));
  }
  return out;
}

void ExecOn(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &raw), SQLITE_OK);
  db_ptr db(raw);
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
}

TEST(Schema, NewFileHasExactlyItsTables) {
  TempDir dir;
  auto db = Database::Open((dir / "Tallyglass.db").string());
  ASSERT_TRUE(db) << db.error().text;
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Catalogue(dir / "Tallyglass.db"),
            (std::vector<P>{
                {"user",
                 "CREATE TABLE `user` (`id` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                 "`uid` INTEGER NULL, `game_server` TEXT NULL, `game_data_dir` TEXT NULL, "
                 "`last_bbs_token` TEXT NULL)"},
                // SQLite's own bookkeeping for AUTOINCREMENT.
                {"sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
                {"record",
                 "CREATE TABLE `record` (`id` INTEGER NULL, `user_id` INTEGER NULL, "
                 "`pool_type` INTEGER NULL, `pool_id` INTEGER NULL, `item_id` INTEGER NULL, "
                 "`timestamp` INTEGER NULL)"},
                {"setting", "CREATE TABLE `setting` (`key` TEXT NULL, `value` TEXT NULL)"},
                // Pulls entered by hand, beside the three tables above.
                {"manual_pull",
                 "CREATE TABLE `manual_pull` (`user_id` INTEGER NULL, `pool_type` INTEGER NULL, "
                 "`record_id` INTEGER NULL, `entry` TEXT NULL, `checked` INTEGER NULL)"},
                {"removed_pull",
                 "CREATE TABLE `removed_pull` (`user_id` INTEGER NULL, `pool_type` INTEGER NULL, "
                 "`entry` TEXT NULL, `removed` INTEGER NULL)"},
            }));
}

TEST(Schema, OldFileGainsMissingColumnKeepsExtrasAndLosesIndexes) {
  TempDir dir;
  auto file = dir / "Tallyglass.db";
  ExecOn(file,
         "CREATE TABLE `USER` (`id` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, `uid` INTEGER, "
         "`game_server` TEXT, `game_data_dir` TEXT);"
         "INSERT INTO `USER` (uid, game_server, game_data_dir) VALUES (7, 'cn', 'D:/g');"
         "CREATE TABLE `record` (`id` INTEGER, `user_id` INTEGER, `pool_type` INTEGER, "
         "`pool_id` INTEGER, `item_id` INTEGER, `timestamp` INTEGER, `note` TEXT DEFAULT 'x');"
         "INSERT INTO `record` VALUES (1000, 1, 1, 2, 3, 1, 'kept');"
         "CREATE INDEX idx_record_user ON `record` (user_id);"
         "CREATE UNIQUE INDEX `odd``name` ON `record` (id);"
         "CREATE TABLE `setting` (`key` TEXT UNIQUE, `value` TEXT);");

  auto db = Database::Open(file.string());
  ASSERT_TRUE(db) << db.error().text;

  std::string user_sql, record_sql;
  std::vector<std::string> indexes;
  for (const auto& [name, sql] : Catalogue(file)) {
    if (name == "USER") user_sql = sql;
    if (name == "record") record_sql = sql;
    if (name.starts_with("idx") || name.starts_with("odd") || name.starts_with("sqlite_auto"))
      indexes.push_back(name);
  }
  EXPECT_NE(user_sql.find("`last_bbs_token` TEXT NULL"), std::string::npos) << user_sql;
  EXPECT_NE(record_sql.find("`note` TEXT DEFAULT 'x'"), std::string::npos) << record_sql;
  // The UNIQUE constraint's automatic index stays; the two declared ones are gone.
  EXPECT_EQ(indexes, std::vector<std::string>{"sqlite_autoindex_setting_1"});

  // The old row reads the new column as NULL, i.e. empty text; the extra column is untouched.
  auto users = ListUsers(**db);
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ((*users)[0].Uid, 7u);
  EXPECT_EQ((*users)[0].LastBBSToken, "");
  auto records = ListRecords(**db, 1, 1);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 1u);

  // A second start changes nothing more.
  auto before = Catalogue(file);
  ASSERT_TRUE(Database::Open(file.string()));
  EXPECT_EQ(Catalogue(file), before);
}

TEST(Schema, UnopenablePathFails) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Tallyglass.db");
  auto db = Database::Open((dir / "Tallyglass.db").string());
  ASSERT_FALSE(db);
  EXPECT_FALSE(db.error().text.empty());
}

TEST_F(DbTest, BusyTimeoutWaitsForAnotherWriterThenFails) {
  // Another process (a bare connection) holds the write lock.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "Tallyglass.db").string().c_str(), &raw), SQLITE_OK);
  db_ptr other(raw);
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto start = std::chrono::steady_clock::now();
  auto r = InsertUser(*db_, model::User{0, 1, "cn", "D:/g", ""});
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "database is locked");
  EXPECT_EQ(r.error().kind, ErrorKind::Busy);
  EXPECT_GE(waited, std::chrono::milliseconds(1900));

  // The lock is still held; released within the timeout, the statement waits and succeeds.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  });
  auto ok = InsertUser(*db_, model::User{0, 1, "cn", "D:/g", ""});
  release.join();
  EXPECT_TRUE(ok) << ok.error().text;
}

// Callers tell a damaged file and a full disk from other failures by the error's kind; the
// texts stay SQLite's own.
TEST(Errors, KindsOfCorruptAndFullFiles) {
  TempDir dir;
  testing::WriteFile(dir / "garbage.db", std::string(4096, 'x'));
  auto notADatabase = Database::Open((dir / "garbage.db").string());
  ASSERT_FALSE(notADatabase);
  EXPECT_EQ(notADatabase.error().kind, ErrorKind::Corrupt) << notADatabase.error().text;

  auto db = Database::Open((dir / "small.db").string());
  ASSERT_TRUE(db) << db.error().text;
  auto conn = (*db)->Acquire();
  ASSERT_TRUE(conn);
  // A page limit just above what the file holds stands in for a full disk.
  ASSERT_TRUE((*conn)->Exec("PRAGMA max_page_count = 8"));
  std::vector<model::Record> rows;
  for (std::uint64_t i = 0; i < 2000; ++i) rows.push_back({i, 1, 1, 1, 1, 1});
  auto full = InsertRecordRows(**conn, rows);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, ErrorKind::Full) << full.error().text;

  auto missing = (*conn)->Prepare("SELECT * FROM `nothing`");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::Other);
}

TEST_F(DbTest, UsersInsertFindUpdate) {
  auto empty = ListUsers(*db_);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto a = InsertUser(*db_, model::User{0, 100, "cn", "D:/a", "ignored"});
  auto b = InsertUser(*db_, model::User{0, 100, "us", "D:/b", ""});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, 1);
  EXPECT_EQ(*b, 2);

  // The same uid on another server is another account.
  auto found = FindUser(*db_, 100, "us");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->Id, 2);
  auto none = FindUser(*db_, 100, "jp");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  Exec("UPDATE `user` SET `last_bbs_token` = 'kept' WHERE `id` = 1");
  ASSERT_TRUE(UpdateUser(*db_, model::User{1, 100, "cn", "E:/moved", "other"}));
  auto moved = FindUserById(*db_, 1);
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->GameDataDir, "E:/moved");
  EXPECT_EQ((*moved)->LastBBSToken, "kept");
}

std::vector<model::Record> MakeRecords(size_t n, std::int64_t user, std::int64_t pool_type) {
  std::vector<model::Record> out;
  for (size_t i = 0; i < n; ++i) {
    std::int64_t t = 1700000000 + static_cast<std::int64_t>(i / 10);
    out.push_back({static_cast<std::uint64_t>(t) * 1000 + i % 10, user, pool_type,
                   static_cast<std::int64_t>(1000 + i % 3), static_cast<std::int64_t>(i), t});
  }
  return out;
}

TEST_F(DbTest, RecordsLatestAndListInIdOrder) {
  auto none = LatestRecord(*db_, 1, 1);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  auto rows = MakeRecords(25, 1, 3);
  // Stored out of order; read back in id order.
  std::vector<model::Record> shuffled(rows.rbegin(), rows.rend());
  ASSERT_TRUE(InsertRecords(*db_, shuffled));
  ASSERT_TRUE(InsertRecords(*db_, MakeRecords(5, 2, 3)));

  auto latest = LatestRecord(*db_, 1, 3);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ(**latest, rows.back());
  auto listed = ListRecords(*db_, 1, 3);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, rows);
}

TEST_F(DbTest, BatchLargerThanOneStatementIsStoredWhole) {
  auto rows = MakeRecords(6000, 1, 1);
  ASSERT_GT(rows.size(), kRecordsPerInsert);
  auto r = InsertRecords(*db_, rows);
  ASSERT_TRUE(r) << r.error().text;
  auto listed = ListRecords(*db_, 1, 1);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, rows);
}

TEST_F(DbTest, FailingBatchStoresNothing) {
  // A row in the second statement of the batch is refused; the first statement's rows must not
  // stay behind.
  Exec("CREATE TRIGGER refuse BEFORE INSERT ON `record` WHEN NEW.item_id = 5999 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto rows = MakeRecords(6000, 1, 1);
  auto r = InsertRecords(*db_, rows);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "refused");
  auto listed = ListRecords(*db_, 1, 1);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

// One prepared insert, bound and run once per row, as batch writers use it.
TEST_F(DbTest, AStatementRunCanBeBoundAndRunAgain) {
  Exec("CREATE TABLE `t` (`a` INTEGER, `b` TEXT)");
  auto conn = db_->Acquire();
  ASSERT_TRUE(conn);
  {
    auto stmt = (*conn)->Prepare("INSERT INTO `t` (`a`, `b`) VALUES (?, ?)");
    ASSERT_TRUE(stmt);
    for (std::int64_t i = 1; i <= 3; ++i) {
      stmt->Bind(1, i).Bind(2, "row " + std::to_string(i));
      ASSERT_TRUE(stmt->Run());
    }
  }
  auto rows = (*conn)->Prepare("SELECT `a`, `b` FROM `t` ORDER BY `rowid`");
  ASSERT_TRUE(rows);
  std::vector<std::pair<std::int64_t, std::string>> got;
  while (auto row = rows->Step()) {
    if (!*row) break;
    got.emplace_back(rows->Int(0), rows->Text(1));
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::int64_t, std::string>>{
                     {1, "row 1"}, {2, "row 2"}, {3, "row 3"}}));
}

TEST_F(DbTest, SettingKeysAreComparedAsTextEmptyKeyIncluded) {
  auto conn = db_->Acquire();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(InsertSetting(**conn, {"lang", "en"}));
  ASSERT_TRUE(InsertSetting(**conn, {"", "blank"}));
  ASSERT_TRUE(UpdateSetting(**conn, {"", "changed"}));
  auto lang = FindSetting(**conn, "lang");
  ASSERT_TRUE(lang && *lang);
  EXPECT_EQ((*lang)->Value, "en");
  auto blank = FindSetting(**conn, "");
  ASSERT_TRUE(blank && *blank);
  EXPECT_EQ((*blank)->Value, "changed");
}

}  // namespace
}  // namespace tallyglass::db
