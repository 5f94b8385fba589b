// How one row of the game's pool table classifies items: which are featured ("up") and which
// rarity each item has in that pool. The row's texts are lists of ids in the game's own notation,
// e.g. rateDesGun "5:1021:1025,4:1001,3:2001:2002"; this file is their one parser.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "proto/GachaData.pb.h"
#include "util/result.h"

namespace tallyglass::service {

// A set of item ids without order or duplicates. A pool names a few dozen items at most, and the
// statistics walk asks these sets up to four times per pull, so they are sorted vectors: a
// membership test is a short binary search in one cache line or two.
class IdSet {
 public:
  IdSet() = default;
  IdSet(std::initializer_list<std::int64_t> ids) {
    for (auto id : ids) insert(id);
  }
  void insert(std::int64_t id) {
    auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (at == ids_.end() || *at != id) ids_.insert(at, id);
  }
  bool contains(std::int64_t id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }
  bool empty() const { return ids_.empty(); }
  size_t size() const { return ids_.size(); }
  // Ascending.
  auto begin() const { return ids_.begin(); }
  auto end() const { return ids_.end(); }
  bool operator==(const IdSet&) const = default;

 private:
  std::vector<std::int64_t> ids_;
};

struct GachaPoolInfo {
  IdSet UpItem;     // featured items
  IdSet Rank5Item;  // five-star in this pool
  IdSet Rank4Item;  // four-star in this pool
  IdSet Rank3Item;  // three-star in this pool
  std::int64_t Type = 0;  // the pool type it is pulled under (the row's type)
};

// A whole decimal integer: an optional sign, then digits only, within int64. Anything else, the
// empty text included, fails with a text naming the input, e.g. `parsing "12a": invalid syntax`.
Result<std::int64_t> ParseIdText(std::string_view text);

// Classifies one pool row. The first id text that does not parse fails the row.
Result<GachaPoolInfo> ParseGachaPool(const Gacha& row);

}  // namespace tallyglass::service
