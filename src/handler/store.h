// The store's state as the page sees it, for a program that keeps running on a database it could
// not open (db::Database::OpenOrRefuse): what is wrong, and the way back through a backup. While
// the store is refused, every other method that would reach it answers a fixed text instead of
// running (StoreRefusal), so the page gets one clear answer and nothing touches the file. The
// App methods themselves are declared in app.h and defined in store.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "handler/json_codec.h"

namespace tallyglass::handler {

// The texts a method answers, without running, while the store is refused.
inline constexpr const char* kStoreDamaged = "the database is damaged and was not opened";
inline constexpr const char* kStoreLocked = "the database is locked by another program";

// JSON: {"condition": "sound" | "damaged" | "notDatabase" | "unreadable" | "locked",
//        "fault": what SQLite or the check said (empty when sound),
//        "backup": the newest backup, the one RestoreBackup puts in place (empty: none),
//        "backupDir": the folder backups are kept in}.
struct StoreStatus {
  std::string Condition;
  std::string Fault;
  std::string Backup;
  std::string BackupDir;
};
void to_json(Json& j, const StoreStatus& s);

// JSON: {"backup": the backup now in place, "setAside": where the file it replaced went}.
struct RestoredStore {
  std::string Backup;
  std::string SetAside;
};
void to_json(Json& j, const RestoredStore& r);

// Whether a bound method may run while the store is refused: those that never reach it.
bool RunsWithoutStore(std::string_view method);

}  // namespace tallyglass::handler
