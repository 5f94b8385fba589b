// tallyglass-cli share: the shared folder through which a player's machines share the history.
#include "cli/commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include "cli/output.h"
#include "cli/store.h"
#include "service/history/shared_folder.h"

namespace tallyglass::cli {
namespace {

constexpr const char* kShareHelp =
    "usage: tallyglass-cli share DIR [--name NAME]   use DIR from now on\n"
    "       tallyglass-cli share --off               stop sharing\n"
    "       tallyglass-cli share                     the folder, the name, the other files\n"
    "       tallyglass-cli share --now               read the others' files and write ours now\n"
    "\n"
    "A folder that a sync tool (Syncthing, Nextcloud, a network share...) keeps in step between\n"
    "the player's machines. After every change of the history (a synchronisation that stored\n"
    "something, an import, 'add', 'remove') this machine writes its whole history there as\n"
    "DIR/Tallyglass-NAME.json, and before every synchronisation and import it merges every other\n"
    "Tallyglass-*.json there (the sync tool's conflict copies too) by the import's merge. A file\n"
    "that is cut short or fails validation is skipped with a warning on standard error and read\n"
    "again next time. Pulls removed by hand on one machine are removed on the others; a pull of\n"
    "the record service is never removed.\n"
    "  --name NAME   this machine's name in the folder (default: this computer's name)\n"
    "\n"
    "The settings are the store's, so the window and the hourly sync use them too. Prints the\n"
    "state as JSON: {\"dir\", \"name\", \"lastWritten\", \"lastRead\", \"others\", \"warnings\"}.\n"
    "A folder that does not exist exits with status 2, one that cannot be written with 1.\n";

void Warn(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) {
    std::fprintf(stderr, "tallyglass-cli: warning: %s\n", w.c_str());
  }
}

}  // namespace

int Share(Args args) {
  if (args.Help()) return Help(kShareHelp);
  std::optional<std::string> dir, name;
  bool off = false, now = false;
  std::string refused =
      args.Read({{"--name", true}, {"--off", false}, {"--now", false}},
                [&](std::string_view option, std::string_view value) -> std::string {
                  if (option.empty()) {
                    if (dir) return "unexpected \"" + std::string(value) + "\"";
                    dir = CallerPath(value);
                  } else if (option == "--name") {
                    name = std::string(value);
                  } else if (option == "--off") {
                    off = true;
                  } else {
                    now = true;
                  }
                  return {};
                });
  if (refused.empty() && (off + now + (dir ? 1 : 0)) > 1) {
    refused = "give one of DIR, --off and --now";
  }
  if (refused.empty() && name && !dir) refused = "--name goes with DIR";
  if (refused.empty() && name) {
    if (auto bad = service::CheckMachineName(*name)) refused = bad->text;
  }
  if (refused.empty() && dir) {
    if (auto bad = service::CheckSharedFolder(*dir)) refused = bad->text;
  }
  if (!refused.empty()) return Usage(refused, kShareHelp);

  auto db = OpenDatabase(dir.has_value() || now);
  if (!db) return kFailed;
  service::SharedRead read;
  Result<service::SharedFolderState> state;
  if (dir) {
    state = service::SetSharedFolder(*db, *dir, name.value_or(""), &read);
  } else if (off) {
    state = service::SetSharedFolder(*db, "", "");
  } else if (now) {
    state = service::ShareNow(*db, &read);
  } else {
    state = service::GetSharedFolder(*db);
  }
  if (!state) return Failed(state.error().text);
  Warn(state->Warnings);
  return Print(Dump(handler::Json(*state)));
}

}  // namespace tallyglass::cli
