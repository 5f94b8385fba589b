// A damaged Tallyglass.db through tallyglass-cli: every command but check and restore refuses it
// and leaves it byte for byte as it was; check tells its state; restore sets it aside and puts
// the newest backup in its place. A store locked for longer than the busy timeout is not damaged.
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "db/database.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "db/store_check.h"
#include "db/users.h"
#include "service/history/backup.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::WriteFile;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class DamagedStore : public ::testing::Test {
 protected:
  Outcome Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh",
                                     "-c",
                                     "exec \"$0\" \"$@\" 2>\"$ERR\"",
                                     TALLYGLASS_CLI_BINARY,
                                     "-C",
                                     data_.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testing::RunProcess(argv, data_.path(), {{"ERR", (scratch_ / "stderr").string()}});
    return Outcome{r.exit_code, r.out, ReadFile(scratch_ / "stderr")};
  }

  fs::path Db() const { return data_ / "Tallyglass.db"; }

  // A store of a few thousand pulls, many pages long, and a backup of it.
  void StoreHistory() {
    auto db = db::Database::Open(Db().string());
    ASSERT_TRUE(db);
    auto id = db::InsertUser(**db, model::User{0, 100200300, "cn", "", ""});
    ASSERT_TRUE(id);
    std::vector<model::Record> rows;
    for (std::int64_t i = 0; i < 3000; ++i) {
      rows.push_back({static_cast<std::uint64_t>((1734000000 + i) * 1000), *id, 1, 10, 100 + i % 50,
                      1734000000 + i});
    }
    ASSERT_TRUE(db::InsertRecords(**db, rows));
    ASSERT_TRUE(service::BackupDatabase(**db, "test"));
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

  // Overwrites len bytes at offset with garbage.
  void Scribble(std::streamoff offset, size_t len) {
    std::fstream f(Db(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    std::string junk(len, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }

  testing::TempDir data_, scratch_;
};

TEST_F(DamagedStore, EveryCommandButCheckAndRestoreRefusesItAndChangesNothing) {
  const std::vector<std::pair<const char*, std::function<void()>>> damages = {
      {"a page of the record table scribbled over", [&] { Scribble(RecordPage() + 8, 64); }},
      {"the first page's header scribbled over", [&] { Scribble(100, 12); }},
      {"not a database at all", [&] { WriteFile(Db(), "name,uid\nsomebody,1\n"); }},
      {"cut short", [&] { fs::resize_file(Db(), 4096 * 5); }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    fs::remove_all(data_.path());
    fs::create_directories(data_.path());
    StoreHistory();
    damage();
    ASSERT_EQ(db::CheckStore(Db().string()).condition, db::StoreCondition::Damaged);
    const std::string before = ReadFile(Db());

    for (const std::vector<std::string>& command : {std::vector<std::string>{"users"},
                                                    {"stats", "--user", "1", "--pool-type", "1"},
                                                    {"export", "--format", "csv"},
                                                    {"sync", "cn"}}) {
      SCOPED_TRACE(command[0]);
      auto r = Run(command);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_THAT(r.err, HasSubstr("Tallyglass.db is damaged"));
      EXPECT_THAT(r.err, HasSubstr("'tallyglass-cli restore'"));
      EXPECT_EQ(ReadFile(Db()), before);
    }
    WriteFile(scratch_ / "history.json",
              R"({"info": {"export_app": "x", "export_app_version": "1", "export_timestamp": 0,)"
              R"( "version": "v1.0"}, "gfl2": [{"uid": "5", "server": "cn", "list": []}]})");
    auto imported = Run({"import", (scratch_ / "history.json").string()});
    EXPECT_EQ(imported.status, 1);
    EXPECT_THAT(imported.err, HasSubstr("Tallyglass.db is damaged"));
    EXPECT_EQ(ReadFile(Db()), before);

    auto check = Run({"check"});
    EXPECT_EQ(check.status, 1);
    // A sentence whatever found the damage: the check's own finding reads on from "it", a
    // text of SQLite's is quoted as SQLite's.
    EXPECT_THAT(check.out,
                ::testing::MatchesRegex("Tallyglass\\.db is damaged: (it (cannot|is|fails) .*|"
                                        "SQLite reports \".*\" when it reads it)\\.\n"
                                        "'tallyglass-cli restore' .*"));
    EXPECT_THAT(check.out, ::testing::Not(HasSubstr("it database")));
    EXPECT_EQ(ReadFile(Db()), before);
    EXPECT_EQ(service::ListBackups(Db().string()).size(), 1u) << "a backup taken of it";
  }
}

TEST_F(DamagedStore, RestorePutsTheNewestBackupInPlaceAndSetsTheFileAside) {
  StoreHistory();
  const std::string sound = ReadFile(service::ListBackups(Db().string()).front());
  WriteFile(Db(), "not a database");
  WriteFile(data_ / "Tallyglass.db-journal", "a journal");

  auto restored = Run({"restore"});
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(ReadFile(Db()), sound);
  EXPECT_FALSE(fs::exists(data_ / "Tallyglass.db-journal"));
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(data_.path())) {
    if (e.path().filename().string().starts_with("Tallyglass.db.damaged-")) {
      aside.push_back(e.path().filename().string());
    }
  }
  ASSERT_EQ(aside.size(), 2u);
  std::sort(aside.begin(), aside.end());
  EXPECT_THAT(aside[0], ::testing::MatchesRegex(R"(Tallyglass\.db\.damaged-[0-9]{8}-[0-9]{6})"));
  EXPECT_EQ(aside[1], aside[0] + "-journal");
  EXPECT_EQ(ReadFile(data_ / aside[0]), "not a database");
  EXPECT_THAT(restored.out, HasSubstr(aside[0]));

  auto check = Run({"check"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_THAT(check.out, ::testing::StartsWith("Tallyglass.db is sound\n"));
  auto users = Run({"users"});
  EXPECT_EQ(users.status, 0) << users.err;
  EXPECT_THAT(users.out, HasSubstr("100200300"));
}

TEST_F(DamagedStore, RestoreWithoutABackupOrWithABadOneChangesNothing) {
  WriteFile(Db(), "not a database");
  auto none = Run({"restore"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("there is no backup to restore"));
  WriteFile(scratch_ / "bad.db", "not a backup either");
  auto bad = Run({"restore", (scratch_ / "bad.db").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("cannot be used"));
  auto missing = Run({"restore", (scratch_ / "nowhere.db").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("there is no backup"));
  EXPECT_EQ(ReadFile(Db()), "not a database");
  for (const auto& e : fs::directory_iterator(data_.path())) {
    EXPECT_THAT(e.path().filename().string(), ::testing::AnyOf("Tallyglass.db", "Tallyglass.log"));
  }
}

TEST_F(DamagedStore, AStoreLockedByAnotherProgramIsInUseNotDamaged) {
  StoreHistory();
  const std::string before = ReadFile(Db());
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &raw), SQLITE_OK);
  db::db_ptr holder(raw);
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto users = Run({"users"});
  EXPECT_EQ(users.status, 1);
  EXPECT_THAT(users.err, HasSubstr("Tallyglass.db is in use"));
  EXPECT_THAT(users.err, ::testing::Not(HasSubstr("damaged")));
  auto check = Run({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_THAT(check.err, HasSubstr("Tallyglass.db is in use"));

  ASSERT_EQ(sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(ReadFile(Db()), before);
}

}  // namespace
}  // namespace tallyglass
