#include "handler/manual_pulls.h"

#include <algorithm>

#include "db/settings.h"
#include "db/users.h"
#include "handler/failure.h"
#include "logger/logger.h"
#include "service/history/interchange.h"
#include "service/history/manual_pulls.h"
#include "service/statistics/game_tables.h"

namespace tallyglass::handler {
namespace {

constexpr const char* kAddFailed = "error occurred when add records to db";
constexpr const char* kRemoveFailed = "error occurred when remove records from db";

// The stored account, or the answer to the page: a store error logged behind a text of ours.
Result<model::User> userOf(db::Database& db, std::int64_t userId, ErrorId failed,
                           const char* failedText) {
  auto user = db::FindUserById(db, userId);
  if (!user) return LogAndFailAs(user.error(), failed, failedText);
  if (!*user) {
    return FailNamed(Error("no stored account has the id " + std::to_string(userId)),
                     ErrorId::NoAccount);
  }
  return **user;
}

// A choice the form should not have offered, in the words of the rule it breaks.
std::unexpected<Error> entryRefused(std::string why) {
  return FailNamed(Error(std::move(why)), ErrorId::ManualEntry);
}

}  // namespace

void to_json(Json& j, const ManualOptions& o) {
  j = Json::object();
  j["timezone"] = o.Timezone;
  j["pools"] = Json::array();
  for (const ManualPool& p : o.Pools) {
    Json items = Json::array();
    for (const ManualItem& i : p.Items) {
      items.push_back(Json{{"ItemId", i.ItemId}, {"Name", i.Name}, {"Rank", i.Rank}});
    }
    j["pools"].push_back(Json{{"PoolId", p.PoolId}, {"Name", p.Name}, {"Items", std::move(items)}});
  }
}

void to_json(Json& j, const AddedPulls& a) {
  j = Json::object();
  j["Ids"] = a.Ids;
}

void to_json(Json& j, const RemovedPulls& r) {
  j = Json::object();
  j["Removed"] = r.Removed;
}

Result<ManualOptions> ManualPulls::GetManualOptions(std::int64_t userId, std::int64_t poolType) {
  auto user = userOf(db_, userId, ErrorId::GetUser, "error occurred when get user from db");
  if (!user) return Fail(user.error());
  auto lang = db::FindSetting(db_, "lang");
  if (!lang) return LogAndFail(lang.error(), ErrorId::SettingByKey, {{"key", "lang"}});
  const std::string& dir = user->GameDataDir;
  const std::string& server = user->GameServer;
  auto pools = service::GetGachaPoolMap(dir, server);
  if (!pools) return LogAndFail(pools.error(), ErrorId::PoolMap);
  auto items = service::GetItemDataMap(dir, server);
  if (!items) return LogAndFail(items.error(), ErrorId::ItemMap);
  auto texts = service::GetLangDataMap(dir, server, *lang ? (*lang)->Value : std::string());
  if (!texts) return LogAndFail(texts.error(), ErrorId::LangMap);

  auto nameOf = [&](std::int64_t itemId) -> std::string {
    const Item* item = (*items)->Find(itemId);
    if (!item || !item->has_name()) return {};
    const std::string* text = (*texts)->Find(item->name().id());
    return text ? *text : std::string();
  };
  ManualOptions options;
  options.Timezone = service::ServerTimezone(server);
  for (const auto& [poolId, info] : **pools) {
    if (info.Type != poolType) continue;
    ManualPool pool;
    pool.PoolId = poolId;
    for (std::int64_t up : info.UpItem) {
      std::string name = nameOf(up);
      if (name.empty()) continue;
      pool.Name += (pool.Name.empty() ? "" : " / ") + name;
    }
    for (auto [rank, set] :
         {std::pair{5, &info.Rank5Item}, {4, &info.Rank4Item}, {3, &info.Rank3Item}}) {
      for (std::int64_t id : *set) {
        // An item listed under two ranks shows once, under the higher.
        if (std::ranges::find(pool.Items, id, &ManualItem::ItemId) != pool.Items.end()) continue;
        pool.Items.push_back(ManualItem{id, nameOf(id), rank});
      }
    }
    options.Pools.push_back(std::move(pool));
  }
  std::ranges::sort(options.Pools, {}, &ManualPool::PoolId);
  return options;
}

Result<AddedPulls> ManualPulls::AddPulls(std::int64_t userId, std::int64_t poolType,
                                         std::int64_t poolId, std::int64_t timestamp,
                                         std::vector<std::int64_t> itemIds) {
  service::ManualEntry entry{userId, poolType, poolId, timestamp, std::move(itemIds)};
  if (auto refused = service::CheckManualEntry(entry)) return entryRefused(*refused);
  auto user = userOf(db_, userId, ErrorId::AddPulls, kAddFailed);
  if (!user) return Fail(user.error());
  auto typeRefused = service::CheckManualPoolType(user->GameDataDir, poolType);
  if (!typeRefused) {
    return LogAndFailAs(typeRefused.error(), ErrorId::ManualPoolTypes,
                        "error occurred when get gacha pool type list");
  }
  if (*typeRefused) return entryRefused(**typeRefused);
  auto ids = service::AddManualPulls(db_, entry);
  if (!ids) return LogAndFailAsUnlessFull(ids.error(), ErrorId::AddPulls, kAddFailed);
  shared_.HistoryChanged("add");
  return AddedPulls{std::move(*ids)};
}

Result<RemovedPulls> ManualPulls::RemovePulls(std::int64_t userId, std::int64_t poolType,
                                              std::vector<std::int64_t> recordIds) {
  if (recordIds.empty()) return entryRefused("give at least one record id");
  std::vector<std::uint64_t> ids;
  for (std::int64_t id : recordIds) {
    if (id <= 0) return entryRefused("no pull " + std::to_string(id) + " is stored");
    ids.push_back(static_cast<std::uint64_t>(id));
  }
  auto user = userOf(db_, userId, ErrorId::RemovePulls, kRemoveFailed);
  if (!user) return Fail(user.error());
  service::RemovalRefused refused;
  refused.RecordId = 0;
  auto removed = service::RemoveManualPulls(db_, userId, poolType, ids, &refused);
  if (!removed) {
    if (refused.RecordId != 0) {
      return Fail(refused.Stored ? ErrorId::NotHandEntered : ErrorId::NoSuchPull,
                  {{"id", std::to_string(refused.RecordId)}});
    }
    return LogAndFailAs(removed.error(), ErrorId::RemovePulls, kRemoveFailed);
  }
  shared_.HistoryChanged("remove");
  return RemovedPulls{*removed};
}

void ManualPulls::Bind(Registry& registry) {
  registry.Bind("handler.App.GetManualOptions", this, &ManualPulls::GetManualOptions);
  registry.Bind("handler.App.AddPulls", this, &ManualPulls::AddPulls);
  registry.Bind("handler.App.RemovePulls", this, &ManualPulls::RemovePulls);
}

}  // namespace tallyglass::handler
