// tallyglass-cli users: the stored accounts.
#include "cli/commands.h"

#include <string>

#include "cli/output.h"
#include "cli/store.h"
#include "handler/statistics.h"

namespace tallyglass::cli {
namespace {

constexpr const char* kUsersHelp =
    "usage: tallyglass-cli users\n"
    "\n"
    "Prints the stored accounts as JSON, as the page receives them: \"id\" (what --user takes),\n"
    "\"uid\" (the game UID) and \"server\".\n";

}  // namespace

int Users(Args args) {
  if (args.Help()) return Help(kUsersHelp);
  std::string refused = args.Read({}, [](std::string_view, std::string_view value) {
    return "unexpected \"" + std::string(value) + "\"";
  });
  if (!refused.empty()) return Usage(refused, kUsersHelp);
  auto db = OpenDatabase(false);
  if (!db) return kFailed;
  handler::Statistics app(*db);
  auto users = app.GetUserList();
  if (!users) return Failed(users.error().text);
  return Print(Dump(handler::Encode(*users)));
}

}  // namespace tallyglass::cli
