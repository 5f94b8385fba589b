#include "service/statistics/game_tables.h"

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "gamedata/table_writer.h"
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
#include "support/temp_dir.h"

namespace tallyglass::service {
namespace {

using gamedata::WriteTable;
using testing::TempDir;
using Ids = std::set<std::int64_t>;

Ids Sorted(const IdSet& s) { return Ids(s.begin(), s.end()); }

template <class Table>
Table LangTable(std::initializer_list<std::pair<std::int64_t, const char*>> rows) {
  Table table;
  for (auto [id, text] : rows) {
    auto* row = table.add_units();
    row->set_id(id);
    row->set_content(text);
  }
  return table;
}

TEST(ParseIdText, WholeDecimalIntegersOnly) {
  // clang-format off
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;  // nullopt: an error naming the text
  } cases[] = {
      {"1027", 1027},
      {"+1027", 1027},
      {"-5", -5},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5a", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\xef\xbc\x91", std::nullopt},  // a full-width digit
  };
  // clang-format on
  for (const auto& c : cases) {
    auto got = ParseIdText(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().text;
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_NE(got.error().text.find("\"" + std::string(c.text) + "\""), std::string::npos)
          << got.error().text;
    }
  }
  EXPECT_EQ(ParseIdText("12a").error().text, "parsing \"12a\": invalid syntax");
  EXPECT_EQ(ParseIdText("9223372036854775808").error().text,
            "parsing \"9223372036854775808\": value out of range");
}

