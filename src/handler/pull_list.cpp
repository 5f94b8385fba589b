#include "handler/pull_list.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "db/manual_pulls.h"
#include "handler/app.h"
#include "logger/logger.h"

namespace tallyglass::handler {
namespace {

// Sets Manual on the pulls entered by hand and not confirmed yet: a handful, beside thousands.
Result<void> MarkManual(db::Database& db, std::int64_t userId, std::int64_t poolType,
                        std::vector<PullEntry>& pulls) {
  auto conn = db.Acquire();
  if (!conn) return Fail(conn.error());
  auto marks = db::ListManualMarks(**conn, userId, poolType);
  if (!marks) return Fail(marks.error());
  if (marks->empty()) return {};
  std::unordered_set<std::uint64_t> ids;
  for (const db::ManualMark& m : *marks) ids.insert(m.RecordId);
  for (PullEntry& p : pulls) p.Manual = ids.contains(p.Id);
  return {};
}

}  // namespace

void to_json(Json& j, const PullList& list) {
  if (list.pulls.empty()) {
    j = nullptr;
    return;
  }
  const std::size_t n = list.pulls.size();
  auto column = [n] {
    Json c = Json::array();
    c.get_ref<Json::array_t&>().reserve(n);
    return c;
  };
  Json names = Json::array(), id = column(), timestamp = column(), item = column(), name = column(),
       rank = column(), pity = column(), up = Json::array(), lost = Json::array(),
       manual = Json::array();
  std::unordered_map<std::string_view, std::size_t> index;
  const PullEntry* previous = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const PullEntry& p = list.pulls[i];
    if (previous) {
      // Unsigned subtraction wraps to the signed difference, which is what the page adds up.
      id.push_back(static_cast<std::int64_t>(p.Id - previous->Id));
      timestamp.push_back(p.Timestamp - previous->Timestamp);
    } else {
      id.push_back(p.Id);
      timestamp.push_back(p.Timestamp);
    }
    item.push_back(p.ItemId);
    auto [at, added] = index.try_emplace(p.Name, index.size());
    if (added) names.push_back(p.Name);
    name.push_back(at->second);
    rank.push_back(p.Rank);
    pity.push_back(p.Pity);
    if (p.IsUp) (*p.IsUp ? up : lost).push_back(i);
    if (p.Manual) manual.push_back(i);
    previous = &p;
  }
  j = Json::object();
  j["Names"] = std::move(names);
  j["Id"] = std::move(id);
  j["Timestamp"] = std::move(timestamp);
  j["ItemId"] = std::move(item);
  j["Name"] = std::move(name);
  j["Rank"] = std::move(rank);
  j["Pity"] = std::move(pity);
  j["Up"] = std::move(up);
  j["Lost"] = std::move(lost);
  j["Manual"] = std::move(manual);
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
        if (service::IsContestedPoolType(poolType)) entry.IsUp = !five->non_up;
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
    if (const std::string* name =
            item.has_name() ? tables.texts->Find(item.name().id()) : nullptr) {
      entry.Name = *name;
    }
  }
  std::ranges::reverse(pulls);
  return pulls;
}

Result<PullList> App::ListPulls(std::int64_t userId, std::int64_t poolType) {
  auto loaded = LoadPoolRecords(db_, userId, poolType);
  if (!loaded) return Fail(loaded.error());
  auto pulls = WalkPulls(loaded->records, loaded->tables, poolType);
  if (!pulls) return Fail(pulls.error());
  if (auto marked = MarkManual(db_, userId, poolType, *pulls); !marked) {
    logger::Error().Err(marked.error()).Msg();
    return Fail("error occurred when get user record list by poolType from db");
  }
  return PullList{std::move(*pulls)};
}

}  // namespace tallyglass::handler
