// The statistics of one account and one pool type: counts per rarity, rates, average pulls per
// five-star and per featured five-star, pity progress, the non-up figures, and the five-star
// pulls the page shows as chips. Statistics::GetPoolInfo (bound as "handler.App.GetPoolInfo")
// loads the user, the language setting, five game lookups and the records, then runs
// WalkPoolRecords.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "db/database.h"
#include "handler/json_codec.h"
#include "model/record.h"
#include "service/statistics/game_tables.h"
#include "service/statistics/rarity.h"
#include "util/result.h"

namespace tallyglass::handler {

// One five-star pull. JSON keys are the field names.
struct DisplayRecord {
  std::string Name;            // item name in the user's language table
  std::string Icon;            // doll or weapon icon file name, or the default icon
  std::int64_t Count = 0;      // pulls since the previous five-star, this one included
  std::int64_t Timestamp = 0;  // pull time, Unix seconds
  bool IsMissing = false;      // a non-up five-star
};

struct PoolInfo {
  std::int64_t StoredCount = 0;           // pulls since the last five-star
  std::vector<DisplayRecord> RecordList;  // five-stars, newest first; null in JSON when none
  std::int64_t TotalCount = 0;
  std::int64_t Rank5Count = 0;
  std::int64_t Rank4Count = 0;
  std::int64_t Rank3Count = 0;
  double Rank5Rate = 0;  // fractions of TotalCount
  double Rank4Rate = 0;
  double Rank3Rate = 0;
  double Rank5Avg = 0;    // TotalCount / Rank5Count
  double Rank5UpAvg = 0;  // TotalCount / (Rank5Count - MissingCount)
  std::int64_t MissingCount = 0;
  double MissingRate = 0;  // MissingCount / contested five-stars
  // The names and ranks are those an imported file carried: no game tables were found.
  bool NamesFromFile = false;
};

void to_json(Json& j, const DisplayRecord& r);
void to_json(Json& j, const PoolInfo& p);

// The five lookups a walk needs, built for one user's data directory, server and language.
struct PoolTables {
  std::shared_ptr<const service::LangDataMap> texts;
  std::shared_ptr<const service::ItemDataMap> items;
  std::shared_ptr<const service::IconMap> dollIcons;
  std::shared_ptr<const service::IconMap> weaponIcons;
  std::shared_ptr<const service::GachaPoolMap> pools;
};

using service::Rank;

// Finds each record's item, pool and rarity. Pulls come in long runs of one banner, and within a
// run the same few dozen items again and again; the last pool and a small memo of (item, rarity)
// for it spare most lookups. The tables must outlive it.
class PullLookup {
 public:
  struct Pull {
    const Item* item = nullptr;
    const service::GachaPoolInfo* pool = nullptr;  // nullptr: not in the pool table
    Rank rank = Rank::None;
  };
  explicit PullLookup(const PoolTables& tables) : tables_(tables) {}
  // Fails when the record's item is not in the item table.
  Result<Pull> Of(const model::Record& record);

 private:
  struct Seen {
    std::int64_t id = 0;
    const Item* item = nullptr;  // nullptr: slot empty
    Rank rank = Rank::None;
  };
  const PoolTables& tables_;
  std::int64_t pool_id_ = 0;
  const service::GachaPoolInfo* pool_ = nullptr;
  bool pool_known_ = false;
  std::array<Seen, 64> memo_{};
};

// What a five-star needs beyond its rarity: its name, whether it was non-up, and its icon. Fails
// as the statistics do when the name or the icon is missing.
struct FiveStar {
  const std::string* name = nullptr;
  bool non_up = false;
  const std::string* icon = nullptr;
};
Result<FiveStar> FiveStarOf(const PullLookup::Pull& pull, const PoolTables& tables);

// A user's lookups and records of one pool type (oldest first), loaded as GetPoolInfo loads them,
// with its errors: store errors reading the user or the setting unchanged and unlogged, the
// rest logged and answered with their fixed texts.
struct PoolRecords {
  PoolTables tables;
  std::vector<model::Record> records;
  bool namesFromFile = false;  // tables made of what an imported file carried
};
Result<PoolRecords> LoadPoolRecords(db::Database& db, std::int64_t userId, std::int64_t poolType);
// The same with the names in lang instead of the stored setting.
Result<PoolRecords> LoadPoolRecordsIn(db::Database& db, std::int64_t userId, std::int64_t poolType,
                                      const std::string& lang);

// Walks records (oldest first) and computes the statistics. A record whose item is unknown, or a
// five-star without name text or icon, fails the walk with a text naming the id (not logged: the
// page shows it as is). A record of no rarity is counted and logged as an "unknown rank" warning.
Result<PoolInfo> WalkPoolRecords(std::span<const model::Record> records, const PoolTables& tables);

}  // namespace tallyglass::handler
