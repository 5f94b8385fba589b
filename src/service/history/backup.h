// Backups of the database, taken with SQLite's online backup API (a consistent copy even while
// other connections use the file) before the program changes what a file already holds: before
// every import and before a start whose schema synchronisation alters the file.
//
// A backup is backups/Tallyglass-YYYYMMDD-HHMMSS.db beside the database (local time; a second
// backup within the same second gets "-2", then "-3", … before ".db"). Only the newest
// kBackupsKept of these stay; other files in the folder are never touched. Every backup writes
// one info line to the log. To restore one, copy it over Tallyglass.db while the program is not
// running.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "util/result.h"

namespace tallyglass::service {

inline constexpr std::size_t kBackupsKept = 10;

// The folder of the backups of the database file at dbPath: "backups" beside it.
std::filesystem::path BackupDir(const std::string& dbPath);

// Our backups of the database file at dbPath, newest first (by the time and number in their
// names); other files in the folder are not listed.
std::vector<std::filesystem::path> ListBackups(const std::string& dbPath);

// Copies the database open on conn, whose file is dbPath, into a new backup, then removes the
// oldest backups beyond kBackupsKept. reason ("import", "schema") goes into the log line.
// Answers the new backup's path. A failure leaves no backup file behind and removes nothing.
Result<std::string> BackupDatabase(db::Connection& conn, const std::string& dbPath,
                                   std::string_view reason);
Result<std::string> BackupDatabase(db::Database& db, std::string_view reason);

// The hook for db::InitDB: a backup before the schema synchronisation changes the file.
Result<void> BackupBeforeSchemaChange(db::Connection& conn, const std::string& dbPath);

}  // namespace tallyglass::service
