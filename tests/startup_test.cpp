// The program's start in a folder: the database it makes, and a database it cannot use, which it
// leaves alone and goes on without.
#include <sqlite3.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/sqlite.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tallyglass::db {
namespace {

using testing::TempDir;

// How many entries the file's schema catalogue has; -1 when it can't be read.
int SchemaEntries(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(raw);
    return -1;
  }
  db_ptr db(raw);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(raw, "SELECT count(*) FROM sqlite_master", -1, &s, nullptr);
  stmt_ptr stmt(s);
  return s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
}

TEST(Startup, EmptyFolderGetsDatabaseAndAnUnusableOneIsLeftAlone) {
  TempDir ok;
  // No display: the database is made before the window fails to start.
  auto run = testing::RunProcess(
      {TALLYGLASS_BINARY}, ok.path(),
      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"HOME", ok.path().string()}});
  EXPECT_TRUE(std::filesystem::exists(ok / "Tallyglass.db"));
  EXPECT_GT(SchemaEntries(ok / "Tallyglass.db"), 0);
  EXPECT_NE(run.exit_code, 0);
  auto start_lines = testing::ReadLines(ok / "Tallyglass.log");
  ASSERT_EQ(start_lines.size(), 1u);
  auto start = nlohmann::json::parse(start_lines[0]);
  EXPECT_EQ(start["level"], "panic");
  EXPECT_EQ(start["message"], "Could not start app");
  EXPECT_FALSE(start["error"].get<std::string>().empty());

  TempDir bad;
  std::filesystem::create_directory(bad / "Tallyglass.db");
  // The start goes on to the window (to tell the player), which without a display fails.
  auto failed = testing::RunProcess({TALLYGLASS_BINARY}, bad.path(),
                                    {{"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt},
                                     {"HOME", bad.path().string()}});
  EXPECT_NE(failed.exit_code, 0);
  auto lines = testing::ReadLines(bad / "Tallyglass.log");
  ASSERT_EQ(lines.size(), 2u);
  auto refused = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(refused["level"], "error");
  EXPECT_EQ(refused["message"], "the database was not opened");
  EXPECT_EQ(refused["error"], "is not a file");
  EXPECT_EQ(nlohmann::json::parse(lines[1])["message"], "Could not start app");
  EXPECT_TRUE(std::filesystem::is_empty(bad / "Tallyglass.db"));
  EXPECT_FALSE(std::filesystem::exists(bad / "backups"));
}

}  // namespace
}  // namespace tallyglass::db
