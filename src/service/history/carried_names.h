// The names and ranks an import file carries beside its pulls ("name" and "rank" of the
// interchange file and of the CSV table), which the import itself does not read: on a machine
// without the game's tables they are all there is to name the pulls with. Read from a file that
// the import has already accepted, so a value that is not a name or a rank is passed over, never
// refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/carried_names.h"
#include "db/database.h"
#include "service/statistics/game_tables.h"

namespace tallyglass::service {

// Tables made of what an imported file carried, for an account whose game tables are not here:
// an item per name with its rank, and its name as its only text. Items of `alsoItems` that the
// file did not name are in it too, without rank or name, as in a table that lacks them.
struct CarriedTables {
  std::shared_ptr<const LangDataMap> texts;
  std::shared_ptr<const ItemDataMap> items;
};
CarriedTables MakeCarriedTables(const std::vector<db::CarriedName>& carried,
                                const std::vector<std::int64_t>& alsoItems = {});

// Keeps what an imported file carried for each of its stored accounts. A failure is logged and
// answered; the import it follows stands either way.
Result<void> KeepCarriedNamesOf(db::Database& db, std::string_view bytes);

}  // namespace tallyglass::service
