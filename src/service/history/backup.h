// Backups of the database, taken with SQLite's online backup API (a consistent copy even while
// other connections use the file): before the program changes what a file already holds (before
// every import and before a start whose schema synchronisation alters the file), and after every
// change of the history (a synchronisation that stored something, an import, pulls entered or
// removed by hand, another machine's file merged), so that the newest backup holds the whole
// history.
//
// A backup is backups/Tallyglass-YYYYMMDD-HHMMSS-NNN.db beside the database (local time, NNN
// counting the backups of that second from 001), so the names sort in the order they were
// taken. Names of earlier versions (Tallyglass-YYYYMMDD-HHMMSS.db, then "-2", "-3", … within one
// second) are still read. The newest kBackupsKept stay and, beyond them, the newest of each of
// the last kBackupDays days; other files in the folder are never touched. Every backup writes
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
inline constexpr int kBackupDays = 30;

// Which of the backups named (file names, any order) the rule keeps, today being the local date
// YYYYMMDD: the newest kBackupsKept, and the newest of each day within the last kBackupDays days
// (today included). Names that are no backup's are left out.
std::vector<std::string> BackupsKept(std::vector<std::string> names, std::string_view today);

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
