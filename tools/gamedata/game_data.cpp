#include "gamedata/game_data.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <google/protobuf/unknown_field_set.h>

#include "gamedata/table_writer.h"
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

namespace tallyglass::gamedata {
namespace {

// The standard five-stars: always in the standard pools, never featured, and the ids the
// program treats as non-up when a pull's pool is unknown.
constexpr std::int64_t kStandardDolls[] = {1015, 1021, 1025, 1027, 1029, 1033, 1043};
constexpr std::int64_t kStandardWeapons[] = {10333, 10433, 11016, 11020, 11038, 11044, 11047};
constexpr std::int64_t kPoolTypes[] = {1, 3, 4, 5, 6, 7, 8};
constexpr std::int64_t kTextIdBase = 1'000'000;

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // Uniform in [lo, hi].
  std::int64_t Int(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  double Unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  bool Chance(double p) { return Unit() < p; }
  template <class T>
  const T& Pick(const std::vector<T>& from) {
    return from[static_cast<size_t>(Int(0, static_cast<std::int64_t>(from.size()) - 1))];
  }
  std::string Bytes(size_t n) {
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(engine_() & 0xFF);
    return out;
  }

 private:
  std::mt19937_64 engine_;
};

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

const char* const kSyllables[] = {"ka", "ri", "to",  "ne",  "mi", "ra",  "sel", "dan", "vor", "el",
                                  "lu", "qi", "an",  "ber", "cy", "dra", "fen", "gal", "ho",  "is",
                                  "jo", "ko", "lin", "mar", "no", "pe",  "ros", "sa",  "tev", "ul"};

std::string Word(Random& rng, int syllables) {
  std::string w;
  for (int i = 0; i < syllables; ++i) w += kSyllables[rng.Int(0, std::size(kSyllables) - 1)];
  return w;
}

std::string Capitalised(std::string w) {
  if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

enum class Script { Hans, Hant, Japanese, Korean, Latin };

// A text of about `length` characters in the script of one language table.
std::string Text(Random& rng, Script script, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) {
    switch (script) {
      case Script::Hans:
      case Script::Hant:
        AppendUtf8(out, static_cast<std::uint32_t>(rng.Int(0x4E00, 0x9FA5)));
        if (i % 9 == 8) AppendUtf8(out, 0xFF0C);  // full-width comma
        break;
      case Script::Japanese:
        AppendUtf8(out, static_cast<std::uint32_t>(rng.Chance(0.6)   ? rng.Int(0x3041, 0x3093)
                                                   : rng.Chance(0.5) ? rng.Int(0x30A1, 0x30F3)
                                                                     : rng.Int(0x4E00, 0x9FA5)));
        break;
      case Script::Korean:
        AppendUtf8(out, static_cast<std::uint32_t>(rng.Int(0xAC00, 0xD7A3)));
        if (i % 4 == 3) out += ' ';
        break;
      case Script::Latin:
        if (!out.empty()) out += ' ';
        out += i == 0 ? Capitalised(Word(rng, static_cast<int>(rng.Int(1, 3))))
                      : Word(rng, static_cast<int>(rng.Int(1, 3)));
        break;
    }
  }
  return out;
}

// Fields the game's rows carry beyond what the program declares.
void AddUndeclared(google::protobuf::Message& row, Random& rng, int varints, int texts) {
  auto* unknown = row.GetReflection()->MutableUnknownFields(&row);
  for (int i = 0; i < varints; ++i)
    unknown->AddVarint(60 + i, static_cast<std::uint64_t>(rng.Int(0, 100000)));
  for (int i = 0; i < texts; ++i)
    unknown->AddLengthDelimited(80 + i, Word(rng, static_cast<int>(rng.Int(2, 6))));
}

std::string Filler(Random& rng) { return rng.Bytes(static_cast<size_t>(rng.Int(0, 48))); }

template <class Table>
void WriteLanguage(const std::filesystem::path& dir, Random& rng, Script script, int rows,
                   const std::map<std::int64_t, int>& names, GeneratedGameData& out) {
  Table table;
  table.mutable_units()->Reserve(rows);
  for (int k = 0; k < rows; ++k) {
    std::int64_t id = kTextIdBase + k;
    auto* row = table.add_units();
    row->set_id(id);
    auto name = names.find(id);
    int length = name != names.end() ? name->second : static_cast<int>(rng.Int(2, 28));
    if (script == Script::Latin && name == names.end()) length = static_cast<int>(rng.Int(1, 9));
    row->set_content(Text(rng, script, length));
  }
  out.bytesWritten += std::filesystem::file_size(WriteTable(dir, "", table, Filler(rng)));
}

std::string IdList(const std::vector<std::int64_t>& ids) {
  std::string out;
  for (auto id : ids) out += ":" + std::to_string(id);
  return out;
}

// "5:a:b,4:c,3:d" with the empty ranks left out; now and then written with full-width colons,
// as some of the game's own rows are.
std::string RankList(Random& rng, const std::vector<std::int64_t>& r5,
                     const std::vector<std::int64_t>& r4, const std::vector<std::int64_t>& r3) {
  std::string out;
  for (auto [rank, ids] : {std::pair{5, &r5}, {4, &r4}, {3, &r3}}) {
    if (ids->empty()) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(rank) + IdList(*ids);
  }
  if (rng.Chance(0.1)) {
    std::string wide;
    for (char c : out) {
      if (c == ':')
        wide += "\xEF\xBC\x9A";
      else
        wide += c;
    }
    return wide;
  }
  return out;
}

std::vector<std::int64_t> Sample(Random& rng, const std::vector<std::int64_t>& from, size_t n) {
  std::vector<std::int64_t> out;
  std::set<std::int64_t> seen;
  n = std::min(n, from.size());
  while (out.size() < n) {
    auto id = rng.Pick(from);
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

}  // namespace

bool SizePreset(const std::string& name, GameDataSize& size) {
  if (name == "small") {
    size = GameDataSize{};
    return true;
  }
  if (name == "bench") {
    size = GameDataSize{150'000, 20'000, 2'000, 2'000, 400};
    return true;
  }
  return false;
}

GeneratedGameData WriteGameData(const std::filesystem::path& dir, const GameDataOptions& options) {
  Random rng(options.seed);
  GameDataSize size = options.size;
  size.dolls = std::max<int>(size.dolls, std::size(kStandardDolls) + 2);
  size.weapons = std::max<int>(size.weapons, std::size(kStandardWeapons) + 2);
  size.items = std::max(size.items, size.dolls + size.weapons);
  size.langRows = std::max(size.langRows, size.items);
  size.pools = std::max(size.pools, 1);
  GeneratedGameData out;

  // Dolls and weapons: the standard five-stars first, then the rest by id.
  std::map<std::int64_t, std::int64_t> rank;  // item id -> rank
  std::vector<std::int64_t> limited5_dolls, dolls4, limited5_weapons, weapons4, weapons3;
  for (auto id : kStandardDolls) out.dolls.push_back(id), rank[id] = 5;
  for (std::int64_t id = 1001; static_cast<int>(out.dolls.size()) < size.dolls; ++id) {
    if (rank.contains(id)) continue;
    rank[id] = rng.Chance(0.3) ? 5 : 4;
    out.dolls.push_back(id);
    (rank[id] == 5 ? limited5_dolls : dolls4).push_back(id);
  }
  for (auto id : kStandardWeapons) out.weapons.push_back(id), rank[id] = 5;
  for (std::int64_t id = 10001; static_cast<int>(out.weapons.size()) < size.weapons; ++id) {
    if (rank.contains(id)) continue;
    double roll = rng.Unit();
    rank[id] = roll < 0.25 ? 5 : roll < 0.7 ? 4 : 3;
    out.weapons.push_back(id);
    (rank[id] == 5 ? limited5_weapons : rank[id] == 4 ? weapons4 : weapons3).push_back(id);
  }
  if (limited5_dolls.empty()) limited5_dolls.push_back(kStandardDolls[0]);
  if (limited5_weapons.empty()) limited5_weapons.push_back(kStandardWeapons[0]);
  if (dolls4.empty()) dolls4 = limited5_dolls;
  if (weapons4.empty()) weapons4 = limited5_weapons;
  if (weapons3.empty()) weapons3 = weapons4;

  // Items: every doll and weapon, then materials and the like. Each has a name text.
  ItemData items;
  std::map<std::int64_t, int> name_lengths;  // text id -> length of a name rather than a sentence
  std::int64_t next_text = kTextIdBase;
  auto add_item = [&](std::int64_t id, std::int64_t type, std::int64_t item_rank) {
    Item* item = items.add_units();
    item->set_id(id);
    item->set_type(type);
    item->set_rank(item_rank);
    item->mutable_name()->set_id(next_text);
    name_lengths[next_text++] = static_cast<int>(rng.Int(2, 5));
    AddUndeclared(*item, rng, 3, 1);
  };
  for (auto id : out.dolls) add_item(id, 10, rank[id]);
  for (auto id : out.weapons) add_item(id, 20, rank[id]);
  static constexpr std::int64_t kOtherTypes[] = {30, 40, 41, 50, 60};
  for (std::int64_t id = 20001; items.units_size() < size.items; ++id) {
    add_item(id, kOtherTypes[rng.Int(0, std::size(kOtherTypes) - 1)], rng.Int(1, 5));
  }

  GunData guns;
  for (auto id : out.dolls) {
    Gun* gun = guns.add_units();
    gun->set_id(id);
    gun->set_code(Capitalised(Word(rng, static_cast<int>(rng.Int(2, 3)))) +
                  std::to_string(id % 100));
    AddUndeclared(*gun, rng, 6, 2);
  }
  GunWeaponData weapons;
  static const char* const kKinds[] = {"SMG", "AR", "HG", "MG", "SG", "RF", "BLD"};
  for (auto id : out.weapons) {
    GunWeapon* weapon = weapons.add_units();
    weapon->set_id(id);
    weapon->set_code(std::string("Weapon_") + kKinds[rng.Int(0, std::size(kKinds) - 1)] + "_" +
                     std::to_string(id));
    AddUndeclared(*weapon, rng, 5, 1);
  }

  // Pools: mostly limited doll (3) and weapon (4) banners, a few of the other types.
  const std::vector<std::int64_t> std_dolls(std::begin(kStandardDolls), std::end(kStandardDolls));
  const std::vector<std::int64_t> std_weapons(std::begin(kStandardWeapons),
                                              std::end(kStandardWeapons));
  GachaData pools;
  std::map<std::int64_t, int> per_type;
  for (int i = 0; i < size.pools; ++i) {
    std::int64_t type =
        i < static_cast<int>(std::size(kPoolTypes))
            ? kPoolTypes[i]
            : (rng.Chance(0.85) ? (rng.Chance(0.5) ? 3 : 4)
                                : kPoolTypes[rng.Int(0, std::size(kPoolTypes) - 1)]);
    GeneratedPool pool;
    pool.type = type;
    pool.id = type * 10000 + ++per_type[type];
    Gacha* row = pools.add_units();
    row->set_id(pool.id);
    row->set_type(type);
    auto d4 = Sample(rng, dolls4, 6);
    auto w4 = Sample(rng, weapons4, 8);
    auto w3 = Sample(rng, weapons3, 10);
    if (type == 3) {
      std::int64_t up = rng.Pick(limited5_dolls);
      pool.up = {up};
      pool.rank5 = std_dolls;
      pool.rank5.push_back(up);
      pool.rank4 = d4;
      pool.rank4.insert(pool.rank4.end(), w4.begin(), w4.end());
      pool.rank3 = w3;
      row->set_gunupcharacter(std::to_string(up));
      row->set_ratedesgun(RankList(rng, pool.rank5, d4, {}));
      row->set_ratedesweapon(RankList(rng, {}, w4, w3));
    } else if (type == 4) {
      std::int64_t up = rng.Pick(limited5_weapons);
      auto up4 = Sample(rng, weapons4, 2);
      pool.up = {up};
      pool.up.insert(pool.up.end(), up4.begin(), up4.end());
      pool.rank5 = std_weapons;
      pool.rank5.push_back(up);
      pool.rank4 = w4;
      pool.rank4.insert(pool.rank4.end(), up4.begin(), up4.end());
      pool.rank4.insert(pool.rank4.end(), d4.begin(), d4.end());
      pool.rank3 = w3;
      row->set_weaponupitem("5:" + std::to_string(up) + ",4" + IdList(up4));
      std::vector<std::int64_t> weapon4 = w4;
      weapon4.insert(weapon4.end(), up4.begin(), up4.end());
      row->set_ratedesweapon(RankList(rng, pool.rank5, weapon4, w3));
      row->set_ratedesgun(RankList(rng, {}, d4, {}));
    } else {
      // Standard, beginner and selectable pools: the standard five-stars; the selectable ones
      // (6 to 8) add the player's pick through optionalItem.
      pool.rank5 = std_dolls;
      pool.rank5.insert(pool.rank5.end(), std_weapons.begin(), std_weapons.end());
      if (type >= 6) {
        auto picks = Sample(rng, limited5_dolls, 3);
        for (auto id : picks) row->add_optionalitem(id);
        pool.up = picks;
        pool.rank5.insert(pool.rank5.end(), picks.begin(), picks.end());
      }
      pool.rank4 = d4;
      pool.rank4.insert(pool.rank4.end(), w4.begin(), w4.end());
      pool.rank3 = w3;
      row->set_ratedesgun(RankList(rng, std_dolls, d4, {}));
      row->set_ratedesweapon(RankList(rng, std_weapons, w4, w3));
    }
    AddUndeclared(*row, rng, 8, 3);
    out.pools.push_back(std::move(pool));
  }
  GachaTypeListData types;
  for (auto type : kPoolTypes) {
    GachaTypeList* row = types.add_units();
    row->set_id(type);
    AddUndeclared(*row, rng, 2, 1);
    out.poolTypes.push_back(type);
  }

  // The "cn" server tables at the top of Table, the overseas copy in its folder.
  std::vector<std::string> folders{""};
  if (!options.overseas.empty()) folders.push_back(options.overseas);
  for (const std::string& sub : folders) {
    for (const google::protobuf::Message* table :
         std::initializer_list<const google::protobuf::Message*>{&pools, &guns, &weapons, &items}) {
      out.bytesWritten += std::filesystem::file_size(WriteTable(dir, sub, *table, Filler(rng)));
    }
  }
  out.bytesWritten += std::filesystem::file_size(WriteTable(dir, "", types, Filler(rng)));
  WriteLanguage<LangPackageTableCnData>(dir, rng, Script::Hans, size.langRows, name_lengths, out);
  WriteLanguage<LangPackageTableZhtcData>(dir, rng, Script::Hant, size.langRows, name_lengths, out);
  WriteLanguage<LangPackageTableJajpData>(dir, rng, Script::Japanese, size.langRows, name_lengths,
                                          out);
  WriteLanguage<LangPackageTableKokrData>(dir, rng, Script::Korean, size.langRows, name_lengths,
                                          out);
  WriteLanguage<LangPackageTableEnusData>(dir, rng, Script::Latin, size.langRows, name_lengths,
                                          out);
  return out;
}

std::vector<Pull> GeneratePulls(const GeneratedGameData& data, std::int64_t poolType, int count,
                                std::uint64_t seed, std::int64_t startTime) {
  Random rng(seed);
  std::vector<const GeneratedPool*> banners;
  for (const auto& pool : data.pools) {
    if (pool.type == poolType) banners.push_back(&pool);
  }
  std::vector<Pull> pulls;
  if (banners.empty() || count <= 0) return pulls;
  pulls.reserve(static_cast<size_t>(count));
  int per_banner = std::max(10, count / static_cast<int>(banners.size()));
  int pity5 = 0, pity4 = 0;
  bool guaranteed = false;
  std::int64_t time = startTime;
  for (int i = 0; i < count; ++i) {
    const GeneratedPool& pool =
        *banners[std::min(banners.size() - 1, static_cast<size_t>(i / per_banner))];
    if (i % 10 == 0) time += rng.Int(30, 7200);  // a ten-pull shares one second
    ++pity5;
    ++pity4;
    double p5 = pity5 >= 80 ? 1.0 : pity5 < 58 ? 0.006 : 0.006 + (pity5 - 57) * 0.06;
    std::int64_t item;
    if (rng.Chance(p5)) {
      std::vector<std::int64_t> up5, other5;
      std::set<std::int64_t> up(pool.up.begin(), pool.up.end());
      for (auto id : pool.rank5) (up.contains(id) ? up5 : other5).push_back(id);
      if (!up5.empty() && (guaranteed || other5.empty() || rng.Chance(0.5))) {
        item = rng.Pick(up5);
        guaranteed = false;
      } else {
        item = rng.Pick(other5.empty() ? pool.rank5 : other5);
        guaranteed = !up5.empty();
      }
      pity5 = 0;
    } else if (!pool.rank4.empty() && (pity4 >= 10 || rng.Chance(0.06))) {
      item = rng.Pick(pool.rank4);
      pity4 = 0;
    } else {
      item = rng.Pick(pool.rank3.empty() ? pool.rank4 : pool.rank3);
    }
    std::uint64_t seq =
        pulls.empty() || pulls.back().timestamp != time ? 0 : pulls.back().id % 1000 + 1;
    pulls.push_back(Pull{static_cast<std::uint64_t>(time) * 1000 + seq, pool.id, item, time});
  }
  return pulls;
}

}  // namespace tallyglass::gamedata
