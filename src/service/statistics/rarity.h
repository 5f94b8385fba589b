// How a pull of an item in a pool counts: its rarity, whether a five-star was the pool's featured
// item and whether its pool type contests that at all. The statistics walk, the pull list and
// the spreadsheet export decide these the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "proto/ItemData.pb.h"
#include "service/statistics/gacha_pool.h"

namespace tallyglass::service {

enum class Rank { None = 0, Three = 3, Four = 4, Five = 5 };

// With the pool known, its rank lists decide (five, then four, then three; none when no list
// names the item) and the item's own rank plays no part. Without it (pool nullptr: not in the
// game's pool table), the item's rank does: 5, 4 or 3, anything else none.
Rank RankOf(const Item& item, const GachaPoolInfo* pool);

// A five-star is non-up when its pool features items and this is not one of them; a pool without
// featured items has none. Without the pool, the fixed fallback set decides.
bool IsNonUp(const Item& item, const GachaPoolInfo* pool);

// Pool types whose five-stars are won or lost against the featured item (a pull is up or lost):
// the page's list of them, which the build writes into a table of ours.
bool IsContestedPoolType(std::int64_t poolType);

// Pity over pulls in the order they happened: for a pull of rank 3, 4 or 5, the pulls since the
// previous pull of that rank or higher, this one included. Pulls of no rank count toward the
// next pity but have none of their own.
class PityCounter {
 public:
  // Counts one pull; answers its pity, or 0 for a pull of no rank.
  std::int64_t Count(Rank rank) {
    for (auto& s : since_) ++s;
    if (rank == Rank::None) return 0;
    const auto at = static_cast<std::size_t>(rank) - 3;
    const std::int64_t pity = since_[at];
    for (std::size_t k = 0; k <= at; ++k) since_[k] = 0;
    return pity;
  }

 private:
  std::array<std::int64_t, 3> since_{};  // pulls since the last of rank >= 3, 4, 5
};

}  // namespace tallyglass::service
