#include "service/statistics/rarity.h"

#include <algorithm>
#include <array>

#include "catalogue_names_table.h"

namespace tallyglass::service {
namespace {

// Sorted, for binary search.
constexpr std::array<std::int64_t, 14> kFallbackNonUp = {
    1015, 1021, 1025, 1027, 1029, 1033, 1043, 10333, 10433, 11016, 11020, 11038, 11044, 11047};
static_assert(std::ranges::is_sorted(kFallbackNonUp));

// Items that count as non-up when their pool is missing from the pool table: the standard
// five-stars that never were a banner's featured item.
bool IsFallbackNonUp(std::int64_t itemId) {
  return std::ranges::binary_search(kFallbackNonUp, itemId);
}

}  // namespace

Rank RankOf(const Item& item, const GachaPoolInfo* pool) {
  if (pool) {
    if (pool->Rank5Item.contains(item.id())) return Rank::Five;
    if (pool->Rank4Item.contains(item.id())) return Rank::Four;
    if (pool->Rank3Item.contains(item.id())) return Rank::Three;
    return Rank::None;
  }
  switch (item.rank()) {
    case 5:
      return Rank::Five;
    case 4:
      return Rank::Four;
    case 3:
      return Rank::Three;
    default:
      return Rank::None;
  }
}

bool IsNonUp(const Item& item, const GachaPoolInfo* pool) {
  if (pool) return !pool->UpItem.empty() && !pool->UpItem.contains(item.id());
  return IsFallbackNonUp(item.id());
}

bool IsContestedPoolType(std::int64_t poolType) {
  return std::ranges::find(catalogue::kContestedPoolTypes, poolType) !=
         catalogue::kContestedPoolTypes.end();
}

}  // namespace tallyglass::service
