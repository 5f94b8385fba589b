// tallyglass-cli restore: a backup in the place of the database file.
#include "cli/commands.h"

#include <optional>
#include <string>

#include "cli/output.h"
#include "cli/store.h"
#include "logger/logger.h"
#include "service/history/restore.h"

namespace tallyglass::cli {
namespace {

constexpr const char* kRestoreHelp =
    "usage: tallyglass-cli restore [BACKUP]\n"
    "\n"
    "Puts the newest backup (backups/Tallyglass-*.db beside the database), or BACKUP, in the\n"
    "place of Tallyglass.db. The current file is not removed: it is moved aside as\n"
    "Tallyglass.db.damaged-YYYYMMDD-HHMMSS, with its -wal, -shm and -journal files beside it.\n"
    "Fails, changing nothing, when there is no backup or the backup fails its check. Quit the\n"
    "program and any other tallyglass-cli working on the folder first.\n";

}  // namespace

int Restore(Args args) {
  if (args.Help()) return Help(kRestoreHelp);
  std::optional<std::string> backup;
  std::string refused = args.Read({}, [&](std::string_view, std::string_view value) {
    if (backup) return "unexpected \"" + std::string(value) + "\"";
    backup = CallerPath(value);
    return std::string();
  });
  if (!refused.empty()) return Usage(refused, kRestoreHelp);
  logger::InitLogger(-1);
  auto restored = service::RestoreBackup("Tallyglass.db", backup);
  if (!restored) {
    logger::Error().Err(restored.error()).Msg("restore failed");
    return Failed(restored.error().text + "; nothing was changed");
  }
  std::string lines = "restored " + restored->Backup + "\n";
  if (!restored->SetAside.empty())
    lines += "the file it replaced is now " + restored->SetAside + "\n";
  return Print(lines);
}

}  // namespace tallyglass::cli
