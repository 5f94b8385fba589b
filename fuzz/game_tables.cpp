// The game's table files: the reader (header, skipped bytes, protobuf body) and the lookups built
// from each table. Input: one byte choosing the table, then the bytes of its file.
//
// Beyond not crashing: every lookup answers for each row what the table's last row with that id
// says, and the pool table's id texts parse back to the numbers they print as.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "check.h"
#include "proto/GachaData.pb.h"
#include "proto/GachaTypeListData.pb.h"
#include "proto/GunData.pb.h"
#include "proto/GunWeaponData.pb.h"
#include "proto/ItemData.pb.h"
#include "proto/LangPackageTableCnData.pb.h"
#include "proto/LangPackageTableEnusData.pb.h"
#include "proto/LangPackageTableJajpData.pb.h"
#include "proto/LangPackageTableKokrData.pb.h"
#include "proto/LangPackageTableZhtcData.pb.h"
#include "service/statistics/game_tables.h"
#include "service/statistics/table_data.h"

namespace {

using namespace tallyglass;
using namespace tallyglass::service;

constexpr std::string_view kPath = "fuzz/Table/input.bytes";

// The table decoded by the reader alone, to compare the lookups with.
template <class Table>
bool ReadTable(std::string_view bytes, Table& table) {
  return service::ParseTableBytes(bytes, table, kPath).has_value();
}

void CheckPools(std::string_view bytes) {
  auto pools = DecodeGachaPoolMap(bytes, kPath);
  GachaData table;
  bool read = ReadTable(bytes, table);
  if (!pools) return;
  FUZZ_CHECK(read);
  std::unordered_map<std::int64_t, const Gacha*> last;
  for (const Gacha& row : table.units()) last[row.id()] = &row;
  FUZZ_CHECK(pools->size() == last.size());
  for (const auto& [id, row] : last) {
    auto it = pools->find(id);
    FUZZ_CHECK(it != pools->end());
    auto again = ParseGachaPool(*row);
    FUZZ_CHECK(
        again && again->UpItem == it->second.UpItem && again->Rank5Item == it->second.Rank5Item &&
        again->Rank4Item == it->second.Rank4Item && again->Rank3Item == it->second.Rank3Item);
    for (const IdSet* set : {&it->second.UpItem, &it->second.Rank5Item, &it->second.Rank4Item,
                             &it->second.Rank3Item}) {
      for (std::int64_t v : *set) {
        auto parsed = ParseIdText(std::to_string(v));
        FUZZ_CHECK(parsed && *parsed == v);
      }
    }
  }
}

void CheckTypeList(std::string_view bytes) {
  auto list = DecodeGachaPoolTypeList(bytes, kPath);
  GachaTypeListData table;
  bool read = ReadTable(bytes, table);
  FUZZ_CHECK(list.has_value() == read);
  if (!list) return;
  FUZZ_CHECK(list->size() == static_cast<size_t>(table.units_size()));
  for (int i = 0; i < table.units_size(); ++i) FUZZ_CHECK((*list)[i] == table.units(i).id());
}

template <class Table>
void CheckIcons(std::string_view bytes,
                Result<IconMap> (*decode)(std::string_view, std::string_view),
                std::string_view prefix, std::string_view suffix) {
  auto icons = decode(bytes, kPath);
  Table table;
  bool read = ReadTable(bytes, table);
  FUZZ_CHECK(icons.has_value() == read);
  if (!icons) return;
  std::unordered_map<std::int64_t, std::string> last;
  for (const auto& row : table.units()) last[row.id()] = row.code();
  FUZZ_CHECK(icons->size() == last.size());
  for (const auto& [id, code] : last) {
    auto it = icons->find(id);
    FUZZ_CHECK(it != icons->end());
    FUZZ_CHECK(it->second == std::string(prefix) + code + std::string(suffix));
  }
}

void CheckItems(std::string_view bytes) {
  auto items = DecodeItemDataMap(bytes, kPath);
  ItemData table;
  bool read = ReadTable(bytes, table);
  FUZZ_CHECK(items.has_value() == read);
  if (!items) return;
  std::unordered_map<std::int64_t, const Item*> last;
  for (const Item& row : table.units()) last[row.id()] = &row;
  FUZZ_CHECK(items->size() == last.size());
  for (const auto& [id, row] : last) {
    const Item* found = items->Find(id);
    FUZZ_CHECK(found && found->SerializeAsString() == row->SerializeAsString());
  }
  // Ids the table does not hold are not found: a probe past every row ends empty.
  for (std::int64_t probe : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN, INT64_MAX}) {
    FUZZ_CHECK((items->Find(probe) != nullptr) == last.contains(probe));
  }
}

template <class Table>
void CheckLang(std::string_view bytes) {
  const std::string& name = Table::descriptor()->name();
  auto texts = DecodeLangDataMap(bytes, name, kPath);
  Table table;
  bool read = ReadTable(bytes, table);
  FUZZ_CHECK(texts.has_value() == read);
  if (!texts) return;
  std::unordered_map<std::int64_t, const std::string*> last;
  for (const auto& row : table.units()) last[row.id()] = &row.content();
  FUZZ_CHECK(texts->size() == last.size());
  for (const auto& [id, content] : last) {
    const std::string* found = texts->Find(id);
    FUZZ_CHECK(found && *found == *content);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 10) {
    case 0:
      CheckPools(bytes);
      break;
    case 1:
      CheckTypeList(bytes);
      break;
    case 2:
      CheckIcons<GunData>(bytes, &DecodeDollIconMap, "Avatar_Head_", "UP.png");
      break;
    case 3:
      CheckIcons<GunWeaponData>(bytes, &DecodeWeaponIconMap, "", "_256.png");
      break;
    case 4:
      CheckItems(bytes);
      break;
    case 5:
      CheckLang<LangPackageTableCnData>(bytes);
      break;
    case 6:
      CheckLang<LangPackageTableZhtcData>(bytes);
      break;
    case 7:
      CheckLang<LangPackageTableJajpData>(bytes);
      break;
    case 8:
      CheckLang<LangPackageTableKokrData>(bytes);
      break;
    case 9:
      CheckLang<LangPackageTableEnusData>(bytes);
      break;
  }
  return 0;
}
