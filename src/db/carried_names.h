// The item names and ranks an imported file carried, kept per account beside the store's own
// tables, for a machine that has no game tables to name the pulls with (a new computer, a history
// restored from an export). They live in a table of their own, `carried_name`, made by the first
// import that brings names; the program's other tables are not touched, and a store without the
// table reads as one without names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "util/result.h"

namespace tallyglass::db {

struct CarriedName {
  std::int64_t ItemId = 0;
  std::string Name;
  int Rank = 0;      // 3, 4 or 5
  std::string Lang;  // as listed: the file's language of the name ("" when it did not say)
};

// Keeps names for an account, each replacing what was kept for its item; lang is the file's
// language of the names ("" when it did not say). One transaction.
Result<void> KeepCarriedNames(Database& db, std::int64_t userId, const std::string& lang,
                              const std::vector<CarriedName>& names);

// What was kept for an account, in item order; empty when nothing was (or no import brought any).
Result<std::vector<CarriedName>> ListCarriedNames(Database& db, std::int64_t userId);

}  // namespace tallyglass::db
