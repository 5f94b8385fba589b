// The ids of the error replies and the fixed texts C++ sends come from the page's list of ids and
// its catalogue: the build turns them into a header (tools/error-ids.mjs) and refuses a catalogue
// that lacks a fixed text or words it with other values; C++ fills in the values byte for byte.
#include "util/error_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/catalogue_copy.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

namespace fs = std::filesystem;

TEST(ErrorIds, FixedTextsFillInTheirValues) {
  struct Case {
    ErrorId id;
    ErrorValues values;
    std::string name, text;
  };
  const Case cases[] = {
      {ErrorId::Fetch, {}, "fetch", "Failed to fetch gacha record list"},
      {ErrorId::ItemData,
       {{"id", "1027"}},
       "itemData",
       "error occurred when get item data by id:1027"},
      {ErrorId::ShareWrite,
       {{"file", "/s/a.json"}, {"cause", "No space left on device"}},
       "shareWrite",
       "cannot write /s/a.json: No space left on device"},
      // A value is taken as it is, braces and all; a name without a value stays as written.
      {ErrorId::NoFile, {{"file", "{x}"}}, "noFile", "no file was chosen under {x}"},
      {ErrorId::NoFile, {}, "noFile", "no file was chosen under {file}"},
      {ErrorId::Export, {}, "export", "error occurred when export records from db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Error e = ErrorOf(c.id, c.values, ErrorKind::Network);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.id, c.name);
    EXPECT_EQ(e.kind, ErrorKind::Network);
  }
  // A kind this program words itself has no fixed text, only its name.
  EXPECT_EQ(TextOf(ErrorId::File), "");
  EXPECT_EQ(NameOf(ErrorId::File), "file");
  // Named keeps the name a lower layer gave, and the words.
  EXPECT_EQ(Named(ErrorOf(ErrorId::NoBackup, {{"dir", "/b"}}), ErrorId::Restore).id, "noBackup");
  EXPECT_EQ(Named(Error("cannot copy"), ErrorId::Restore).id, "restore");
  EXPECT_EQ(Named(Error("cannot copy"), ErrorId::Restore).text, "cannot copy");
}

testing::ProcessResult Generate(const fs::path& out, const fs::path& catalogue) {
  return testing::RunNodeTool("error-ids.mjs", {out.string(), catalogue.string()});
}

TEST(ErrorIds, TheBuildRefusesACatalogueWithoutAFixedTextCppSends) {
  struct Case {
    const char* what;
    const char* file;  // under the catalogue folder
    std::string from, to;
    std::string complaint;
  };
  const Case cases[] = {
      {"English without a fixed text", "messages.ts",
       "      fetch: 'Failed to fetch gacha record list',\n", "",
       "the en catalogue has no text for errors.text.fetch"},
      {"a language without one", "locales/ja.ts", "      noShare: ", "      noShared: ",
       "the ja catalogue has no text for errors.text.noShare"},
      {"a language that fills in another value", "locales/zh-TW.ts",
       "      noBackup: '沒有可還原的備份：{dir}", "      noBackup: '沒有可還原的備份：{folder}",
       "the zh-TW text for errors.text.noBackup fills in {folder}, English {dir}"},
      {"an id listed twice", "errorIds.ts", "  'other',\n", "  'other',\n  'fetch',\n",
       "fetch is listed twice"},
      {"an id that is no name", "errorIds.ts", "  'other',\n", "  'other',\n  'Other-2',\n",
       "Other-2 is not an id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const fs::path catalogue = testing::CopyOfCatalogue(dir.path());
    testing::ReplaceOnce(catalogue / c.file, c.from, c.to);
    const fs::path out = dir.path() / "error_ids.h";
    const auto result = Generate(out, catalogue);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.out.find(c.complaint), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(ErrorIds, TheCatalogueAsItIsMakesTheHeader) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "error_ids.h";
  const auto result = Generate(out, testing::Catalogue());
  ASSERT_EQ(result.exit_code, 0) << result.out;
  const std::string header = testing::ReadFile(out);
  const char* lines[] = {
      "  Export,\n",
      R"x({"noShare", "no shared folder is set (share DIR sets one)"},)x",
      R"x({"file", ""},)x",
  };
  for (const char* line : lines) EXPECT_NE(header.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace tallyglass
