#include "handler/pool_info.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "db/carried_names.h"
#include "db/records.h"
#include "db/settings.h"
#include "db/users.h"
#include "handler/failure.h"
#include "logger/logger.h"
#include "service/acquisition/discovery.h"
#include "service/history/carried_names.h"
#include "service/statistics/rarity.h"

namespace tallyglass::handler {
namespace {

using service::IsNonUp;
using service::Rank;
using service::RankOf;

constexpr std::int64_t kDollType = 10;
constexpr std::int64_t kWeaponType = 20;
constexpr const char* kDefaultIcon = "Avatar_Head_Unknown_Spine.png";

// A walk's failure that names the item: the page shows it as it is, unlogged.
std::unexpected<Error> idError(ErrorId what, std::int64_t id) {
  return Fail(what, {{"id", std::to_string(id)}});
}

}  // namespace

void to_json(Json& j, const DisplayRecord& r) {
  j = Json::object();
  j["Name"] = r.Name;
  j["Icon"] = r.Icon;
  j["Count"] = r.Count;
  j["Timestamp"] = r.Timestamp;
  j["IsMissing"] = r.IsMissing;
}

void to_json(Json& j, const PoolInfo& p) {
  j = Json::object();
  j["storedCount"] = p.StoredCount;
  j["recordList"] = EncodeList(p.RecordList);
  j["totalCount"] = p.TotalCount;
  j["rank5Count"] = p.Rank5Count;
  j["rank4Count"] = p.Rank4Count;
  j["rank3Count"] = p.Rank3Count;
  j["rank5Rate"] = p.Rank5Rate;
  j["rank4Rate"] = p.Rank4Rate;
  j["rank3Rate"] = p.Rank3Rate;
  j["rank5Avg"] = p.Rank5Avg;
  j["rank5UpAvg"] = p.Rank5UpAvg;
  j["missingCount"] = p.MissingCount;
  j["missingRate"] = p.MissingRate;
  // Only where it is so: an answer named from the game's tables is as it always was.
  if (p.NamesFromFile) j["namesFromFile"] = true;
}

Result<PullLookup::Pull> PullLookup::Of(const model::Record& record) {
  if (!pool_known_ || record.PoolId != pool_id_) {
    auto it = tables_.pools->find(record.PoolId);
    pool_ = it != tables_.pools->end() ? &it->second : nullptr;
    pool_id_ = record.PoolId;
    pool_known_ = true;
    memo_.fill(Seen{});
  }
  Seen& seen = memo_[static_cast<std::uint64_t>(record.ItemId) % memo_.size()];
  if (!seen.item || seen.id != record.ItemId) {
    const Item* found = tables_.items->Find(record.ItemId);
    if (!found) return idError(ErrorId::ItemData, record.ItemId);
    seen = Seen{record.ItemId, found, RankOf(*found, pool_)};
  }
  return Pull{seen.item, pool_, seen.rank};
}

Result<FiveStar> FiveStarOf(const PullLookup::Pull& pull, const PoolTables& tables) {
  const Item& item = *pull.item;
  // An item without a name reference has no text to show, like one whose text is missing.
  const std::string* name = item.has_name() ? tables.texts->Find(item.name().id()) : nullptr;
  if (!name) return idError(ErrorId::ItemName, item.id());
  FiveStar five{name, IsNonUp(item, pull.pool), nullptr};
  static const std::string default_icon = kDefaultIcon;
  five.icon = &default_icon;
  if (item.type() == kDollType) {
    auto it = tables.dollIcons->find(item.id());
    if (it == tables.dollIcons->end()) {
      return idError(ErrorId::DollIcon, item.id());
    }
    five.icon = &it->second;
  } else if (item.type() == kWeaponType) {
    auto it = tables.weaponIcons->find(item.id());
    if (it == tables.weaponIcons->end()) {
      return idError(ErrorId::WeaponIcon, item.id());
    }
    five.icon = &it->second;
  }
  return five;
}

Result<PoolInfo> WalkPoolRecords(std::span<const model::Record> records, const PoolTables& tables) {
  PoolInfo info;
  std::int64_t pity = 0;
  std::int64_t contested = 0;  // five-stars whose predecessor was not non-up
  bool last_non_up = false;
  PullLookup lookup(tables);
  for (const model::Record& record : records) {
    auto pull = lookup.Of(record);
    if (!pull) return Fail(pull.error());
    ++info.TotalCount;
    ++pity;
    switch (pull->rank) {
      case Rank::Four:
        ++info.Rank4Count;
        continue;
      case Rank::Three:
        ++info.Rank3Count;
        continue;
      case Rank::None:
        logger::Warn()
            .Int("poolId", record.PoolId)
            .Int("itemId", pull->item->id())
            .Msg("unknown rank");
        continue;
      case Rank::Five:
        break;
    }
    auto five = FiveStarOf(*pull, tables);
    if (!five) return Fail(five.error());
    ++info.Rank5Count;
    if (!last_non_up) ++contested;
    if (five->non_up) ++info.MissingCount;
    last_non_up = five->non_up;
    info.RecordList.push_back(
        DisplayRecord{*five->name, *five->icon, pity, record.Timestamp, five->non_up});
    pity = 0;
  }
  info.StoredCount = pity;
  auto ratio = [](std::int64_t a, std::int64_t b) {
    return static_cast<double>(a) / static_cast<double>(b);
  };
  if (info.MissingCount > 0) info.MissingRate = ratio(info.MissingCount, contested);
  if (info.TotalCount > 0) {
    info.Rank5Rate = ratio(info.Rank5Count, info.TotalCount);
    info.Rank4Rate = ratio(info.Rank4Count, info.TotalCount);
    info.Rank3Rate = ratio(info.Rank3Count, info.TotalCount);
  }
  if (info.Rank5Count > 0) info.Rank5Avg = ratio(info.TotalCount, info.Rank5Count);
  if (info.Rank5Count - info.MissingCount > 0) {
    info.Rank5UpAvg = ratio(info.TotalCount, info.Rank5Count - info.MissingCount);
  }
  std::ranges::reverse(info.RecordList);
  return info;
}

namespace {

// The five tables of one data directory and server, names in the language given; the first
// failure is logged when `log`, and answered with its fixed text.
Result<PoolTables> tablesIn(const std::string& dir, const std::string& server,
                            const std::string& lang_code, bool log) {
  auto failed = [log](const Error& e, ErrorId what) {
    return log ? LogAndFail(e, what) : Fail(what);
  };
  auto texts = service::GetLangDataMap(dir, server, lang_code);
  if (!texts) return failed(texts.error(), ErrorId::LangMap);
  auto items = service::GetItemDataMap(dir, server);
  if (!items) return failed(items.error(), ErrorId::ItemMap);
  auto dolls = service::GetDollIconMap(dir, server);
  if (!dolls) return failed(dolls.error(), ErrorId::DollIconMap);
  auto weapons = service::GetWeaponIconMap(dir, server);
  if (!weapons) return failed(weapons.error(), ErrorId::WeaponIconMap);
  auto pools = service::GetGachaPoolMap(dir, server);
  if (!pools) return failed(pools.error(), ErrorId::PoolMap);
  return PoolTables{*texts, *items, *dolls, *weapons, *pools};
}

// Other places that hold the same game's tables for an account whose own directory is not
// there (a new computer, a history restored from an export): the installed client of its kind,
// as the log names it, then the directories of the other stored accounts of its server.
std::vector<std::string> otherDirs(db::Database& db, const model::User& owner) {
  std::vector<std::string> dirs;
  auto add = [&](const std::string& dir) {
    if (!dir.empty() && dir != owner.GameDataDir && std::ranges::find(dirs, dir) == dirs.end()) {
      dirs.push_back(dir);
    }
  };
  auto installed = owner.GameServer == "cn" ? service::GetUserInfoCN() : service::GetUserInfoOS();
  if (installed && installed->GameServer == owner.GameServer) add(installed->GameDataDir);
  if (auto users = db::ListUsers(db)) {
    for (const model::User& u : *users) {
      if (u.Id != owner.Id && u.GameServer == owner.GameServer) add(u.GameDataDir);
    }
  }
  return dirs;
}

// Tables made of what an imported file carried; no pool table (so the ranks are the file's) and
// no icons.
PoolTables carriedTables(const std::vector<db::CarriedName>& carried,
                         std::span<const model::Record> records) {
  std::vector<std::int64_t> items;
  items.reserve(records.size());
  for (const auto& r : records) items.push_back(r.ItemId);
  auto made = service::MakeCarriedTables(carried, items);
  return PoolTables{
      std::move(made.texts), std::move(made.items), std::make_shared<const service::IconMap>(),
      std::make_shared<const service::IconMap>(), std::make_shared<const service::GachaPoolMap>()};
}

// The lookups and records of a user already read, names in the language given: from the
// account's own tables, else from another place that holds them, else from what an imported
// file carried.
Result<PoolRecords> loadFor(db::Database& db, const model::User& owner, std::int64_t userId,
                            std::int64_t poolType, const std::string& lang_code) {
  auto records = db::ListRecords(db, userId, poolType);
  auto tables = tablesIn(owner.GameDataDir, owner.GameServer, lang_code, true);
  bool fromFile = false;
  if (!tables) {
    for (const std::string& dir : otherDirs(db, owner)) {
      if (auto other = tablesIn(dir, owner.GameServer, lang_code, false)) {
        tables = std::move(other);
        break;
      }
    }
  }
  if (!tables && records) {
    auto carried = db::ListCarriedNames(db, userId);
    if (carried && !carried->empty()) {
      tables = carriedTables(*carried, *records);
      fromFile = true;
    }
  }
  if (!tables) return Fail(tables.error());
  if (!records) return LogAndFail(records.error(), ErrorId::RecordList);
  return PoolRecords{std::move(*tables), std::move(*records), fromFile};
}

}  // namespace

Result<PoolRecords> LoadPoolRecords(db::Database& db, std::int64_t userId, std::int64_t poolType) {
  // Store errors while reading the user and the setting go to the page unchanged, unlogged.
  auto user = db::FindUserById(db, userId);
  if (!user) return FailNamed(user.error(), ErrorId::Store);
  // No such user is no error: the tables are then looked for under an empty data directory.
  model::User owner = user->value_or(model::User{});
  auto lang = db::FindSetting(db, "lang");
  if (!lang) return FailNamed(lang.error(), ErrorId::Store);
  std::string lang_code = *lang ? (*lang)->Value : std::string();
  return loadFor(db, owner, userId, poolType, lang_code);
}

Result<PoolRecords> LoadPoolRecordsIn(db::Database& db, std::int64_t userId, std::int64_t poolType,
                                      const std::string& lang) {
  auto user = db::FindUserById(db, userId);
  if (!user) return FailNamed(user.error(), ErrorId::Store);
  return loadFor(db, user->value_or(model::User{}), userId, poolType, lang);
}

}  // namespace tallyglass::handler
