// Pulls entered by hand: stored as ordinary records (so statistics, pity, the list and the
// exports count them at once, in time order), with a mark beside them (db/manual_pulls.h) that
// names the entry. Only a marked pull can be removed; the mark goes when the record service, or a
// file that lists the pull without it, confirms the pull by the merge rule (merge.h). A removed
// entry is remembered, so that a file still listing it never brings it back.
//
// Safe on any thread; each change runs in one write transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "util/result.h"

namespace tallyglass::service {

// The most pulls one entry holds: a ten-pull.
inline constexpr std::size_t kMaxManualItems = 10;

// A fresh entry id: 32 lower-case hexadecimal digits from the system's random source.
std::string NewEntryId();

// One entry: a single pull or a ten-pull of one account and pool type, all at one second, the
// first item pulled first.
struct ManualEntry {
  std::int64_t UserId = 0;
  std::int64_t PoolType = 0;
  std::int64_t PoolId = 0;
  std::int64_t Timestamp = 0;  // Unix seconds
  std::vector<std::int64_t> Items;
};

// The refusal of an entry whose values cannot be stored (no items or more than ten, an id or a
// time out of range), or nullopt. Says nothing about the store or the game's tables.
std::optional<std::string> CheckManualEntry(const ManualEntry& entry);

// The refusal of a pool type the account's game tables do not list, or nullopt. Fails when the
// tables cannot be read (the text says why).
Result<std::optional<std::string>> CheckManualPoolType(const std::string& gameDataDir,
                                                       std::int64_t poolType);

// Stores the entry's pulls numbered after the records stored in that second, each marked as
// entered by hand under one entry id each; answers their record ids in pull order. The user must
// exist. Fails, storing nothing, when the second would need a sequence number above 999, and with
// the store's error.
Result<std::vector<std::uint64_t>> AddManualPulls(db::Database& db, const ManualEntry& entry);

// What a removal met when it refused.
struct RemovalRefused {
  std::uint64_t RecordId = 0;
  bool Stored = false;  // stored, but not entered by hand
};

// Removes the records of one account and pool type, all of them or, when one of them is not a
// marked pull entered by hand, none; answers how many went. refused (when given) says which one
// stopped it. The removed entries are remembered so that they travel.
Result<std::int64_t> RemoveManualPulls(db::Database& db, std::int64_t userId, std::int64_t poolType,
                                       const std::vector<std::uint64_t>& recordIds,
                                       RemovalRefused* refused = nullptr);

// The text a refused removal answers.
std::string RefusalText(const RemovalRefused& refused);

}  // namespace tallyglass::service
