#include "db/carried_names.h"

namespace tallyglass::db {
namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS `carried_name` (`user_id` INTEGER NOT NULL, `item_id` INTEGER "
    "NOT NULL, `lang` TEXT NULL, `name` TEXT NULL, `rank` INTEGER NULL, PRIMARY KEY (`user_id`, "
    "`item_id`))";

}  // namespace

Result<void> KeepCarriedNames(Database& db, std::int64_t userId, const std::string& lang,
                              const std::vector<CarriedName>& names) {
  if (names.empty()) return {};
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  return InTransaction(**conn, [&]() -> Result<void> {
    if (auto made = (**conn).Exec(kCreate); !made) return made;
    for (const CarriedName& n : names) {
      auto stmt = (**conn).Prepare(
          "INSERT OR REPLACE INTO `carried_name` (`user_id`, `item_id`, `lang`, `name`, `rank`) "
          "VALUES (?, ?, ?, ?, ?)");
      if (!stmt) return Fail(stmt.error());
      stmt->Bind(1, userId)
          .Bind(2, n.ItemId)
          .Bind(3, lang)
          .Bind(4, n.Name)
          .Bind(5, static_cast<std::int64_t>(n.Rank));
      if (auto r = stmt->Run(); !r) return r;
    }
    return {};
  });
}

Result<std::vector<CarriedName>> ListCarriedNames(Database& db, std::int64_t userId) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  std::vector<CarriedName> out;
  // No import has brought names yet: the table is not there, and nothing is kept.
  auto exists = (**conn).Prepare(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'carried_name'");
  if (!exists) return Fail(exists.error());
  auto found = exists->Step();
  if (!found) return Fail(found.error());
  if (!*found) return out;
  auto stmt = (**conn).Prepare(
      "SELECT `item_id`, `name`, `rank`, `lang` FROM `carried_name` WHERE `user_id` = ? ORDER BY "
      "`item_id`");
  if (!stmt) return Fail(stmt.error());
  stmt->Bind(1, userId);
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    out.push_back(
        CarriedName{stmt->Int(0), stmt->Text(1), static_cast<int>(stmt->Int(2)), stmt->Text(3)});
  }
  return out;
}

}  // namespace tallyglass::db
