#include "handler/app.h"

#include "db/records.h"
#include "db/settings.h"
#include "db/users.h"
#include "logger/logger.h"

#ifndef TALLYGLASS_VERSION
#error "the build defines TALLYGLASS_VERSION"
#endif

namespace tallyglass::handler {

Result<std::string> App::GetSetting(std::string key) {
  auto found = db::FindSetting(db_, key);
  if (!found) {
    logger::Error().Err(found.error()).Msg();
    return Fail("error occurred when get setting from db by key " + key);
  }
  return *found ? (*found)->Value : std::string();
}

Result<void> App::SetSetting(std::string key, std::string value) {
  static constexpr const char* kLookupFailed = "error occurred when get setting from db";
  static constexpr const char* kWriteFailed = "error occurred when set setting to db";
  auto conn = db_.Acquire();
  if (!conn) {
    logger::Error().Err(conn.error()).Msg();
    return Fail(kLookupFailed);
  }
  // The lookup and the write share one write transaction, so two first writes of one key (from
  // two calls or two processes) cannot both insert.
  const char* failed = kLookupFailed;
  auto done = db::InTransaction(**conn, [&]() -> Result<void> {
    auto found = db::FindSetting(**conn, key);
    if (!found) return Fail(found.error());
    failed = kWriteFailed;
    model::Setting setting{key, value};
    return *found ? db::UpdateSetting(**conn, setting) : db::InsertSetting(**conn, setting);
  });
  if (!done) {
    logger::Error().Err(done.error()).Msg();
    return Fail(failed);
  }
  return {};
}

Result<std::vector<model::User>> App::GetUserList() {
  auto users = db::ListUsers(db_);
  if (!users) {
    logger::Error().Err(users.error()).Msg();
    return Fail("error occurred when query user list from db");
  }
  return users;
}

Result<std::vector<std::int64_t>> App::GetPoolTypes(std::int64_t userId) {
  auto types = db::ListPoolTypes(db_, userId);
  if (!types) {
    logger::Error().Err(types.error()).Msg();
    return Fail("error occurred when query pool type list from db");
  }
  return types;
}

std::string App::GetVersion() { return TALLYGLASS_VERSION; }

void BindApp(Registry& registry, App& app, BindOptions options) {
  registry.Bind("handler.App.GetPoolInfo", &app, &App::GetPoolInfo);
  registry.Bind("handler.App.ListPulls", &app, &App::ListPulls);
  registry.Bind("handler.App.GetSetting", &app, &App::GetSetting);
  registry.Bind("handler.App.SetSetting", &app, &App::SetSetting);
  registry.Bind("handler.App.GetUserList", &app, &App::GetUserList);
  registry.Bind("handler.App.GetPoolTypes", &app, &App::GetPoolTypes);
  registry.Bind("handler.App.GetGameLogPaths", &app, &App::GetGameLogPaths);
  registry.Bind("handler.App.GetVersion", &app, &App::GetVersion);
  registry.Bind("handler.App.SyncRecordsCN", &app, &App::SyncRecordsCN);
  registry.Bind("handler.App.SyncRecordsOS", &app, &App::SyncRecordsOS);
  registry.Bind("handler.App.CancelSync", &app, &App::CancelSync);
  registry.Bind("handler.App.GetLatestVersion", &app, &App::GetLatestVersion);
  registry.Bind("handler.App.ExportHistory", &app, &App::ExportHistory);
  registry.Bind("handler.App.PreviewImport", &app, &App::PreviewImport);
  registry.Bind("handler.App.ImportHistory", &app, &App::ImportHistory);
  registry.Bind("handler.App.ExportHistoryToFile", &app, &App::ExportHistoryToFile);
  registry.Bind("handler.App.SaveImageFile", &app, &App::SaveImageFile);
  registry.Bind("handler.App.PreviewImportFile", &app, &App::PreviewImportFile);
  registry.Bind("handler.App.ImportHistoryFile", &app, &App::ImportHistoryFile);
  registry.Bind("handler.App.GetManualOptions", &app, &App::GetManualOptions);
  registry.Bind("handler.App.AddPulls", &app, &App::AddPulls);
  registry.Bind("handler.App.RemovePulls", &app, &App::RemovePulls);
  registry.Bind("handler.App.GetSharedFolder", &app, &App::GetSharedFolder);
  registry.Bind("handler.App.SetSharedFolder", &app, &App::SetSharedFolder);
  registry.Bind("handler.App.ShareNow", &app, &App::ShareNow);
  registry.Bind("handler.App.GetStoreState", &app, &App::GetStoreState);
  registry.Bind("handler.App.RetryStore", &app, &App::RetryStore);
  registry.Bind("handler.App.RestoreBackup", &app, &App::RestoreBackup);
  registry.SetGate([&app](std::string_view method) { return app.StoreRefusal(method); });
  if (options.self_update) {
    registry.Bind("handler.App.UpdateTo", &app, &App::UpdateTo);
  } else {
    registry.Bind(
        "handler.App.UpdateTo",
        +[](std::string) -> Result<void> { return Fail("updates are not available here"); });
  }
}

}  // namespace tallyglass::handler
