// The names and ranks an import file carries beside its pulls ("name" and "rank" of the
// interchange file and of the CSV table), which the import itself does not read: on a machine
// without the game's tables they are all there is to name the pulls with. Read from a file that
// the import has already accepted, so a value that is not a name or a rank is passed over, never
// refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/carried_names.h"
#include "db/database.h"

namespace tallyglass::service {

struct CarriedAccount {
  std::uint64_t Uid = 0;
  std::string Server;
  std::string Lang;                     // the file's language of the names; "" when unsaid
  std::vector<db::CarriedName> Names;  // one per item, the last the file gives
};

// The accounts of an import file (the interchange file, or the CSV table) with the names and
// ranks it gives; accounts without any are left out.
std::vector<CarriedAccount> ReadCarriedNames(std::string_view bytes);

// Keeps what an imported file carried for each of its stored accounts. A failure is logged and
// answered; the import it follows stands either way.
Result<void> KeepCarriedNamesOf(db::Database& db, std::string_view bytes);

}  // namespace tallyglass::service
