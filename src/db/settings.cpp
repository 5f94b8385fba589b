#include "db/settings.h"

namespace tallyglass::db {

Result<std::optional<model::Setting>> FindSetting(Connection& conn, std::string_view key) {
  auto stmt = conn.Prepare("SELECT `key`, `value` FROM `setting` WHERE `key` = ? LIMIT 1");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, key);
  auto row = stmt->Step();
  if (!row) return Fail(row.error());
  if (!*row) return std::nullopt;
  return model::Setting{stmt->Text(0), stmt->Text(1)};
}

Result<std::optional<model::Setting>> FindSetting(Database& db, std::string_view key) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return FindSetting(**conn, key);
}

Result<void> InsertSetting(Connection& conn, const model::Setting& setting) {
  auto stmt = conn.Prepare("INSERT INTO `setting` (`key`, `value`) VALUES (?, ?)");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, setting.Key).Bind(2, setting.Value);
  return stmt->Run();
}

Result<void> UpdateSetting(Connection& conn, const model::Setting& setting) {
  // Only non-empty fields are written, so an empty value keeps what is stored.
  if (setting.Value.empty()) return {};
  auto stmt = conn.Prepare("UPDATE `setting` SET `value` = ? WHERE `key` = ?");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, setting.Value).Bind(2, setting.Key);
  return stmt->Run();
}

}  // namespace tallyglass::db
