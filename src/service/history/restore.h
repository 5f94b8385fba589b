// Putting a backup (backup.h) in the place of the database file, for a store that is damaged or
// that the player wants back as it was. The current file is never changed or removed: it is moved
// aside as "Tallyglass.db.damaged-YYYYMMDD-HHMMSS" (local time), with its "-wal", "-shm" and
// "-journal" files beside it under the same new name, so that nothing is lost if the backup turns
// out to be the wrong one.
//
// Works on files only: nothing may have the database open meanwhile (the program, the dev host
// or another tallyglass-cli). Logs one info line.
#pragma once

#include <optional>
#include <string>

#include "util/result.h"

namespace tallyglass::service {

struct Restored {
  std::string Backup;    // the backup now in place
  std::string SetAside;  // where the file it replaced went; empty when there was none
};

// Restores the newest backup, or the one at backup. Fails, touching nothing, when there is no
// backup, when the one named does not exist, or when the backup itself fails the store's check.
Result<Restored> RestoreBackup(const std::string& dbPath,
                               const std::optional<std::string>& backup = std::nullopt);

}  // namespace tallyglass::service
