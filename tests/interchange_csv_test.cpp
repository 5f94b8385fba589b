// The CSV table read back for an import: the export's own table gives the same file as the JSON
// export of the same store, and what the reader refuses names the line and the column.
#include "service/history/interchange_csv.h"

#include <algorithm>
#include <cctype>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/records.h"
#include "db/users.h"
#include "service/history/export.h"
#include "service/history/import.h"
#include "service/history/merge.h"
#include "support/db_fixture.h"

namespace tallyglass::service {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
const std::string kHeader = std::string(kCsvHeader) + "\r\n";

// What the merge sees of a file: per account, its pulls in order.
std::vector<std::pair<std::string, std::vector<InterchangePull>>> Pulls(const InterchangeFile& f) {
  std::vector<std::pair<std::string, std::vector<InterchangePull>>> out;
  for (const auto& a : f.Accounts) out.emplace_back(std::to_string(a.Uid) + " " + a.Server, a.List);
  return out;
}

class CsvImport : public testing::DbTest {
 protected:
  // Two accounts, two pool types, a ten-pull in one second, and pool types the game's table
  // does not name.
  void SetUp() override {
    DbTest::SetUp();
    auto cn = db::InsertUser(*db_, model::User{0, 100200300, "cn", "", ""});
    auto us = db::InsertUser(*db_, model::User{0, 7, "us", "", ""});
    ASSERT_TRUE(cn && us);
    std::vector<model::Record> records;
    for (int i = 0; i < 10; ++i)
      records.push_back({RecordId(1734000000, i), *cn, 3, 30, 100 + i, 1734000000});
    records.push_back({RecordId(1734000100, 0), *cn, 1, 10, 2001, 1734000100});
    records.push_back({RecordId(1734000200, 0), *cn, 9, 90, 2002, 1734000200});
    records.push_back({RecordId(1700000000, 0), *us, 4, 40, 1029, 1700000000});
    ASSERT_TRUE(db::InsertRecords(*db_, records));
  }

  std::string Export(ExportFormat format) {
    auto bytes = ExportBytes(*db_, ExportOptions{format, "ja", std::nullopt, 1765950000});
    EXPECT_TRUE(bytes) << bytes.error().text;
    return bytes.value_or("");
  }
};

TEST_F(CsvImport, TheCsvExportReadsAsTheJsonExportOfTheSameStore) {
  auto json = ReadImportFile(Export(ExportFormat::Json));
  auto csv = ReadImportFile(Export(ExportFormat::Csv));
  ASSERT_TRUE(json) << json.error().text;
  ASSERT_TRUE(csv) << csv.error().text;
  EXPECT_EQ(Pulls(*csv), Pulls(*json));
  EXPECT_EQ(csv->Accounts[0].Timezone, 8);

  // Imported into the store it came from: all there, nothing added; into an empty one: all added.
  auto again = PreviewImport(*db_, *csv);
  ASSERT_TRUE(again) << again.error().text;
  for (const auto& c : again->Counts) EXPECT_EQ(c.Added, 0) << c.PoolType;
  testing::TempDir other;
  auto empty = db::Database::Open((other / "Tallyglass.db").string());
  ASSERT_TRUE(empty);
  auto imported = ImportInterchange(**empty, *csv);
  ASSERT_TRUE(imported) << imported.error().text;
  EXPECT_EQ(imported->Counts.size(), 4u);
  for (const auto& c : imported->Counts) EXPECT_EQ(c.Added, c.InFile) << c.PoolType;
  auto back =
      ExportBytes(**empty, ExportOptions{ExportFormat::Csv, "ja", std::nullopt, 1765950000});
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Export(ExportFormat::Csv));
}

