// Every pull of one account and pool type, newest first, as the page's records view and pity
// charts show them. App::ListPulls (bound as "handler.App.ListPulls") loads what GetPoolInfo
// loads, with the same errors, then runs WalkPulls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "handler/json_codec.h"
#include "handler/pool_info.h"
#include "model/record.h"
#include "util/result.h"

namespace tallyglass::handler {

// One pull. JSON keys are the field names.
struct PullEntry {
  std::uint64_t Id = 0;
  std::int64_t Timestamp = 0;
  std::int64_t ItemId = 0;
  std::string Name;  // in the user's language; empty for a non-five-star without a text
  int Rank = 0;      // 5, 4, 3, or 0 when the item has no rarity in its pool
  // Five- and four-stars: pulls since the previous pull of this rank or higher, this one
  // included (a five-star's is its chip's count). 1 for every other pull.
  std::int64_t Pity = 1;
  // Five-stars of pool types 3 and 4: true when up, false when non-up. Absent (null) otherwise.
  std::optional<bool> IsUp;

  bool operator==(const PullEntry&) const = default;
};

void to_json(Json& j, const PullEntry& p);

// Walks records (oldest first) and answers every pull newest first. Fails where WalkPoolRecords
// fails on the same records, with the same texts, so the list and the statistics agree on which
// histories they can show.
Result<std::vector<PullEntry>> WalkPulls(std::span<const model::Record> records,
                                         const PoolTables& tables, std::int64_t poolType);

}  // namespace tallyglass::handler
