#include "handler/settings.h"

#include "db/settings.h"
#include "db/sqlite.h"
#include "handler/failure.h"

namespace tallyglass::handler {

Result<std::string> Settings::GetSetting(std::string key) {
  auto found = db::FindSetting(db_, key);
  if (!found) return LogAndFail(found.error(), ErrorId::SettingByKey, {{"key", key}});
  return *found ? (*found)->Value : std::string();
}

Result<void> Settings::SetSetting(std::string key, std::string value) {
  auto conn = db_.Acquire();
  if (!conn) return LogAndFail(conn.error(), ErrorId::GetSetting);
  // The lookup and the write share one write transaction, so two first writes of one key (from
  // two calls or two processes) cannot both insert.
  ErrorId failed = ErrorId::GetSetting;
  auto done = db::InTransaction(**conn, [&]() -> Result<void> {
    auto found = db::FindSetting(**conn, key);
    if (!found) return Fail(found.error());
    failed = ErrorId::SetSetting;
    model::Setting setting{key, value};
    return *found ? db::UpdateSetting(**conn, setting) : db::InsertSetting(**conn, setting);
  });
  if (!done) return LogAndFail(done.error(), failed);
  return {};
}

void Settings::Bind(Registry& registry) {
  registry.Bind("handler.App.GetSetting", this, &Settings::GetSetting);
  registry.Bind("handler.App.SetSetting", this, &Settings::SetSetting);
}

}  // namespace tallyglass::handler
