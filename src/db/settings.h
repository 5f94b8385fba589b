// Statements on table `setting`. A key is compared as text, the empty key included, so a
// statement never reaches rows of other keys.
#pragma once

#include <optional>
#include <string_view>

#include "db/database.h"
#include "model/setting.h"

namespace tallyglass::db {

Result<std::optional<model::Setting>> FindSetting(Connection& conn, std::string_view key);
Result<void> InsertSetting(Connection& conn, const model::Setting& setting);
// The rows of this key get the new value; an empty value leaves the stored one as it is.
Result<void> UpdateSetting(Connection& conn, const model::Setting& setting);

// Convenience for callers that only read.
Result<std::optional<model::Setting>> FindSetting(Database& db, std::string_view key);

}  // namespace tallyglass::db
