// The names the command line, the exports and the log show come from the page's catalogue: the
// build turns it into a table (tools/name-tables.mjs) and refuses a catalogue that lacks one.
#include "service/statistics/catalogue_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "service/statistics/rarity.h"
#include "support/catalogue_copy.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

namespace fs = std::filesystem;

TEST(CatalogueNames, PoolTypesAndServersInEveryLanguage) {
  struct Case {
    std::int64_t poolType;
    std::string lang;
    std::string want;
  };
  const Case cases[] = {
      {1, "en", "Standard Procurement"}, {3, "zh-CN", "定向采购"},
      {3, "zh-TW", "定向採購"},          {6, "ja", "選択訪問・人形"},
      {8, "kr", "미스터리 박스"},        {8, "ko", "미스터리 박스"},  // the page's code for Korean
      {4, "fr", "Military Upgrade"},  // a language the page lacks reads English
      {9, "en", "Pool type 9"},          {12, "ja", "訪問の種類 12"},
      {-2, "zh-CN", "卡池类型 -2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service::PoolTypeName(c.poolType, c.lang), c.want) << c.poolType << " " << c.lang;
  }
  EXPECT_EQ(service::ServerName("tw", "en"), "Asia");
  EXPECT_EQ(service::ServerName("cn", "zh-CN"), "国服");
  EXPECT_EQ(service::ServerName("kr", "ko"), "한국");
  EXPECT_EQ(service::ServerName("mars", "en"), "mars");
  // The page's column order, the numbers it has names for.
  const auto named = service::NamedPoolTypes();
  EXPECT_EQ(std::vector<std::int64_t>(named.begin(), named.end()),
            (std::vector<std::int64_t>{1, 3, 4, 5, 6, 7, 8}));
}

testing::ProcessResult Generate(const fs::path& out, const fs::path& catalogue,
                                const fs::path& rules = fs::path(TALLYGLASS_SOURCE_DIR) /
                                                        "frontend/src/poolTypeRules.ts") {
  return testing::RunNodeTool("name-tables.mjs", {out.string(), catalogue.string(), rules.string()});
}

TEST(CatalogueNames, TheBuildRefusesACatalogueWithoutANameCppAsksFor) {
  struct Case {
    const char* what;
    const char* file;  // under the catalogue folder
    std::string from, to;
    std::string complaint;
  };
  const Case cases[] = {
      {"a server's name", "locales/ja.ts",
       "    tw: ", "    taiwan: ", "the ja catalogue has no text for server.tw"},
      {"a named pool type", "locales/zh-TW.ts",
       "      7: ", "      77: ", "the zh-TW catalogue has no text for gacha.type.7"},
      {"the number of an unnamed pool type", "locales/kr.ts", "발주 종류 {type}", "발주 종류",
       "the kr text for gacha.type.other lacks {type}"},
      {"an empty name", "messages.ts", "'Mystery Box'", "''",
       "the en catalogue has no text for gacha.type.8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const fs::path catalogue = testing::CopyOfCatalogue(dir.path());
    testing::ReplaceOnce(catalogue / c.file, c.from, c.to);
    const fs::path out = dir.path() / "names.h";
    const auto result = Generate(out, catalogue);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.out.find(c.complaint), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(CatalogueNames, TheCatalogueAsItIsMakesATable) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "names.h";
  const auto result = Generate(out, testing::Catalogue());
  ASSERT_EQ(result.exit_code, 0) << result.out;
  const std::string table = testing::ReadFile(out);
  EXPECT_NE(
      table.find(
          R"({1, {"常规采购", "常規採購", "Standard Procurement", "常駐訪問", "일반 발주"}})"),
      std::string::npos)
      << table;
  // The page's rule of which pool types are contested reaches C++ through the same table.
  EXPECT_NE(table.find("kContestedPoolTypes = {3, 4};"), std::string::npos) << table;
}

// The pool-type rules file as the generator takes it: a list of whole numbers goes into the table
// as it is written; anything else fails the build, naming the rule, and writes no table.
TEST(CatalogueNames, TheContestedPoolTypesComeFromThePagesRulesFile) {
  struct Case {
    const char* what;
    std::string from, to;
    std::string table;  // what the table holds; empty: the build is refused
  };
  const std::string refusal =
      "poolTypeRules.ts has no list of whole numbers for contestedPoolTypes";
  const Case cases[] = {
      {"another list", "[3, 4]", "[3, 4, 9]", "kContestedPoolTypes = {3, 4, 9};"},
      {"an empty list", "[3, 4]", "[]", ""},
      {"a number written as text", "[3, 4]", "[3, '4']", ""},
      {"a fraction", "[3, 4]", "[3, 4.5]", ""},
      {"no list", "contestedPoolTypes", "contested", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const fs::path rules = dir.path() / "poolTypeRules.ts";
    fs::copy_file(fs::path(TALLYGLASS_SOURCE_DIR) / "frontend/src/poolTypeRules.ts", rules);
    testing::ReplaceOnce(rules, c.from, c.to);
    const fs::path out = dir.path() / "names.h";
    const auto result = Generate(out, testing::Catalogue(), rules);
    if (c.table.empty()) {
      EXPECT_NE(result.exit_code, 0);
      EXPECT_NE(result.out.find(refusal), std::string::npos) << result.out;
      EXPECT_FALSE(fs::exists(out));
    } else {
      ASSERT_EQ(result.exit_code, 0) << result.out;
      EXPECT_NE(testing::ReadFile(out).find(c.table), std::string::npos) << testing::ReadFile(out);
    }
  }
}

// The page shows the featured five-star cards for the same pool types that C++ marks pulls up or
// lost in, since both read one list: Targeted Procurement and Military Upgrade, not the standard
// or the beginner's procurement, the custom ones, the mystery box, nor a type the game adds later.
TEST(CatalogueNames, TheContestedPoolTypesAreTheTargetedOnes) {
  for (std::int64_t poolType = 0; poolType <= 9; ++poolType) {
    EXPECT_EQ(service::IsContestedPoolType(poolType), poolType == 3 || poolType == 4) << poolType;
  }
}

}  // namespace
}  // namespace tallyglass
