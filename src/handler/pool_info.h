// The statistics of one account and one pool type: counts per rarity, rates, average pulls per
// five-star and per featured five-star, pity progress, the non-up figures, and the five-star
// pulls the page shows as chips. App::GetPoolInfo (bound as "handler.App.GetPoolInfo") loads the
// user, the language setting, five game lookups and the records, then runs WalkPoolRecords.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "handler/json_codec.h"
#include "model/record.h"
#include "service/game_tables.h"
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

// Walks records (oldest first) and computes the statistics. A record whose item is unknown, or a
// five-star without name text or icon, fails the walk with a text naming the id (not logged: the
// page shows it as is). A record of no rarity is counted and logged as an "unknown rank" warning.
Result<PoolInfo> WalkPoolRecords(std::span<const model::Record> records, const PoolTables& tables);

}  // namespace tallyglass::handler