TEST(CsvRead, FieldsAsSpreadsheetsWriteThem) {
  // Quoted fields with commas, quotes and a line break; LF line ends; no byte-order mark; a blank
  // line at the end; a pull placed only by its time at its timezone.
  const std::string text = std::string(kCsvHeader) +
                           "\n5,jp,3,\"a, \"\"b\"\"\",1,1734000000,,9,30,1025,\"two\nlines\",5\n"
                           "5,jp,3,x,,,2024-12-12 19:40:01,9,30,1026,,\n\n";
  auto file = ReadImportFile(text);
  ASSERT_TRUE(file) << file.error().text;
  ASSERT_EQ(file->Accounts.size(), 1u);
  EXPECT_THAT(file->Accounts[0].List,
              ::testing::ElementsAre(InterchangePull{3, 30, 1025, 1734000000},
                                     InterchangePull{3, 30, 1026, 1734000001}));
}

// What LibreOffice, R's write.csv and Python's QUOTE_ALL write: every field quoted, the header's
// names too. Beside them the edge cases of the public CSV suites, in the name column the reader
// passes over: quotes, commas, line breaks of either kind, an empty quoted field, UTF-8, JSON.
TEST(CsvRead, TablesWithEveryFieldQuotedAndTheSuitesEdgeCases) {
  std::string quotedHeader;
  for (std::string_view rest = kCsvHeader; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    quotedHeader +=
        (quotedHeader.empty() ? "\"" : ",\"") + std::string(rest.substr(0, comma)) + "\"";
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  for (const std::string& name :
       {std::string("\"plain\""), std::string("\"comma, in quotes\""),
        std::string("\"escaped \"\"quotes\"\"\""), std::string("\"new\nline\""),
        std::string("\"crlf\r\nline\""), std::string("\"\""),
        std::string("\"\xE7\x8E\x9B\xE5\xB0\x94\""), std::string("\"{\"\"a\"\": [1, 2]}\"")}) {
    for (const std::string& header : {quotedHeader, std::string(kCsvHeader)}) {
      const std::string text =
          header +
          "\r\n\"5\",\"jp\",\"3\",\"x\",\"1\",\"1734000000\",\"\",\"9\",\"30\","
          "\"1025\"," +
          name + ",\"5\"";
      auto file = ReadImportFile(text);
      ASSERT_TRUE(file) << name << ": " << file.error().text;
      ASSERT_EQ(file->Accounts.size(), 1u);
      EXPECT_THAT(file->Accounts[0].List,
                  ::testing::ElementsAre(InterchangePull{3, 30, 1025, 1734000000}));
    }
  }
}

// A table in another shape is told what shape it has and what the program reads.
TEST(CsvRead, ATableInAnotherShapeIsNamed) {
  const std::string tail =
      "; Tallyglass reads the table it exports: UTF-8, commas between the columns and the "
      "header " +
      std::string(kCsvHeader) + "," + std::string(kCsvManualColumn);
  std::string upper(kCsvHeader);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string semicolons(kCsvHeader);
  std::replace(semicolons.begin(), semicolons.end(), ',', ';');
  std::string tabs(kCsvHeader);
  std::replace(tabs.begin(), tabs.end(), ',', '\t');
  auto utf16 = [](std::string_view text, bool bom) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (char c : text) out += std::string{c, '\0'};
    return out;
  };
  struct Case {
    std::string text, with;
  };
  for (const Case& c : std::vector<Case>{
           {semicolons + "\r\n5;cn;3\r\n", "semicolons between its columns"},
           {"\"uid\";\"server\"\r\n", "semicolons between its columns"},
           {tabs + "\n", "tabs between its columns"},
           {upper + "\r\n", "the header in capitals, \"" + upper.substr(0, 60) + "\"\xE2\x80\xA6"},
           {utf16(std::string(kCsvHeader) + "\r\n", true), "UTF-16 text"},
           {utf16(std::string(kCsvHeader) + "\r\n", false), "UTF-16 text"},
           {std::string(kBom) + std::string(kBom) + std::string(kCsvHeader) + "\r\n",
            "two byte-order marks"},
           {"date,item,rank\r\n", "another header, \"date,item,rank\""},
           {"first line\x1b[2J\xFF\r\n", "another header, \"first line\\u001B[2J\\xFF\""},
       }) {
    auto file = ReadImportFile(c.text);
    ASSERT_FALSE(file) << c.with;
    EXPECT_EQ(file.error().text, "line 1: this looks like a table with " + c.with + tail);
  }
  // A field's content is quoted escaped, as in the JSON reader's errors.
  auto file = ReadImportFile(kHeader + "5,\"cn\nsecond\",3,,1,1734000000,,8,30,1025,,\r\n");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text, "line 2, server: unknown server \"cn\\nsecond\"");
}

