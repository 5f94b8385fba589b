// The store methods of App: its state, a retry, and a backup put in place of a store that could
// not be opened. Only a refused store is ever replaced: a refused handle has never opened the
// file, so nothing in this process holds it while it is moved aside.
#include <array>

#include "handler/app.h"
#include "handler/store.h"
#include "logger/logger.h"
#include "platform/path.h"
#include "service/history/backup.h"
#include "service/history/restore.h"

namespace tallyglass::handler {
namespace {

std::string conditionName(const std::optional<db::StoreState>& refused) {
  if (!refused) return "sound";
  if (refused->condition == db::StoreCondition::Locked) return "locked";
  switch (refused->damage) {
    case db::Damage::NotDatabase:
      return "notDatabase";
    case db::Damage::Unreadable:
      return "unreadable";
    case db::Damage::FailsCheck:
      break;
  }
  return "damaged";
}

}  // namespace

void to_json(Json& j, const StoreStatus& s) {
  j = Json::object();
  j["condition"] = s.Condition;
  j["fault"] = s.Fault;
  j["backup"] = s.Backup;
  j["backupDir"] = s.BackupDir;
}

void to_json(Json& j, const RestoredStore& r) {
  j = Json::object();
  j["backup"] = r.Backup;
  j["setAside"] = r.SetAside;
}

bool RunsWithoutStore(std::string_view method) {
  static constexpr std::array<std::string_view, 8> kFree = {
      "handler.App.GetStoreState", "handler.App.RetryStore",       "handler.App.RestoreBackup",
      "handler.App.GetVersion",    "handler.App.GetLatestVersion", "handler.App.UpdateTo",
      "handler.App.CancelSync",    "handler.App.GetGameLogPaths",
  };
  for (std::string_view free : kFree) {
    if (method == free) return true;
  }
  return false;
}

std::optional<std::string> App::StoreRefusal(std::string_view method) const {
  if (RunsWithoutStore(method)) return std::nullopt;
  auto refused = db_.refusal();
  if (!refused) return std::nullopt;
  return refused->condition == db::StoreCondition::Locked ? kStoreLocked : kStoreDamaged;
}

StoreStatus App::GetStoreState() {
  auto refused = db_.refusal();
  StoreStatus status;
  status.Condition = conditionName(refused);
  if (refused) status.Fault = refused->fault;
  auto backups = service::ListBackups(db_.path());
  if (!backups.empty()) status.Backup = platform::Utf8FromPath(backups.front());
  status.BackupDir =
      platform::Utf8FromPath(std::filesystem::absolute(service::BackupDir(db_.path())));
  return status;
}

StoreStatus App::RetryStore() {
  if (auto opened = db_.Reopen(service::BackupBeforeSchemaChange); opened) {
    logger::Info().Msg("the database is open");
  }
  return GetStoreState();
}

Result<RestoredStore> App::RestoreBackup() {
  std::lock_guard lock(restore_mu_);
  auto refused = db_.refusal();
  // A store in use, here or by another program, is never moved away under its users.
  if (!refused)
    return Fail("the database is open; only a database that could not be opened is replaced");
  if (refused->condition == db::StoreCondition::Locked) return Fail(kStoreLocked);
  auto restored = service::RestoreBackup(db_.path());
  if (!restored) {
    logger::Error().Err(restored.error()).Msg("restore failed");
    return Fail(restored.error().text);
  }
  if (auto opened = db_.Reopen(service::BackupBeforeSchemaChange); !opened) {
    logger::Error().Err(opened.error()).Msg("the restored database was not opened");
    return Fail("the backup is in place, but the database still cannot be opened: " +
                opened.error().text);
  }
  return RestoredStore{restored->Backup, restored->SetAside};
}

}  // namespace tallyglass::handler