TEST(GetGachaPoolMap, TextRules) {
  // clang-format off
  struct Case {
    const char* name;
    const char* gun_up;
    const char* weapon_up;
    const char* rate_gun;
    const char* rate_weapon;
    std::vector<std::int64_t> optional;
    Ids up, r5, r4, r3;
    const char* error;  // part of the error text, when the map fails
  } cases[] = {
      {"all three ranks", "", "", "5:1001:1002,4:2001,3:3001:3002", "", {}, {}, {1001, 1002}, {2001}, {3001, 3002}, nullptr},
      {"full-width colons", "", "", "5\xef\xbc\x9a" "1001\xef\xbc\x9a" "1002", "", {}, {}, {1001, 1002}, {}, {}, nullptr},
      {"empty and unknown parts ignored", "", "", "5:1001,,6:7", "", {}, {}, {1001}, {}, {}, nullptr},
      {"prefix with nothing after", "", "", "5:", "", {}, {}, {}, {}, {}, "parsing \"\": invalid syntax"},
      {"chained prefixes", "", "", "5:4:7", "", {}, {}, {4, 7}, {7}, {}, nullptr},
      {"weapon rank list", "", "", "", "5:11001,4:12001:12002,3:13001", {}, {}, {11001}, {12001, 12002}, {13001}, nullptr},
      {"gun and weapon lists merge", "", "", "5:1021,4:1001", "5:11021,4:11001", {}, {}, {1021, 11021}, {1001, 11001}, {}, nullptr},
      {"bad id in weapon list", "", "", "", "4:12001:x", {}, {}, {}, {}, {}, "parsing \"x\""},
      {"weapon up with prefixes", "", "5:11001,5:11002", "", "", {}, {11001, 11002}, {}, {}, {}, nullptr},
      {"weapon up without prefix", "", "11001", "", "", {}, {11001}, {}, {}, {}, nullptr},
      {"weapon up trailing comma", "", "11001,", "", "", {}, {}, {}, {}, {}, "parsing \"\""},
      {"weapon up prefixes stripped 3, 4, 5 in order", "", "3:4:5:11001", "", "", {}, {11001}, {}, {}, {}, nullptr},
      {"weapon up 5 then 4 is not stripped again", "", "5:4:11001", "", "", {}, {4, 11001}, {}, {}, {}, nullptr},
      {"weapon up several per part", "", "5:11001:11002,11003", "", "", {}, {11001, 11002, 11003}, {}, {}, {}, nullptr},
      {"weapon up full-width", "", "5\xef\xbc\x9a" "11001", "", "", {}, {11001}, {}, {}, {}, nullptr},
      {"gun up", "1027", "", "", "", {}, {1027}, {}, {}, {}, nullptr},
      {"gun up parsed whole", "1027:1029", "", "", "", {}, {}, {}, {}, {}, "parsing \"1027:1029\""},
      {"gun up with space", "1027 ", "", "", "", {}, {}, {}, {}, {}, "parsing \"1027 \""},
      {"optional items are up and five-star", "", "", "", "", {1021, 1025}, {1021, 1025}, {1021, 1025}, {}, {}, nullptr},
      {"empty row", "", "", "", "", {}, {}, {}, {}, {}, nullptr},
      {"up items are five-star only when listed", "1027", "11047", "5:1021,4:1027", "", {1033}, {1027, 11047, 1033}, {1021, 1033}, {1027}, {}, nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    GachaData table;
    Gacha* row = table.add_units();
    row->set_id(3001);
    row->set_type(1);
    row->set_gunupcharacter(c.gun_up);
    row->set_weaponupitem(c.weapon_up);
    row->set_ratedesgun(c.rate_gun);
    row->set_ratedesweapon(c.rate_weapon);
    for (auto id : c.optional) row->add_optionalitem(id);
    WriteTable(dir.path(), "", table);
    auto pools = GetGachaPoolMap(dir.path().string(), "cn");
    if (c.error) {
      ASSERT_FALSE(pools);
      EXPECT_NE(pools.error().text.find(c.error), std::string::npos) << pools.error().text;
      continue;
    }
    ASSERT_TRUE(pools) << pools.error().text;
    ASSERT_EQ((*pools)->size(), 1u);
    const GachaPoolInfo& pool = (*pools)->at(3001);
    EXPECT_EQ(Sorted(pool.UpItem), c.up);
    EXPECT_EQ(Sorted(pool.Rank5Item), c.r5);
    EXPECT_EQ(Sorted(pool.Rank4Item), c.r4);
    EXPECT_EQ(Sorted(pool.Rank3Item), c.r3);
  }
}

TEST(GetGachaPoolMap, OneBadRowFailsTheWholeMapAndLaterRowsWin) {
  TempDir dir;
  GachaData table;
  auto* first = table.add_units();
  first->set_id(1);
  first->set_gunupcharacter("1027");
  auto* again = table.add_units();
  again->set_id(1);
  again->set_gunupcharacter("1029");
  WriteTable(dir.path(), "", table);
  auto pools = GetGachaPoolMap(dir.path().string(), "cn");
  ASSERT_TRUE(pools) << pools.error().text;
  EXPECT_EQ(Sorted((*pools)->at(1).UpItem), Ids{1029});

  table.add_units()->set_ratedesweapon("5:oops");
  WriteTable(dir.path(), "", table);
  pools = GetGachaPoolMap(dir.path().string(), "cn");
  ASSERT_FALSE(pools);
  EXPECT_EQ(pools.error().text, "parsing \"oops\": invalid syntax");
}

// A data directory with a "cn" table set at the top and a "us" set in its folder, each row
// marked with where it came from, and the five language tables.
class TableLocations : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"", "us"}) {
      std::string mark = *sub ? "US" : "CN";
      GachaData pools;
      pools.add_units()->set_id(*sub ? 2 : 1);
      WriteTable(dir_.path(), sub, pools);
      GunData guns;
      auto* gun = guns.add_units();
      gun->set_id(1027);
      gun->set_code(mark);
      WriteTable(dir_.path(), sub, guns);
      GunWeaponData weapons;
      auto* weapon = weapons.add_units();
      weapon->set_id(11047);
      weapon->set_code(mark);
      WriteTable(dir_.path(), sub, weapons);
      ItemData items;
      auto* item = items.add_units();
      item->set_id(1027);
      item->set_rank(*sub ? 4 : 5);
      WriteTable(dir_.path(), sub, items);
    }
    GachaTypeListData types;
    for (std::int64_t id : {1, 3, 4, 3, 8}) types.add_units()->set_id(id);
    WriteTable(dir_.path(), "", types);
    WriteTable(dir_.path(), "", LangTable<LangPackageTableCnData>({{1, "cn"}}));
    WriteTable(dir_.path(), "", LangTable<LangPackageTableZhtcData>({{1, "zhtc"}}));
    WriteTable(dir_.path(), "", LangTable<LangPackageTableJajpData>({{1, "jajp"}}));
    WriteTable(dir_.path(), "", LangTable<LangPackageTableKokrData>({{1, "kokr"}}));
    WriteTable(dir_.path(), "", LangTable<LangPackageTableEnusData>({{1, "enus"}}));
  }
  std::string Dir() const { return dir_.path().string(); }
  TempDir dir_;
};

