#include "service/game_tables.h"

#include "proto/GachaData.pb.h"
#include "proto/GachaTypeListData.pb.h"
#include "proto/GunData.pb.h"
#include "proto/GunWeaponData.pb.h"
#include "proto/LangPackageTableCnData.pb.h"
#include "proto/LangPackageTableEnusData.pb.h"
#include "proto/LangPackageTableJajpData.pb.h"
#include "proto/LangPackageTableKokrData.pb.h"
#include "proto/LangPackageTableZhtcData.pb.h"
#include "service/table_cache.h"
#include "util/table_data.h"

namespace tallyglass::service {
namespace {

// Decodes the bytes of one table file into a fresh table message of type Table.
template <class Table>
Result<Table> Decode(std::string_view bytes, const std::string& path) {
  Table table;
  if (auto r = util::ParseTableBytes(bytes, table, path); !r) return Fail(r.error());
  return table;
}

// Looks the table of type Table up in the cache, building Value from the decoded table with
// make(table) on a miss. Each table file has a slot of its own.
template <class Value, class Table, class Make>
Result<std::shared_ptr<const Value>> FromTable(const std::string& gameDataDir,
                                               const std::string& subDir, Make&& make) {
  const std::string& name = Table::descriptor()->name();
  std::string path = util::TablePath(gameDataDir, subDir, name);
  return CachedTable<Value>(gameDataDir, name + '\n' + path, path,
                            [&](std::string_view bytes) -> Result<Value> {
                              auto table = Decode<Table>(bytes, path);
                              if (!table) return Fail(table.error());
                              return make(*table);
                            });
}

template <class Table>
Result<IconMap> MakeIconMap(Table& table, const char* prefix, const char* suffix) {
  IconMap icons;
  icons.reserve(table.units_size());
  for (const auto& row : table.units()) icons[row.id()] = prefix + row.code() + suffix;
  return icons;
}

template <class Table>
Result<std::shared_ptr<const LangDataMap>> LangMapFrom(const std::string& gameDataDir) {
  std::string path = util::TablePath(gameDataDir, "", Table::descriptor()->name());
  // One slot per data directory: switching language replaces the table kept for it.
  return CachedTable<LangDataMap>(
      gameDataDir, "lang\n" + gameDataDir, path, [&](std::string_view bytes) -> Result<LangDataMap> {
        auto table = Decode<Table>(bytes, path);
        if (!table) return Fail(table.error());
        LangDataMap texts;
        texts.reserve(table->units_size());
        for (auto& row : *table->mutable_units()) texts[row.id()] = std::move(*row.mutable_content());
        return texts;
      });
}

}  // namespace

std::string ServerTableDir(const std::string& server) { return server == "cn" ? "" : server; }

std::string LangTableName(const std::string& server, const std::string& lang) {
  if (server == "cn") return LangPackageTableCnData::descriptor()->name();
  if (lang == "zh-TW" || lang == "zh-CN") return LangPackageTableZhtcData::descriptor()->name();
  if (lang == "ja") return LangPackageTableJajpData::descriptor()->name();
  if (lang == "kr") return LangPackageTableKokrData::descriptor()->name();
  return LangPackageTableEnusData::descriptor()->name();
}

Result<std::shared_ptr<const GachaPoolMap>> GetGachaPoolMap(const std::string& gameDataDir,
                                                            const std::string& server) {
  return FromTable<GachaPoolMap, GachaData>(
      gameDataDir, ServerTableDir(server), [](GachaData& table) -> Result<GachaPoolMap> {
        GachaPoolMap pools;
        pools.reserve(table.units_size());
        for (const Gacha& row : table.units()) {
          auto pool = ParseGachaPool(row);
          if (!pool) return Fail(pool.error());
          pools[row.id()] = std::move(*pool);
        }
        return pools;
      });
}

Result<std::vector<std::int64_t>> GetGachaPoolTypeList(const std::string& gameDataDir) {
  using List = std::vector<std::int64_t>;
  auto list = FromTable<List, GachaTypeListData>(gameDataDir, "",
                                                 [](GachaTypeListData& table) -> Result<List> {
                                                   List ids;
                                                   ids.reserve(table.units_size());
                                                   for (const auto& row : table.units())
                                                     ids.push_back(row.id());
                                                   return ids;
                                                 });
  if (!list) return Fail(list.error());
  return **list;
}

Result<std::shared_ptr<const IconMap>> GetDollIconMap(const std::string& gameDataDir,
                                                      const std::string& server) {
  return FromTable<IconMap, GunData>(gameDataDir, ServerTableDir(server), [](GunData& table) {
    return MakeIconMap(table, "Avatar_Head_", "UP.png");
  });
}

Result<std::shared_ptr<const IconMap>> GetWeaponIconMap(const std::string& gameDataDir,
                                                        const std::string& server) {
  return FromTable<IconMap, GunWeaponData>(gameDataDir, ServerTableDir(server),
                                           [](GunWeaponData& table) {
                                             return MakeIconMap(table, "", "_256.png");
                                           });
}

Result<std::shared_ptr<const ItemDataMap>> GetItemDataMap(const std::string& gameDataDir,
                                                          const std::string& server) {
  return FromTable<ItemDataMap, ItemData>(
      gameDataDir, ServerTableDir(server), [](ItemData& table) -> Result<ItemDataMap> {
        ItemDataMap items;
        items.reserve(table.units_size());
        for (Item& row : *table.mutable_units()) {
          std::int64_t id = row.id();
          items[id] = std::move(row);
        }
        return items;
      });
}

Result<std::shared_ptr<const LangDataMap>> GetLangDataMap(const std::string& gameDataDir,
                                                          const std::string& server,
                                                          const std::string& lang) {
  std::string name = LangTableName(server, lang);
  if (name == LangPackageTableCnData::descriptor()->name())
    return LangMapFrom<LangPackageTableCnData>(gameDataDir);
  if (name == LangPackageTableZhtcData::descriptor()->name())
    return LangMapFrom<LangPackageTableZhtcData>(gameDataDir);
  if (name == LangPackageTableJajpData::descriptor()->name())
    return LangMapFrom<LangPackageTableJajpData>(gameDataDir);
  if (name == LangPackageTableKokrData::descriptor()->name())
    return LangMapFrom<LangPackageTableKokrData>(gameDataDir);
  return LangMapFrom<LangPackageTableEnusData>(gameDataDir);
}

}  // namespace tallyglass::service
