#include "service/statistics/table_data.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "gamedata/table_writer.h"
#include "platform/path.h"
#include "proto/GachaData.pb.h"
#include "proto/ItemData.pb.h"
#include "proto/LangPackageTableEnusData.pb.h"
#include "support/temp_dir.h"

namespace tallyglass::service {
namespace {

using testing::TempDir;
using testing::WriteFile;

GachaData OnePool() {
  GachaData table;
  Gacha* row = table.add_units();
  row->set_id(7001);
  row->set_ratedesgun("5:1021");
  row->add_optionalitem(1021);
  row->add_optionalitem(1025);
  return table;
}

TEST(TablePath, JoinsAndCleans) {
  // clang-format off
  struct Case {
    const char* dir;
    const char* sub;
    const char* want;
  } cases[] = {
      {"/game/Data", "", "/game/Data/Table/GachaData.bytes"},
      {"/game/Data", "us", "/game/Data/Table/us/GachaData.bytes"},
      {"/game/Data/", "us/", "/game/Data/Table/us/GachaData.bytes"},
      {"/game//x/./Data", "", "/game/x/Data/Table/GachaData.bytes"},
      {"/game/x/../Data", "", "/game/Data/Table/GachaData.bytes"},
      {"", "", "Table/GachaData.bytes"},
      {"", "jp", "Table/jp/GachaData.bytes"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // With the platform's separator: "\\" on Windows.
    auto want = platform::Utf8FromPath(platform::PathFromUtf8(c.want).make_preferred());
    EXPECT_EQ(TablePath(c.dir, c.sub, "GachaData"), want) << c.dir << " | " << c.sub;
  }
}

TEST(GetTableData, HeaderBytesAreSkipped) {
  std::string body = OnePool().SerializeAsString();
  // clang-format off
  struct Case {
    const char* name;
    std::string filler;
  } cases[] = {
      {"no filler", ""},
      {"16 arbitrary bytes", std::string("\x0a\xff\x00\x08\x12\x34\x56\x78\x9a\xbc\xde\xf0\x01\x02\x03\x04", 16)},
      {"filler that looks like a message", OnePool().SerializeAsString() + "\x0a\x02\x08\x01"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "Table/GachaData.bytes", gamedata::TableFileBytes(body, c.filler));
    GachaData table;
    ASSERT_TRUE(GetTableData(dir.path().string(), "", table));
    ASSERT_EQ(table.units_size(), 1);
    EXPECT_EQ(table.units(0).id(), 7001);
    EXPECT_EQ(table.units(0).ratedesgun(), "5:1021");
    EXPECT_EQ(std::vector<std::int64_t>(table.units(0).optionalitem().begin(),
                                        table.units(0).optionalitem().end()),
              (std::vector<std::int64_t>{1021, 1025}));
  }
}

TEST(GetTableData, EmptyRemainderIsATableWithoutRows) {
  TempDir dir;
  WriteFile(dir / "Table/us/GachaData.bytes", gamedata::TableFileBytes("", "abc"));
  GachaData table = OnePool();  // the reader clears what was there
  ASSERT_TRUE(GetTableData(dir.path().string(), "us", table));
  EXPECT_EQ(table.units_size(), 0);
}

// Writes one Gacha row by hand: the declared fields, fields the schema does not know (a varint,
// a string, a nested message, a fixed64) and optionalItem one value per tag, not packed.
std::string HandWrittenPool() {
  std::string row;
  {
    google::protobuf::io::StringOutputStream raw(&row);
    google::protobuf::io::CodedOutputStream out(&raw);
    out.WriteTag(50 << 3 | 0);  // undeclared varint
    out.WriteVarint64(99);
    out.WriteTag(1 << 3 | 0);  // id
    out.WriteVarint64(7002);
    out.WriteTag(35 << 3 | 0);  // optionalItem, unpacked
    out.WriteVarint64(1021);
    out.WriteTag(3 << 3 | 2);  // undeclared string
    out.WriteVarint32(5);
    out.WriteRaw("hello", 5);
    out.WriteTag(35 << 3 | 0);
    out.WriteVarint64(1025);
    out.WriteTag(40 << 3 | 2);  // undeclared nested message
    out.WriteVarint32(2);
    out.WriteRaw("\x08\x01", 2);
    out.WriteTag(41 << 3 | 1);  // undeclared fixed64
    out.WriteLittleEndian64(0x0102030405060708);
    out.WriteTag(29 << 3 | 2);  // gunUpCharacter
    out.WriteVarint32(4);
    out.WriteRaw("1027", 4);
  }
  std::string table;
  google::protobuf::io::StringOutputStream raw(&table);
  google::protobuf::io::CodedOutputStream out(&raw);
  out.WriteTag(1 << 3 | 2);
  out.WriteVarint32(static_cast<std::uint32_t>(row.size()));
  out.WriteString(row);
  out.Trim();
  return table;
}

TEST(GetTableData, UndeclaredFieldsSkippedAndUnpackedRepeatedRead) {
  TempDir dir;
  WriteFile(dir / "Table/GachaData.bytes", gamedata::TableFileBytes(HandWrittenPool()));
  GachaData table;
  auto r = GetTableData(dir.path().string(), "", table);
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(table.units_size(), 1);
  const Gacha& row = table.units(0);
  EXPECT_EQ(row.id(), 7002);
  EXPECT_EQ(row.gunupcharacter(), "1027");
  EXPECT_EQ(std::vector<std::int64_t>(row.optionalitem().begin(), row.optionalitem().end()),
            (std::vector<std::int64_t>{1021, 1025}));
}

TEST(GetTableData, Failures) {
  LangPackageTableEnusData bad_text;
  bad_text.add_units()->set_content("ok");
  std::string bad_utf8 = bad_text.SerializeAsString();
  bad_utf8.back() = '\xff';  // "o\xff": not UTF-8
  // clang-format off
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no file
    std::string want;                  // a part of the error text
  } cases[] = {
      {"missing file", std::nullopt, "Table/LangPackageTableEnusData.bytes: No such file or directory"},
      {"empty file", std::string(), "shorter than its 4-byte header"},
      {"three bytes", std::string("\x00\x00\x00", 3), "shorter than its 4-byte header"},
      {"N beyond the end", std::string("\x05\x00\x00\x00" "abcd", 8), "announces 5 header bytes but only 4 follow"},
      {"N near 2^32", std::string("\xff\xff\xff\xff", 4), "announces 4294967295 header bytes"},
      {"truncated message", gamedata::TableFileBytes(bad_text.SerializeAsString().substr(0, 3)),
       "cannot parse LangPackageTableEnusData"},
      {"bad wire type", gamedata::TableFileBytes(std::string("\x0f\x01", 2)), "cannot parse"},
      {"invalid UTF-8", gamedata::TableFileBytes(bad_utf8), "LangPackageTableEnus.content"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.bytes) WriteFile(dir / "Table/LangPackageTableEnusData.bytes", *c.bytes);
    LangPackageTableEnusData table;
    auto r = GetTableData(dir.path().string(), "", table);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find(c.want), std::string::npos) << r.error().text;
  }
}

TEST(GetTableData, MissingServerTableNamesItsPath) {
  TempDir dir;
  GachaData table;
  auto r = GetTableData(dir.path().string(), "us", table);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "open " + (dir / "Table/us/GachaData.bytes").string() + ": No such file or directory");
}

TEST(GetTableData, DirectoryInPlaceOfFileIsAnError) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Table/ItemData.bytes");
  ItemData table;
  auto r = GetTableData(dir.path().string(), "", table);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("Is a directory"), std::string::npos) << r.error().text;
}

}  // namespace
}  // namespace tallyglass::service