TEST_F(TableLocations, ServerPicksTheFolder) {
  struct Case {
    const char* server;
    std::int64_t pool;
    const char* mark;
    std::int64_t rank;
  } cases[] = {{"cn", 1, "CN", 5}, {"us", 2, "US", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    auto pools = GetGachaPoolMap(Dir(), c.server);
    ASSERT_TRUE(pools) << pools.error().text;
    EXPECT_TRUE((*pools)->contains(c.pool));
    auto dolls = GetDollIconMap(Dir(), c.server);
    ASSERT_TRUE(dolls) << dolls.error().text;
    EXPECT_EQ((*dolls)->at(1027), std::string("Avatar_Head_") + c.mark + "UP.png");
    auto weapons = GetWeaponIconMap(Dir(), c.server);
    ASSERT_TRUE(weapons) << weapons.error().text;
    EXPECT_EQ((*weapons)->at(11047), std::string(c.mark) + "_256.png");
    auto items = GetItemDataMap(Dir(), c.server);
    ASSERT_TRUE(items) << items.error().text;
    ASSERT_TRUE((*items)->contains(1027));
    EXPECT_EQ((*items)->Find(1027)->rank(), c.rank);
    // The pool types are the same for every server and keep order and duplicates.
    auto types = GetGachaPoolTypeList(Dir());
    ASSERT_TRUE(types) << types.error().text;
    EXPECT_EQ(*types, (std::vector<std::int64_t>{1, 3, 4, 3, 8}));
  }
  // Other overseas servers have folders of their own; "jp" has none here.
  auto missing = GetGachaPoolMap(Dir(), "jp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "open " + (dir_ / "Table/jp/GachaData.bytes").string() + ": No such file or directory");
  // "CN" is not "cn": the comparison is exact, so it is a folder name.
  EXPECT_FALSE(GetItemDataMap(Dir(), "CN"));
}

TEST_F(TableLocations, LanguageTableChoice) {
  // clang-format off
  struct Case {
    const char* server;
    const char* lang;
    const char* want;
  } cases[] = {
      {"cn", "en", "cn"},     {"cn", "", "cn"},       {"cn", "ja", "cn"},
      {"us", "zh-TW", "zhtc"}, {"us", "zh-CN", "zhtc"}, {"jp", "ja", "jajp"},
      {"kr", "kr", "kokr"},   {"us", "en", "enus"},   {"us", "", "enus"},
      {"us", "EN", "enus"},   {"us", "ko", "enus"},   {"us", "JA", "enus"},
      {"us", "zh-tw", "enus"}, {"tw", "zh-TW ", "enus"}, {"CN", "ja", "jajp"},
      {"", "kr", "kokr"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server) + "/" + c.lang);
    auto texts = GetLangDataMap(Dir(), c.server, c.lang);
    ASSERT_TRUE(texts) << texts.error().text;
    ASSERT_TRUE((*texts)->contains(1));
    EXPECT_EQ(*(*texts)->Find(1), c.want);
  }
}

TEST(GameTables, EmptyTablesAndLaterRowsWin) {
  TempDir dir;
  WriteTable(dir.path(), "", GachaTypeListData());
  WriteTable(dir.path(), "",
             LangTable<LangPackageTableEnusData>({{1, "old"}, {2, "two"}, {1, "new"}}));
  GunData guns;
  for (auto [id, code] : {std::pair{1027, "A"}, {1029, "B"}, {1027, "C"}}) {
    auto* gun = guns.add_units();
    gun->set_id(id);
    gun->set_code(code);
  }
  WriteTable(dir.path(), "", guns);
  auto types = GetGachaPoolTypeList(dir.path().string());
  ASSERT_TRUE(types) << types.error().text;
  EXPECT_TRUE(types->empty());
  auto texts = GetLangDataMap(dir.path().string(), "us", "en");
  ASSERT_TRUE(texts);
  std::vector<std::pair<std::int64_t, std::string>> rows;
  for (auto [id, text] : **texts) rows.emplace_back(id, *text);
  EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::string>>{{1, "new"}, {2, "two"}}));
  EXPECT_EQ((*texts)->Find(3), nullptr);
  auto dolls = GetDollIconMap(dir.path().string(), "cn");
  ASSERT_TRUE(dolls);
  EXPECT_EQ(**dolls, (IconMap{{1027, "Avatar_Head_CUP.png"}, {1029, "Avatar_Head_BUP.png"}}));
}

