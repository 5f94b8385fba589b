// Only a refused store is ever replaced: a refused handle has never opened the file, so nothing
// in this process holds it while it is moved aside.
#include "handler/store.h"

#include <filesystem>

#include "handler/failure.h"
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

std::optional<Error> Store::Refusal() const {
  auto refused = db_.refusal();
  if (!refused) return std::nullopt;
  return ErrorOf(refused->condition == db::StoreCondition::Locked ? ErrorId::StoreLocked
                                                                  : ErrorId::StoreDamaged);
}

StoreStatus Store::GetStoreState() {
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

StoreStatus Store::RetryStore() {
  if (auto opened = db_.Reopen(service::BackupBeforeSchemaChange); opened) {
    logger::Info().Msg("the database is open");
  }
  return GetStoreState();
}

Result<RestoredStore> Store::RestoreBackup() {
  std::lock_guard lock(restore_mu_);
  auto refused = db_.refusal();
  // A store in use, here or by another program, is never moved away under its users.
  if (!refused) {
    return FailNamed(
        Error("the database is open; only a database that could not be opened is replaced"),
        ErrorId::StoreOpen);
  }
  if (refused->condition == db::StoreCondition::Locked) return Fail(ErrorId::StoreLocked);
  auto restored = service::RestoreBackup(db_.path());
  // Its text (which backup, what is wrong with it) is the answer.
  if (!restored) {
    logger::Error().Err(restored.error()).Msg("restore failed");
    // Its text and its id; the kind of what the restore met is no cause for the page.
    Error answer(restored.error().text);
    answer.id = restored.error().id;
    return FailNamed(std::move(answer), ErrorId::Restore);
  }
  if (auto opened = db_.Reopen(service::BackupBeforeSchemaChange); !opened) {
    return LogAndFailAs(
        opened.error(), ErrorId::RestoredUnopened,
        "the backup is in place, but the database still cannot be opened: " + opened.error().text,
        "the restored database was not opened");
  }
  return RestoredStore{restored->Backup, restored->SetAside};
}

void Store::Bind(Registry& registry) {
  registry.Bind("handler.App.GetStoreState", this, &Store::GetStoreState, StoreUse::NotNeeded);
  registry.Bind("handler.App.RetryStore", this, &Store::RetryStore, StoreUse::NotNeeded);
  registry.Bind("handler.App.RestoreBackup", this, &Store::RestoreBackup, StoreUse::NotNeeded);
  registry.SetGate([this] { return Refusal(); });
}

}  // namespace tallyglass::handler
