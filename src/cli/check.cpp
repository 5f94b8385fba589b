// tallyglass-cli check: whether the store is sound, and the seconds an earlier version stored
// twice.
#include "cli/commands.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/output.h"
#include "cli/store.h"
#include "db/store_check.h"
#include "logger/logger.h"
#include "service/history/history_check.h"

namespace tallyglass::cli {
namespace {

constexpr const char* kCheckHelp =
    "usage: tallyglass-cli check\n"
    "\n"
    "Checks Tallyglass.db without writing to it and says whether it is sound. Exit status 0\n"
    "when it is, 1 when it is damaged (then 'tallyglass-cli restore' puts a backup in its\n"
    "place) or missing.\n"
    "\n"
    "In a sound store it also looks for what an earlier version may have left behind and\n"
    "prints one line for each second of an account and pool type whose pulls are one run of\n"
    "pulls stored twice or more, as a synchronisation of an earlier version stored them when it\n"
    "stored a whole pool type again:\n"
    "  UID SERVER POOL_TYPE TIME (DATE UTC): N pulls, the same R stored K times\n"
    "It changes nothing: a real ten-pull may hold the same item twice. A backup from before the\n"
    "doubling (the backups folder) or an export from then brings the history back.\n";

// "2025-01-31 06:05:09" for a Unix time.
std::string UtcDate(std::int64_t time) {
  using namespace std::chrono;
  const sys_seconds at{seconds{time}};
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss clock{at - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld", int(date.year()),
                unsigned(date.month()), unsigned(date.day()),
                static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return text;
}

// The check's finding as a sentence. Its own findings read on from the file's name ("cannot be
// read: ...", "is not a file", "fails its check: ..."); a text of SQLite's ("database disk image
// is malformed") is quoted as SQLite's.
std::string damageSentence(const std::string& fault) {
  for (std::string_view verb : {"cannot ", "is ", "fails "}) {
    if (fault.starts_with(verb)) return "Tallyglass.db is damaged: it " + fault + ".";
  }
  return "Tallyglass.db is damaged: SQLite reports \"" + fault + "\" when it reads it.";
}

}  // namespace

int Check(Args args) {
  if (args.Help()) return Help(kCheckHelp);
  std::string refused = args.Read({}, [](std::string_view, std::string_view value) {
    return "unexpected \"" + std::string(value) + "\"";
  });
  if (!refused.empty()) return Usage(refused, kCheckHelp);
  // The file's state first, read without writing: a damaged file is only reported.
  const db::StoreState state = db::CheckStore("Tallyglass.db");
  switch (state.condition) {
    case db::StoreCondition::Missing:
      return Failed(NoDatabase());
    case db::StoreCondition::Damaged:
      Print(damageSentence(state.fault) +
            "\n'tallyglass-cli restore' sets it aside and puts the newest backup in its place.\n");
      return kFailed;
    case db::StoreCondition::Locked:
      return Failed(OpenFailure(Error(state.fault, ErrorKind::Busy)));
    case db::StoreCondition::Sound:
      break;
  }
  auto db = OpenDatabase();
  if (!db) return kFailed;
  auto repeated = service::FindRepeatedSeconds(*db);
  if (!repeated) {
    logger::Error().Err(repeated.error()).Msg("check failed");
    return Failed(repeated.error().text);
  }
  std::string lines = "Tallyglass.db is sound\n";
  for (const auto& r : *repeated) {
    lines += std::to_string(r.Uid) + ' ' + r.Server + ' ' + std::to_string(r.PoolType) + ' ' +
             std::to_string(r.Timestamp) + " (" + UtcDate(r.Timestamp) +
             " UTC): " + std::to_string(r.Pulls) + " pulls, the same " + std::to_string(r.Run) +
             " stored " + std::to_string(r.Times) + " times\n";
  }
  lines += repeated->empty()
               ? "no second holds a run of pulls stored twice\n"
               : std::to_string(repeated->size()) +
                     (repeated->size() == 1 ? " second holds" : " seconds hold") +
                     " a run of pulls stored twice or more, perhaps by an earlier version;"
                     " nothing was changed\n";
  return Print(lines);
}

}  // namespace tallyglass::cli