TEST(CsvRead, RefusalsNameTheLineAndTheColumn) {
  const std::string row = "5,cn,3,,1,1734000000,,8,30,1025,,";
  struct Case {
    std::string text, error;
  };
  for (const Case& c : std::vector<Case>{
           {"uid,server\r\n5,cn\r\n",
            "line 1: this looks like a table with another header, \"uid,server\"; Tallyglass "
            "reads the table it exports: UTF-8, commas between the columns and the header " +
                std::string(kCsvHeader) + "," + std::string(kCsvManualColumn)},
           {kHeader + row + "\r\n5,cn,3\r\n", "line 3: 3 columns, the table has 12"},
           {kHeader + "5x,cn,3,,1,1734000000,,8,30,1025,,\r\n",
            "line 2, uid: not a decimal number"},
           {kHeader + "5,eu,3,,1,1734000000,,8,30,1025,,\r\n",
            "line 2, server: unknown server \"eu\""},
           {kHeader + "5,cn,3,,1,1734000000,,8,30,,,\r\n", "line 2, item_id: missing"},
           {kHeader + "5,cn,3,,1,99999999999999,,8,30,1025,,\r\n",
            "line 2, timestamp: out of range"},
           {kHeader + "5,cn,3,,1,,,8,30,1025,,\r\n", "line 2, timestamp: missing"},
           {kHeader + "5,cn,3,,1,,2024-12-12 19:40,8,30,1025,,\r\n",
            "line 2, time: not a time of the form YYYY-MM-DD HH:MM:SS"},
           {kHeader + "5,cn,3,,1,,2024-12-12 19:40:00,,30,1025,,\r\n",
            "line 2, timezone: missing (needed by the time)"},
           {kHeader + "5,cn,3,,1,1734000000,,15,30,1025,,\r\n", "line 2, timezone: out of range"},
           {kHeader + row + "\r\n5,cn,3,\"open,1,1734000000,,8,30,1025,,\r\n",
            "line 3: a quoted field is not closed"},
           {kHeader + "5,cn,3,a\"b,1,1734000000,,8,30,1025,,\r\n",
            "line 2: a quote inside an unquoted field"},
       }) {
    auto file = ReadImportFile(std::string(kBom) + c.text);
    ASSERT_FALSE(file) << c.error;
    EXPECT_EQ(file.error().text, c.error);
  }
}

TEST(ImportFile, TellsTheFormatsApartByTheirFirstBytes) {
  // The interchange file, with or without a byte-order mark, goes to the JSON reader; anything
  // that does not begin with JSON's object or array is read as a table, whose refusal says so.
  EXPECT_THAT(ReadImportFile("\xEF\xBB\xBF{\"gfl2\": []}").error().text, "info: missing");
  EXPECT_THAT(ReadImportFile(" \r\n\t{\"gfl2\": []}").error().text, "info: missing");
  EXPECT_THAT(ReadImportFile("[]").error().text, "file: not an object");
  EXPECT_THAT(ReadImportFile("just text").error().text,
              ::testing::StartsWith("line 1: this looks like a table with another header"));
  // A table without pulls is a file without accounts.
  auto empty = ReadImportFile(std::string(kBom) + kHeader);
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_TRUE(empty->Accounts.empty());
}

}  // namespace
}  // namespace tallyglass::service
