// tallyglass-cli stats: the statistics of one account and pool type, as the page receives them.
#include "cli/commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include <algorithm>

#include "cli/output.h"
#include "cli/store.h"
#include "handler/statistics.h"
#include "service/statistics/catalogue_names.h"
#include "service/statistics/game_tables.h"

namespace tallyglass::cli {
namespace {

const std::string kStatsHelp =
    "usage: tallyglass-cli stats (--user ID | --uid UID [--server S]) --pool-type N [--lang L]\n"
    "\n"
    "Prints the statistics of one stored account and pool type as JSON, as the page receives\n"
    "them. The account is its id (see 'users'), or its game UID, with --server when that UID is\n"
    "stored for more than one server.\n"
    "  --lang L     language of the names: en, ja, ko, zh-CN or zh-TW (default: the stored\n"
    "               setting)\n"
    "\n"
    "What each figure is (the page's name first); a figure with nothing to count is 0 here\n"
    "and \"-\" on the page:\n"
    "  totalCount    Total Counter: every pull of the pool type\n"
    "  storedCount   Pity Counter: pulls since the last 5-star (all pulls before the first)\n"
    "  rank5Count    5-stars; rank5Rate: their share of all pulls (4 and 3 alike)\n"
    "  rank5Avg      Avg Pulls per 5-star: all pulls / 5-stars (the pulls since the last one\n"
    "                included)\n"
    "  rank5UpAvg    Avg Pulls per Up 5-star: all pulls / 5-stars that were the featured item\n"
    "  missingCount  5-stars that were not the featured item (lost 50/50s)\n"
    "  missingRate   NonUp 5-star Rate: missingCount / 5-stars that could be lost (a 5-star\n"
    "                right after a lost one is always the featured item and is not counted)\n"
    "  recordList    the 5-stars, newest first; Count: the pulls each took\n"
    "\n"
    "pool types:\n" +
    PoolTypeLines() +
    "A pool type that neither this list nor the game's tables name, and that the account has no\n"
    "pulls of, is refused (exit status 1): it is most likely mistyped.\n";

// Whether a pool type is one to answer figures for: one the page names, one the account's game
// tables list, or one the account has pulls of (an imported file may bring any).
bool knownPoolType(handler::Statistics& app, const model::User& user, std::int64_t poolType) {
  auto named = service::NamedPoolTypes();
  if (std::ranges::find(named, poolType) != named.end()) return true;
  if (auto listed = service::GetGachaPoolTypeList(user.GameDataDir);
      listed && std::ranges::find(*listed, poolType) != listed->end()) {
    return true;
  }
  auto stored = app.GetPoolTypes(user.Id);
  return !stored || std::ranges::find(*stored, poolType) != stored->end();
}

}  // namespace

int Stats(Args args) {
  if (args.Help()) return Help(kStatsHelp);
  AccountChoice account;
  std::optional<std::int64_t> poolType;
  std::optional<std::string> lang;
  std::string refused =
      args.Read({{"--user", true},
                 {"--uid", true},
                 {"--server", true},
                 {"--pool-type", true},
                 {"--lang", true}},
                [&](std::string_view name, std::string_view value) -> std::string {
                  if (name.empty()) return "unexpected \"" + std::string(value) + "\"";
                  if (name == "--pool-type") {
                    std::int64_t n = 0;
                    if (!ParseNumber(value, n)) return BadValue(name, value, kNumber);
                    poolType = n;
                  } else if (name == "--lang") {
                    lang = LangOf(value);
                    if (!lang) return BadValue(name, value, kLangs);
                  } else {
                    return account.Take(name, value);
                  }
                  return {};
                });
  if (refused.empty()) refused = account.Check();
  if (refused.empty() && !account.id && !account.uid) refused = "give --user ID or --uid UID";
  if (refused.empty() && !poolType) refused = "give --pool-type N";
  if (!refused.empty()) return Usage(refused, kStatsHelp);

  auto db = OpenDatabase(false);
  if (!db) return kFailed;
  auto user = FindAccount(*db, account);
  if (!user) return Failed(user.error().text);
  handler::Statistics app(*db);
  if (!knownPoolType(app, *user, *poolType)) {
    return Failed("pool type " + std::to_string(*poolType) +
                  " is not one the game's tables list, and the account " +
                  std::to_string(user->Uid) + " (" + user->GameServer +
                  ") has no pulls of it: see --help for the pool types");
  }
  auto info =
      lang ? app.GetPoolInfoIn(user->Id, *poolType, *lang) : app.GetPoolInfo(user->Id, *poolType);
  if (!info) return Failed(info.error().text);
  return Print(Dump(handler::Encode(*info)));
}

}  // namespace tallyglass::cli
