// tallyglass-cli remove: pulls entered by hand taken out of the history.
#include "cli/commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/store.h"
#include "service/history/manual_pulls.h"
#include "service/history/shared_folder.h"

namespace tallyglass::cli {
namespace {

const std::string kRemoveHelp =
    "usage: tallyglass-cli remove (--user ID | --uid UID [--server S]) --pool-type N\n"
    "                             RECORD_ID [RECORD_ID...]\n"
    "\n"
    "Removes pulls entered by hand (with 'add', or on the page) and not confirmed by the record\n"
    "service yet, by their record ids (the page's list and the exports show them). A pull that\n"
    "came from the record service or a file cannot be removed: then nothing is removed and the\n"
    "command exits with status 1. The removal travels to the other machines of a shared folder.\n"
    "Prints {\"Removed\": N}.\n"
    "\n"
    "pool types:\n" +
    PoolTypeLines();

}  // namespace

int Remove(Args args) {
  if (args.Help()) return Help(kRemoveHelp);
  AccountChoice account;
  std::optional<std::int64_t> poolType;
  std::vector<std::uint64_t> ids;
  std::string refused =
      args.Read({{"--user", true}, {"--uid", true}, {"--server", true}, {"--pool-type", true}},
                [&](std::string_view name, std::string_view value) -> std::string {
                  if (name.empty()) {
                    std::uint64_t id = 0;
                    if (!ParseNumber(value, id)) {
                      return "a RECORD_ID is a decimal number, not \"" + std::string(value) + "\"";
                    }
                    ids.push_back(id);
                  } else if (name == "--pool-type") {
                    std::int64_t n = 0;
                    if (!ParseNumber(value, n)) return BadValue(name, value, kNumber);
                    poolType = n;
                  } else {
                    return account.Take(name, value);
                  }
                  return {};
                });
  if (refused.empty()) refused = account.Check();
  if (refused.empty() && !account.id && !account.uid) refused = "give --user ID or --uid UID";
  if (refused.empty() && !poolType) refused = "give --pool-type N";
  if (refused.empty() && ids.empty()) refused = "give the RECORD_ID of each pull to remove";
  if (!refused.empty()) return Usage(refused, kRemoveHelp);

  auto db = OpenDatabase(false);
  if (!db) return kFailed;
  auto user = FindAccount(*db, account);
  if (!user) return Usage(user.error().text, kRemoveHelp);
  service::RemovalRefused why;
  auto removed = service::RemoveManualPulls(*db, user->Id, *poolType, ids, &why);
  if (!removed) {
    if (why.RecordId != 0) return Failed(service::RefusalText(why));
    return Failed("nothing was removed: " + removed.error().text);
  }
  for (const std::string& w : service::AfterHistoryChange(*db, "remove")) {
    std::fprintf(stderr, "tallyglass-cli: warning: %s\n", w.c_str());
  }
  return Print(Dump(handler::Json{{"Removed", *removed}}));
}

}  // namespace tallyglass::cli
