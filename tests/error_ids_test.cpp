// The ids of the error replies and the fixed texts C++ sends come from the page's list of ids and
// its catalogue: the build turns them into a header (tools/error-ids.mjs) and refuses a catalogue
// that lacks a fixed text or words it with other values; C++ fills in the values byte for byte.
#include "util/error_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/run_process.h"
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

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Replace(const fs::path& path, const std::string& from, const std::string& to) {
  std::string text = ReadAll(path);
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " is not in " << path;
  text.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

testing::ProcessResult Generate(const fs::path& out, const fs::path& catalogue) {
  const std::string script = std::string(TALLYGLASS_SOURCE_DIR) + "/tools/error-ids.mjs";
  return testing::RunProcess(
      {"/bin/sh", "-c", "node \"$0\" \"$1\" \"$2\" 2>&1", script, out.string(), catalogue.string()},
      fs::current_path());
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
    const fs::path catalogue = dir.path() / "i18n";
    fs::copy(fs::path(TALLYGLASS_SOURCE_DIR) / "frontend/src/i18n", catalogue,
             fs::copy_options::recursive);
    Replace(catalogue / c.file, c.from, c.to);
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
  const auto result = Generate(out, fs::path(TALLYGLASS_SOURCE_DIR) / "frontend/src/i18n");
  ASSERT_EQ(result.exit_code, 0) << result.out;
  const std::string header = ReadAll(out);
  const char* lines[] = {
      "  Export,\n",
      R"x({"noShare", "no shared folder is set (share DIR sets one)"},)x",
      R"x({"file", ""},)x",
  };
  for (const char* line : lines) EXPECT_NE(header.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace tallyglass
