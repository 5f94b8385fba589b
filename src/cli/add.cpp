// tallyglass-cli add: pulls entered by hand, one or a ten-pull at one second.
#include "cli/commands.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/store.h"
#include "service/history/interchange.h"
#include "service/history/manual_pulls.h"
#include "service/history/shared_folder.h"

namespace tallyglass::cli {
namespace {

const std::string kAddHelp =
    "usage: tallyglass-cli add (--user ID | --uid UID [--server S]) --pool-type N --pool-id P\n"
    "                          --time TIME ITEM [ITEM...]\n"
    "\n"
    "Stores pulls entered by hand for one stored account and pool type: one ITEM (an item id)\n"
    "for a single pull, up to ten for a ten-pull, the first one pulled first, all at TIME. They\n"
    "count in the statistics, the list and the exports at once, in time order, and stay marked\n"
    "as entered by hand until a synchronisation (or another machine's file) brings the same\n"
    "pull; only marked pulls can be removed ('remove'). Prints the stored records as JSON.\n"
    "  --pool-id P   the banner's id, as the game's tables give it\n"
    "  --time TIME   YYYY-MM-DD HH:MM:SS in the account's server time (8 hours east of UTC for\n"
    "                cn, UTC for the overseas servers), the same with an offset\n"
    "                (2025-01-31 14:05:09+08:00), or Unix seconds\n"
    "\n"
    "Exit status 2, storing nothing, for a time that is no time, an id that is no number, a\n"
    "pool type the game's tables do not list, more than ten items, or an unknown account.\n"
    "\n"
    "pool types:\n" +
    PoolTypeLines();

// "+HH:MM" or "-HH:MM" at the end of text, in whole hours east of UTC; nullopt when there is none
// or it is not whole hours within -12..+14.
std::optional<int> OffsetHours(std::string_view offset) {
  if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || offset[3] != ':') {
    return std::nullopt;
  }
  int hours = 0, minutes = 0;
  if (!ParseNumber(offset.substr(1, 2), hours) || !ParseNumber(offset.substr(4, 2), minutes)) {
    return std::nullopt;
  }
  if (minutes != 0) return std::nullopt;
  hours = offset[0] == '-' ? -hours : hours;
  if (hours < -12 || hours > 14) return std::nullopt;
  return hours;
}

// The time of the pulls: Unix seconds, or the date and time at the server's zone or at the
// offset given.
std::optional<std::int64_t> ParseManualTime(std::string_view text, int serverTimezone) {
  std::int64_t unix = 0;
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
    if (!ParseNumber(text, unix) || unix <= 0 || unix > service::kMaxPullTime) return std::nullopt;
    return unix;
  }
  constexpr std::size_t kPlain = 19;  // YYYY-MM-DD HH:MM:SS
  int timezone = serverTimezone;
  if (text.size() == kPlain + 6) {
    auto hours = OffsetHours(text.substr(kPlain));
    if (!hours) return std::nullopt;
    timezone = *hours;
    text = text.substr(0, kPlain);
  }
  auto t = service::ParsePullTime(text, timezone);
  if (!t || *t <= 0 || *t > service::kMaxPullTime) return std::nullopt;
  return t;
}

}  // namespace

int Add(Args args) {
  if (args.Help()) return Help(kAddHelp);
  AccountChoice account;
  std::optional<std::int64_t> poolType, poolId;
  std::optional<std::string> time;
  std::vector<std::int64_t> items;
  std::string refused = args.Read(
      {{"--user", true},
       {"--uid", true},
       {"--server", true},
       {"--pool-type", true},
       {"--pool-id", true},
       {"--time", true}},
      [&](std::string_view name, std::string_view value) -> std::string {
        if (name.empty()) {
          std::int64_t item = 0;
          if (!ParseNumber(value, item)) {
            return "an ITEM is an item id, a decimal number, not \"" + std::string(value) + "\"";
          }
          items.push_back(item);
        } else if (name == "--pool-type" || name == "--pool-id") {
          std::int64_t n = 0;
          if (!ParseNumber(value, n)) return BadValue(name, value, kNumber);
          (name == "--pool-type" ? poolType : poolId) = n;
        } else if (name == "--time") {
          time = std::string(value);
        } else {
          return account.Take(name, value);
        }
        return {};
      });
  if (refused.empty()) refused = account.Check();
  if (refused.empty() && !account.id && !account.uid) refused = "give --user ID or --uid UID";
  if (refused.empty() && !poolType) refused = "give --pool-type N";
  if (refused.empty() && !poolId) refused = "give --pool-id P";
  if (refused.empty() && !time) refused = "give --time TIME";
  if (refused.empty() && items.empty()) refused = "give the ITEM (or the ten items) pulled";
  if (refused.empty() && items.size() > service::kMaxManualItems) {
    refused = "at most " + std::to_string(service::kMaxManualItems) + " items (a ten-pull), not " +
              std::to_string(items.size());
  }
  if (!refused.empty()) return Usage(refused, kAddHelp);

  auto db = OpenDatabase(false);
  if (!db) return kFailed;
  auto user = FindAccount(*db, account);
  if (!user) return Usage(user.error().text, kAddHelp);
  auto at = ParseManualTime(*time, service::ServerTimezone(user->GameServer));
  if (!at) {
    return Usage(
        "--time takes YYYY-MM-DD HH:MM:SS (the server's time, or with an offset such "
        "as +08:00) or Unix seconds, not \"" +
            *time + "\"",
        kAddHelp);
  }
  service::ManualEntry entry{user->Id, *poolType, *poolId, *at, items};
  if (auto bad = service::CheckManualEntry(entry)) return Usage(*bad, kAddHelp);
  auto typeRefused = service::CheckManualPoolType(user->GameDataDir, *poolType);
  if (!typeRefused) return Failed(typeRefused.error().text);
  if (*typeRefused) return Usage(**typeRefused, kAddHelp);

  auto ids = service::AddManualPulls(*db, entry);
  if (!ids) return Failed("nothing was stored: " + ids.error().text);
  for (const std::string& w : service::AfterHistoryChange(*db, "add")) {
    std::fprintf(stderr, "tallyglass-cli: warning: %s\n", w.c_str());
  }
  handler::Json out = handler::Json::object();
  out["Ids"] = *ids;
  handler::Json records = handler::Json::array();
  for (std::size_t i = 0; i < ids->size(); ++i) {
    records.push_back(handler::Json{{"Id", (*ids)[i]},
                                    {"PoolType", *poolType},
                                    {"PoolId", *poolId},
                                    {"ItemId", items[i]},
                                    {"Timestamp", *at}});
  }
  out["Records"] = std::move(records);
  return Print(Dump(out));
}

}  // namespace tallyglass::cli