// The cache must never hide a change of the game's files from the next call.
class TableCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { SharedTableCache().Clear(); }
  void WriteTexts(const TempDir& dir, const char* text) {
    WriteTable(dir.path(), "", LangTable<LangPackageTableEnusData>({{1, text}}));
  }
  std::string Text(const TempDir& dir) {
    auto texts = GetLangDataMap(dir.path().string(), "us", "en");
    if (!texts) return "error: " + texts.error().text;
    const std::string* text = (*texts)->Find(1);
    return text ? *text : "missing";
  }
};

TEST_F(TableCacheTest, EveryChangeOfTheFileIsSeenByTheNextCall) {
  TempDir dir;
  WriteTexts(dir, "first");
  auto a = GetLangDataMap(dir.path().string(), "us", "en");
  auto b = GetLangDataMap(dir.path().string(), "us", "en");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get()) << "an unchanged file is served from the cache";

  WriteTexts(dir, "other");  // replaced by rename, same size
  EXPECT_EQ(Text(dir), "other");

  // Rewritten in place, same size, same inode: only the modification time tells.
  auto path = dir / "Table/LangPackageTableEnusData.bytes";
  const auto before = std::filesystem::last_write_time(path);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes = testing::ReadFile(path);
    bytes.replace(bytes.find("other"), 5, "third");
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::last_write_time(path, before + std::chrono::nanoseconds(1));
  EXPECT_EQ(Text(dir), "third");

  std::filesystem::remove(path);
  EXPECT_NE(Text(dir).find("No such file or directory"), std::string::npos);
  WriteTexts(dir, "back");
  EXPECT_EQ(Text(dir), "back");

  // A broken rewrite is an error, not the last good table.
  testing::WriteFile(path, "\x01");
  EXPECT_NE(Text(dir).find("shorter than its 4-byte header"), std::string::npos);
}

TEST_F(TableCacheTest, HoldsOnlyTheDirectoriesAndLanguageInUse) {
  TempDir dirs[3];
  for (auto& d : dirs) {
    WriteTexts(d, "en");
    WriteTable(d.path(), "", LangTable<LangPackageTableJajpData>({{1, "ja"}}));
    WriteTable(d.path(), "", GachaTypeListData());
  }
  for (auto& d : dirs) {
    ASSERT_TRUE(GetGachaPoolTypeList(d.path().string()));
    EXPECT_EQ(Text(d), "en");
  }
  EXPECT_EQ(SharedTableCache().Size(), 2 * TableCache::kMaxDataDirs);
  // Switching language replaces the language table kept for that directory.
  auto ja = GetLangDataMap(dirs[2].path().string(), "us", "ja");
  ASSERT_TRUE(ja);
  EXPECT_EQ(*(*ja)->Find(1), "ja");
  EXPECT_EQ(SharedTableCache().Size(), 2 * TableCache::kMaxDataDirs);
}

TEST_F(TableCacheTest, ConcurrentCallsWhileTheFileChanges) {
  TempDir dir;
  WriteTexts(dir, "aaaa");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) WriteTexts(dir, i % 2 ? "aaaa" : "bbbb");
    stop = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string text = Text(dir);
        if (text != "aaaa" && text != "bbbb") ++bad;
      }
    });
  }
  writer.join();
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad, 0);
  WriteTexts(dir, "cccc");
  EXPECT_EQ(Text(dir), "cccc");
}

}  // namespace
}  // namespace tallyglass::service
