// Every pull of one account and pool type, newest first, as the page's records view and pity
// charts show them. Statistics::ListPulls (bound as "handler.App.ListPulls") loads what GetPoolInfo
// loads, with the same errors, then runs WalkPulls, and answers a PullList.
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

// One pull.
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
  // Entered by hand and not confirmed by the record service or another machine's file yet.
  bool Manual = false;

  bool operator==(const PullEntry&) const = default;
};

// A pool type's pulls, newest first, as the page gets them. A long history is tens of thousands
// of pulls, and as an object a pull its JSON is mostly the same seven keys and the same few dozen
// names said again and again (2 MB for 20,000 pulls), which the window's bridge has to carry and
// the page to parse before it can draw a row. So the answer is a column a field, each name once:
//   {"Names": [every distinct name, in order of first use],
//    "Id": [...], "Timestamp": [...],  each the difference from the pull before (the first as it
//    is) "ItemId": [...], "Rank": [...], "Pity": [...], "Name": [...],                    an index
//    into Names "Up": [...], "Lost": [...]}       the positions of the pulls whose IsUp is true,
//    false
// with every column as long as the list, newest first. No pulls is null. The page turns it back
// into objects (frontend/src/bridge.ts).
struct PullList {
  std::vector<PullEntry> pulls;
};

void to_json(Json& j, const PullList& list);

// Walks records (oldest first) and answers every pull newest first. Fails where WalkPoolRecords
// fails on the same records, with the same texts, so the list and the statistics agree on which
// histories they can show.
Result<std::vector<PullEntry>> WalkPulls(std::span<const model::Record> records,
                                         const PoolTables& tables, std::int64_t poolType);

}  // namespace tallyglass::handler
