// The store's state as the page sees it, for a program that keeps running on a database it could
// not open (db::Database::OpenOrRefuse): what is wrong, and the way back through a backup. While
// the store is refused, every method bound as needing it answers a fixed text instead of running
// (the registry's gate, Refusal), so the page gets one clear answer and nothing touches the file.
// "handler.App.GetStoreState", "RetryStore" and "RestoreBackup" run without the store. Methods
// may run concurrently on any thread; a failed restore is logged (level "error").
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "db/database.h"
#include "handler/json_codec.h"
#include "handler/registry.h"
#include "util/result.h"

namespace tallyglass::handler {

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

class Store {
 public:
  explicit Store(db::Database& db) : db_(db) {}

  // Whether the database could be opened and which backup could take its place.
  StoreStatus GetStoreState();
  // Tries to open it again (another program may have let go of it); answers the state after.
  StoreStatus RetryStore();
  // Puts the newest backup in the place of a database that could not be opened and opens that;
  // fails, touching nothing, when there is no backup or the database is open.
  Result<RestoredStore> RestoreBackup();
  // What a call of a method that needs the store answers instead of running while the store is
  // refused ("storeDamaged", "storeLocked"); nullopt when it may run.
  std::optional<Error> Refusal() const;

  // Binds the three methods and sets the registry's gate to Refusal.
  void Bind(Registry& registry);

 private:
  db::Database& db_;
  std::mutex restore_mu_;  // one restore at a time
};

}  // namespace tallyglass::handler
