// How one row of the game's pool table classifies items: which are featured ("up") and which
// rarity each item has in that pool. The row's texts are lists of ids in the game's own notation,
// e.g. rateDesGun "5:1021:1025,4:1001,3:2001:2002"; this file is their one parser.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "proto/GachaData.pb.h"
#include "util/result.h"

namespace tallyglass::service {

struct GachaPoolInfo {
  std::unordered_set<std::int64_t> UpItem;     // featured items
  std::unordered_set<std::int64_t> Rank5Item;  // five-star in this pool
  std::unordered_set<std::int64_t> Rank4Item;  // four-star in this pool
  std::unordered_set<std::int64_t> Rank3Item;  // three-star in this pool
};

// A whole decimal integer: an optional sign, then digits only, within int64. Anything else, the
// empty text included, fails with a text naming the input, e.g. `parsing "12a": invalid syntax`.
Result<std::int64_t> ParseIdText(std::string_view text);

// Classifies one pool row. The first id text that does not parse fails the row.
Result<GachaPoolInfo> ParseGachaPool(const Gacha& row);

}  // namespace tallyglass::service
