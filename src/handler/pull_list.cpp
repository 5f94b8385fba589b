#include "handler/pull_list.h"

#include <algorithm>

#include "handler/app.h"

namespace tallyglass::handler {
namespace {

// Pool types whose five-stars are won or lost against the featured item.
bool IsContestedPoolType(std::int64_t poolType) { return poolType == 3 || poolType == 4; }

}  // namespace

void to_json(Json& j, const PullEntry& p) {
  j = Json::object();
  // A long history is tens of thousands of these: one allocation for the keys, not four.
  j.get_ref<Json::object_t&>().reserve(7);
  j["Id"] = p.Id;
  j["Timestamp"] = p.Timestamp;
  j["ItemId"] = p.ItemId;
  j["Name"] = p.Name;
  j["Rank"] = p.Rank;
  j["Pity"] = p.Pity;
  j["IsUp"] = p.IsUp ? Json(*p.IsUp) : Json(nullptr);
}

Result<std::vector<PullEntry>> WalkPulls(std::span<const model::Record> records,
                                         const PoolTables& tables, std::int64_t poolType) {
  std::vector<PullEntry> pulls;
  pulls.reserve(records.size());
  service::PityCounter counter;
  PullLookup lookup(tables);
  for (const model::Record& record : records) {
    auto pull = lookup.Of(record);
    if (!pull) return Fail(pull.error());
    const std::int64_t pity = counter.Count(pull->rank);
    PullEntry& entry = pulls.emplace_back();
    entry.Id = record.Id;
    entry.Timestamp = record.Timestamp;
    entry.ItemId = record.ItemId;
    switch (pull->rank) {
      case Rank::Five: {
        auto five = FiveStarOf(*pull, tables);
        if (!five) return Fail(five.error());
        entry.Name = *five->name;
        entry.Rank = 5;
        entry.Pity = pity;
        if (IsContestedPoolType(poolType)) entry.IsUp = !five->non_up;
        continue;
      }
      case Rank::Four:
        entry.Rank = 4;
        entry.Pity = pity;
        break;
      case Rank::Three:
        entry.Rank = 3;
        break;
      case Rank::None:
        break;
    }
    const Item& item = *pull->item;
    if (const std::string* name = item.has_name() ? tables.texts->Find(item.name().id()) : nullptr) {
      entry.Name = *name;
    }
  }
  std::ranges::reverse(pulls);
  return pulls;
}

Result<std::vector<PullEntry>> App::ListPulls(std::int64_t userId, std::int64_t poolType) {
  auto loaded = LoadPoolRecords(db_, userId, poolType);
  if (!loaded) return Fail(loaded.error());
  return WalkPulls(loaded->records, loaded->tables, poolType);
}

}  // namespace tallyglass::handler
