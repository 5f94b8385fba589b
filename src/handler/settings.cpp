#include "handler/settings.h"

#include "db/settings.h"
#include "db/sqlite.h"
#include "logger/logger.h"

namespace tallyglass::handler {

Result<std::string> Settings::GetSetting(std::string key) {
  auto found = db::FindSetting(db_, key);
  if (!found) {
    logger::Error().Err(found.error()).Msg();
    return Fail("error occurred when get setting from db by key " + key);
  }
  return *found ? (*found)->Value : std::string();
}

Result<void> Settings::SetSetting(std::string key, std::string value) {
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

void Settings::Bind(Registry& registry) {
  registry.Bind("handler.App.GetSetting", this, &Settings::GetSetting);
  registry.Bind("handler.App.SetSetting", this, &Settings::SetSetting);
}

}  // namespace tallyglass::handler
