#include "service/statistics/game_tables.h"

#include <google/protobuf/arena.h>

#include "proto/GachaData.pb.h"
#include "proto/GachaTypeListData.pb.h"
#include "proto/GunData.pb.h"
#include "proto/GunWeaponData.pb.h"
#include "proto/LangPackageTableCnData.pb.h"
#include "proto/LangPackageTableEnusData.pb.h"
#include "proto/LangPackageTableJajpData.pb.h"
#include "proto/LangPackageTableKokrData.pb.h"
#include "proto/LangPackageTableZhtcData.pb.h"
#include "service/statistics/table_cache.h"
#include "service/statistics/table_data.h"

namespace tallyglass::service {
namespace {

// A table decoded onto an arena of its own. The big tables (a hundred thousand texts) then
// allocate as a few large blocks, and a lookup may keep the arena and index the rows in place.
template <class Table>
struct Decoded {
  std::shared_ptr<google::protobuf::Arena> arena;
  Table* table = nullptr;  // owned by arena
};

template <class Table>
Result<Decoded<Table>> Decode(std::string_view bytes, std::string_view path) {
  google::protobuf::ArenaOptions options;
  options.start_block_size = 64 << 10;
  options.max_block_size = 4 << 20;
  Decoded<Table> decoded{std::make_shared<google::protobuf::Arena>(options)};
  decoded.table = google::protobuf::Arena::CreateMessage<Table>(decoded.arena.get());
  if (auto r = service::ParseTableBytes(bytes, *decoded.table, path); !r) return Fail(r.error());
  return decoded;
}

template <class Value>
using Decoder = Result<Value> (*)(std::string_view bytes, std::string_view path);

// The lookup built from the table file name in subDir: from the cache when the file is
// unchanged, else decoded and built anew. slot names the cache entry; by default the file's own.
template <class Value>
Result<std::shared_ptr<const Value>> FromTable(const std::string& gameDataDir,
                                               const std::string& subDir, const std::string& name,
                                               Decoder<Value> decode, std::string slot = {}) {
  std::string path = service::TablePath(gameDataDir, subDir, name);
  if (slot.empty()) slot = name + '\n' + path;
  return CachedTable<Value>(gameDataDir, slot, path,
                            [&](std::string_view bytes) { return decode(bytes, path); });
}

Result<GachaPoolMap> BuildPoolMap(Decoded<GachaData>& decoded) {
  GachaPoolMap pools;
  pools.reserve(decoded.table->units_size());
  for (const Gacha& row : decoded.table->units()) {
    auto pool = ParseGachaPool(row);
    if (!pool) return Fail(pool.error());
    pools[row.id()] = std::move(*pool);
  }
  return pools;
}

Result<std::vector<std::int64_t>> BuildTypeList(Decoded<GachaTypeListData>& decoded) {
  std::vector<std::int64_t> ids;
  ids.reserve(decoded.table->units_size());
  for (const auto& row : decoded.table->units()) ids.push_back(row.id());
  return ids;
}

template <class Table>
IconMap BuildIcons(const Table& table, const char* prefix, const char* suffix) {
  IconMap icons;
  icons.reserve(table.units_size());
  for (const auto& row : table.units()) icons[row.id()] = prefix + row.code() + suffix;
  return icons;
}

Result<IconMap> BuildDollIcons(Decoded<GunData>& decoded) {
  return BuildIcons(*decoded.table, "Avatar_Head_", "UP.png");
}

Result<IconMap> BuildWeaponIcons(Decoded<GunWeaponData>& decoded) {
  return BuildIcons(*decoded.table, "", "_256.png");
}

Result<ItemDataMap> BuildItemIndex(Decoded<ItemData>& decoded) {
  std::vector<ItemDataMap::Entry> entries;
  entries.reserve(decoded.table->units_size());
  for (const Item& row : decoded.table->units()) entries.emplace_back(row.id(), &row);
  return ItemDataMap(std::move(decoded.arena), std::move(entries));
}

template <class Table>
Result<LangDataMap> BuildLangIndex(Decoded<Table>& decoded) {
  std::vector<LangDataMap::Entry> entries;
  entries.reserve(decoded.table->units_size());
  for (const auto& row : decoded.table->units()) entries.emplace_back(row.id(), &row.content());
  return LangDataMap(std::move(decoded.arena), std::move(entries));
}

template <class Value, class Table, Result<Value> (*build)(Decoded<Table>&)>
Result<Value> DecodeAndBuild(std::string_view bytes, std::string_view path) {
  auto decoded = Decode<Table>(bytes, path);
  if (!decoded) return Fail(decoded.error());
  return build(*decoded);
}

template <class Table>
constexpr Decoder<LangDataMap> kLangDecoder =
    &DecodeAndBuild<LangDataMap, Table, &BuildLangIndex<Table>>;

// The language tables by message name, the names LangTableName answers.
Decoder<LangDataMap> LangDecoderFor(std::string_view name) {
  if (name == LangPackageTableCnData::descriptor()->name())
    return kLangDecoder<LangPackageTableCnData>;
  if (name == LangPackageTableZhtcData::descriptor()->name())
    return kLangDecoder<LangPackageTableZhtcData>;
  if (name == LangPackageTableJajpData::descriptor()->name())
    return kLangDecoder<LangPackageTableJajpData>;
  if (name == LangPackageTableKokrData::descriptor()->name())
    return kLangDecoder<LangPackageTableKokrData>;
  if (name == LangPackageTableEnusData::descriptor()->name())
    return kLangDecoder<LangPackageTableEnusData>;
  return nullptr;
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

Result<GachaPoolMap> DecodeGachaPoolMap(std::string_view fileBytes, std::string_view path) {
  return DecodeAndBuild<GachaPoolMap, GachaData, &BuildPoolMap>(fileBytes, path);
}

Result<std::vector<std::int64_t>> DecodeGachaPoolTypeList(std::string_view fileBytes,
                                                          std::string_view path) {
  return DecodeAndBuild<std::vector<std::int64_t>, GachaTypeListData, &BuildTypeList>(fileBytes,
                                                                                      path);
}

Result<IconMap> DecodeDollIconMap(std::string_view fileBytes, std::string_view path) {
  return DecodeAndBuild<IconMap, GunData, &BuildDollIcons>(fileBytes, path);
}

Result<IconMap> DecodeWeaponIconMap(std::string_view fileBytes, std::string_view path) {
  return DecodeAndBuild<IconMap, GunWeaponData, &BuildWeaponIcons>(fileBytes, path);
}

Result<ItemDataMap> DecodeItemDataMap(std::string_view fileBytes, std::string_view path) {
  return DecodeAndBuild<ItemDataMap, ItemData, &BuildItemIndex>(fileBytes, path);
}

Result<LangDataMap> DecodeLangDataMap(std::string_view fileBytes, std::string_view tableName,
                                      std::string_view path) {
  Decoder<LangDataMap> decode = LangDecoderFor(tableName);
  if (!decode) return Fail("no language table is called " + std::string(tableName));
  return decode(fileBytes, path);
}

Result<std::shared_ptr<const GachaPoolMap>> GetGachaPoolMap(const std::string& gameDataDir,
                                                            const std::string& server) {
  return FromTable<GachaPoolMap>(gameDataDir, ServerTableDir(server),
                                 GachaData::descriptor()->name(), &DecodeGachaPoolMap);
}

Result<std::vector<std::int64_t>> GetGachaPoolTypeList(const std::string& gameDataDir) {
  auto list = FromTable<std::vector<std::int64_t>>(
      gameDataDir, "", GachaTypeListData::descriptor()->name(), &DecodeGachaPoolTypeList);
  if (!list) return Fail(list.error());
  return **list;
}

Result<std::shared_ptr<const IconMap>> GetDollIconMap(const std::string& gameDataDir,
                                                      const std::string& server) {
  return FromTable<IconMap>(gameDataDir, ServerTableDir(server), GunData::descriptor()->name(),
                            &DecodeDollIconMap);
}

Result<std::shared_ptr<const IconMap>> GetWeaponIconMap(const std::string& gameDataDir,
                                                        const std::string& server) {
  return FromTable<IconMap>(gameDataDir, ServerTableDir(server),
                            GunWeaponData::descriptor()->name(), &DecodeWeaponIconMap);
}

Result<std::shared_ptr<const ItemDataMap>> GetItemDataMap(const std::string& gameDataDir,
                                                          const std::string& server) {
  return FromTable<ItemDataMap>(gameDataDir, ServerTableDir(server), ItemData::descriptor()->name(),
                                &DecodeItemDataMap);
}

Result<std::shared_ptr<const LangDataMap>> GetLangDataMap(const std::string& gameDataDir,
                                                          const std::string& server,
                                                          const std::string& lang) {
  std::string name = LangTableName(server, lang);
  // One slot per data directory: switching language replaces the table kept for it.
  return FromTable<LangDataMap>(gameDataDir, "", name, LangDecoderFor(name),
                                "lang\n" + gameDataDir);
}

}  // namespace tallyglass::service
