// The interchange file: what the reader accepts and how it names what it refuses, the time texts,
// and that what the writer writes reads back and passes the published JSON Schema.
#include "service/history/interchange_reader.h"
#include "service/history/interchange_writer.h"

#include <cctype>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tallyglass::service {
namespace {

using Json = nlohmann::ordered_json;

// A valid file of one cn account with two pulls; cases below change one thing in it.
Json ValidFile() {
  return Json::parse(R"({
    "info": {"export_app": "Other", "export_app_version": "1", "export_timestamp": 1765950000,
             "version": "v1.0"},
    "gfl2": [{"uid": "100200300", "server": "cn", "timezone": 8, "lang": "en", "list": [
      {"id": "1734000000000", "pool_type": "3", "pool_id": "30001", "item_id": "1025",
       "timestamp": "1734000000", "time": "2024-12-12 18:40:00", "name": "Q", "rank": "5"},
      {"pool_type": "1", "pool_id": "10001", "item_id": "2001", "timestamp": "1734000001"}
    ]}]
  })");
}

TEST(InterchangeRead, ValidFileGivesAccountsAndPullsInFileOrder) {
  auto file = ReadInterchange(ValidFile().dump());
  ASSERT_TRUE(file) << file.error().text;
  EXPECT_EQ(file->Info.ExportApp, "Other");
  EXPECT_EQ(file->Info.ExportTimestamp, 1765950000);
  EXPECT_EQ(file->Info.Version, "v1.0");
  ASSERT_EQ(file->Accounts.size(), 1u);
  const auto& a = file->Accounts[0];
  EXPECT_EQ(a.Uid, 100200300u);
  EXPECT_EQ(a.Server, "cn");
  EXPECT_EQ(a.Timezone, 8);
  EXPECT_THAT(a.List, ::testing::ElementsAre(InterchangePull{3, 30001, 1025, 1734000000},
                                             InterchangePull{1, 10001, 2001, 1734000001}));
}

TEST(InterchangeRead, IgnoresUnknownKeysAndWhatIsOnlyForPeople) {
  Json f = ValidFile();
  f["extra"] = {{"deep", {1, 2, {{"x", nullptr}}}}};
  f["info"]["note"] = Json::array({"a", {{"b", 1}}});
  f["gfl2"][0]["avatar"] = {{"list", "not a list"}};
  auto& pull = f["gfl2"][0]["list"][0];
  pull["id"] = 12;       // ids are assigned by the merge
  pull["name"] = false;  // names and ranks are for people
  pull["rank"] = {{"x", 1}};
  pull["time"] = "not read when timestamp is present";
  pull["gacha_type"] = "301";
  auto file = ReadInterchange(f.dump());
  ASSERT_TRUE(file) << file.error().text;
  EXPECT_EQ(file->Accounts[0].List[0], (InterchangePull{3, 30001, 1025, 1734000000}));
}

TEST(InterchangeRead, TimeWithoutTimestampIsReadAtTheAccountsTimezone) {
  for (auto [timezone, want] : {std::pair{8, 1734000000}, {0, 1734028800}, {-5, 1734046800}}) {
    Json f = ValidFile();
    auto& pull = f["gfl2"][0]["list"][0];
    pull.erase("timestamp");
    // The timezone may come after the list.
    f["gfl2"][0].erase("timezone");
    f["gfl2"][0]["timezone"] = timezone;
    auto file = ReadInterchange(f.dump());
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_EQ(file->Accounts[0].List[0].Timestamp, want) << timezone;
  }
}

TEST(InterchangeRead, AByteOrderMarkAndDeeplyNestedKeysWeIgnoreAreFine) {
  auto withBom = ReadInterchange("\xEF\xBB\xBF" + ValidFile().dump());
  ASSERT_TRUE(withBom) << withBom.error().text;
  EXPECT_EQ(withBom->Accounts[0].List.size(), 2u);
  // Deeper than the fast parser goes: the streaming one reads it, without recursion.
  std::string deep = ValidFile().dump();
  deep.pop_back();
  deep += ", \"extra\": " + std::string(5000, '[') + std::string(5000, ']') + "}";
  auto file = ReadInterchange(deep);
  ASSERT_TRUE(file) << file.error().text;
  EXPECT_EQ(file->Accounts[0].List.size(), 2u);
}

TEST(InterchangeRead, AnIntegerBeyond64BitsIsOutOfRange) {
  std::string text = ValidFile().dump();
  text.replace(text.find("1765950000"), 10, "123456789012345678901234567890");
  auto file = ReadInterchange(text);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text, "info.export_timestamp: out of range");
}

// Whichever comes first in the text answers: a broken value before broken JSON, broken JSON
// (text after the object too) before a broken value. Escapes read as what they stand for.
TEST(InterchangeRead, WhatComesFirstInTheTextIsAnswered) {
  std::string text = ValidFile().dump();
  const auto itemId = text.find("\"2001\"");
  const auto end = text.size() - 1;  // the closing brace

  std::string valueFirst = text;
  valueFirst.replace(end, 0, ", \"extra\": [1, }");
  valueFirst.replace(itemId, 6, "\"20x1\"");
  auto file = ReadInterchange(valueFirst);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text, "gfl2[0].list[1].item_id: not a decimal number");

  std::string jsonFirst = text;
  jsonFirst.replace(itemId, 6, "\"20x1\"");
  jsonFirst.replace(text.find("\"info\""), 0, "\"extra\": [1, }, ");
  file = ReadInterchange(jsonFirst);
  ASSERT_FALSE(file);
  EXPECT_THAT(file.error().text, ::testing::StartsWith("not JSON: "));

  for (const std::string& after : {" {}", "}", " 1", "]"}) {
    file = ReadInterchange(text + after);
    ASSERT_FALSE(file) << after;
    EXPECT_THAT(file.error().text, ::testing::StartsWith("not JSON: ")) << after;
  }

  std::string escaped = text;
  escaped.replace(itemId, 6, R"("\u0032001")");
  escaped.replace(escaped.find("\"item_id\""), 9, R"("item\u005fid")");
  file = ReadInterchange(escaped);
  ASSERT_TRUE(file) << file.error().text;
  EXPECT_EQ(file->Accounts[0].List[0].ItemId, 1025);
  EXPECT_EQ(file->Accounts[0].List[1].ItemId, 2001);
}

// What a read answered, as one text to compare: the error, or the file's accounts and pulls.
std::string Outcome(const Result<InterchangeFile>& file) {
  if (!file) return "error: " + file.error().text;
  std::string out = "file " + file->Info.ExportApp + " " + file->Info.Version;
  for (const auto& a : file->Accounts) {
    out += "\n" + std::to_string(a.Uid) + " " + a.Server + " " +
           (a.Timezone ? std::to_string(*a.Timezone) : "-") + " " + a.Lang;
    for (const auto& p : a.List) {
      out += " [" + std::to_string(p.PoolType) + " " + std::to_string(p.PoolId) + " " +
             std::to_string(p.ItemId) + " " + std::to_string(p.Timestamp) + "]";
    }
  }
  return out;
}

// The text with one piece of it replaced.
std::string Replaced(std::string text, std::string_view what, std::string_view with) {
  const auto at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// Each parser hands what it is unsure of to the next one, so each must answer exactly what the
// streaming parser alone answers: the same file, or the same error in the same words. The texts
// stand at the edges of what the one-pass scanner reads itself.
TEST(InterchangeRead, EveryParserAnswersAlike) {
  const std::string text = ValidFile().dump();
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  const std::string badItem = Replaced(text, "\"2001\"", "\"20x1\"");
  auto extra = [&](std::string_view value) {
    return Replaced(text, "\"info\"", "\"a\":" + std::string(value) + ",\"info\"");
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"as the writer lays it out", ValidFile().dump(2)},
      {"no white space", text},
      {"carriage returns and tabs", Replaced(ValidFile().dump(1), "\n", "\r\n\t")},
      {"empty containers", extra("{\"b\": [], \"c\": [{}, []]}")},
      {"literals", extra("[true, false, null]")},
      {"a literal cut short", extra("nul")},
      {"a literal run on", extra("nullx")},
      {"numbers the scanner reads", extra("[0, -0, -7, 123456789012345678]")},
      {"a fraction", extra("1.5")},
      {"an exponent", extra("1e5")},
      {"a leading zero", extra("012")},
      {"a minus alone", extra("-")},
      {"19 digits", extra("1234567890123456789")},
      {"a timezone of 19 digits",
       Replaced(text, "\"timezone\":8", "\"timezone\":1234567890123456789")},
      {"a negative timezone", Replaced(text, "\"timezone\":8", "\"timezone\":-5")},
      {"a fractional timezone", Replaced(text, "\"timezone\":8", "\"timezone\":8.0")},
      {"a number run on", Replaced(text, "\"timezone\":8", "\"timezone\":8x")},
      {"an escape in a value", Replaced(text, "\"Q\"", R"("Q\"uote")")},
      {"an escape in a key", Replaced(text, "\"item_id\"", R"("item\u005fid")")},
      {"a control character in a string", Replaced(text, "\"Q\"", "\"Q\x01\"")},
      {"a name in other scripts", Replaced(text, "\"Q\"", "\"\xE7\x8E\x9B\xE5\xB0\x94\"")},
      {"invalid UTF-8 in a name", Replaced(text, "\"Q\"", "\"Q\xC3\x28\"")},
      {"a byte-order mark", "\xEF\xBB\xBF" + text},
      {"deeper than the scanner goes", extra(deep)},
      {"text after the object", text + " x"},
      {"a second object", text + "{}"},
      {"white space after the object", text + " \n\t"},
      {"a trailing comma in an object", Replaced(text, "\"rank\":\"5\"", "\"rank\":\"5\",")},
      {"a trailing comma in an array", Replaced(text, "\"1734000001\"}", "\"1734000001\"},")},
      {"a string value followed by a colon", Replaced(text, "\"Other\"", "\"Other\":[1]")},
      {"a missing colon", Replaced(text, "\"uid\":", "\"uid\"")},
      {"a missing comma", Replaced(text, ",\"server\"", "\"server\"")},
      {"a string never closed", text.substr(0, text.find("\"Q\"") + 2)},
      {"cut after a key", text.substr(0, text.find("\"pool_id\"") + 9)},
      {"cut after a number", text.substr(0, text.find("\"timezone\":8") + 12)},
      {"an empty text", ""},
      {"a top-level array", "[" + text + "]"},
      {"a bad value before broken JSON", badItem.substr(0, badItem.size() - 1) + ",\"z\":[1, }}"},
      {"a bad value after broken JSON", Replaced(badItem, "\"info\"", "\"a\":[1, },\"info\"")},
      {"a value of the wrong kind before a run-on number",
       Replaced(Replaced(text, "\"1025\"", "1025"), "\"timezone\":8", "\"timezone\":8x")},
      {"a missing key found at the close", Replaced(text, "\"pool_type\":\"1\",", "")},
      // Shapes the public JSON test suites hold, placed inside a valid file.
      {"a NUL after the object", text + std::string(1, '\0') + "garbage"},
      {"a NUL alone after the object", text + std::string(1, '\0')},
      {"a NUL between tokens", Replaced(text, ",\"gfl2\"", std::string(1, '\0') + ",\"gfl2\"")},
      {"a NUL in a string", Replaced(text, "\"Q\"", "\"Q" + std::string(1, '\0') + "\"")},
      {"a number beyond a double's range, ignored", extra("1e400")},
      {"a negative one, ignored", extra("-1e400")},
      {"several, ignored", extra("[1e400, {\"b\": -2E+999}, 123e100000000000]")},
      {"one beneath a double's range", extra("1e-400")},
      {"400 digits over a negative exponent, ignored", extra("1" + std::string(400, '0') + "e-5")},
      {"a fraction far beneath, ignored", extra("0." + std::string(400, '0') + "1e+10")},
      {"a timezone beyond a double's range",
       Replaced(text, "\"timezone\":8", "\"timezone\":1e400")},
      {"a timezone of 8.0", Replaced(text, "\"timezone\":8", "\"timezone\":8.0")},
      {"a timezone of 8e0", Replaced(text, "\"timezone\":8", "\"timezone\":8e0")},
      {"a timezone of 0.8e1", Replaced(text, "\"timezone\":8", "\"timezone\":0.8e1")},
      {"a timezone of 8.5", Replaced(text, "\"timezone\":8", "\"timezone\":8.5")},
      {"a timestamp of u64's maximum", Replaced(text, "1765950000", "18446744073709551615")},
      {"a timestamp of one more", Replaced(text, "1765950000", "18446744073709551616")},
      {"a number cut after its exponent", extra("1e")},
      {"a number with a point and no digits", extra("1.e5")},
  };
  for (const auto& [what, bytes] : cases) {
    const std::string reference = Outcome(ReadInterchangeWith(bytes, InterchangeParser::Streaming));
    EXPECT_EQ(Outcome(ReadInterchange(bytes)), reference) << what;
    EXPECT_EQ(Outcome(ReadInterchangeWith(bytes, InterchangeParser::Simdjson)), reference) << what;
  }
  // The cases reach both answers: files read and files refused.
  EXPECT_TRUE(ReadInterchange(cases[0].second));
  EXPECT_FALSE(ReadInterchange(cases.back().second));
}

// JSON Schema counts any number whose fraction is zero as an integer, however it is written; the
// verdict is taken on the digits, never on a double that rounds.
TEST(InterchangeRead, AnIntegralNumberIsAnIntegerInAnyNotation) {
  const std::string text = ValidFile().dump();
  struct Case {
    std::string timezone;
    std::string timestamp;
    std::variant<std::pair<int, std::int64_t>, std::string> outcome;  // the values, or the error
  };
  for (const Case& c : std::vector<Case>{
           {"8.0", "1765950000", std::pair{8, 1765950000}},
           {"8e0", "1.76595e9", std::pair{8, 1765950000}},
           {"0.8E+1", "176595000000e-2", std::pair{8, 1765950000}},
           {"-5.000", "1765950000.0", std::pair{-5, 1765950000}},
           {"-0.0", "0e5", std::pair{0, 0}},
           {"8.5", "1765950000", "gfl2[0].timezone: not an integer"},
           {"8.000000000000000000001", "1765950000", "gfl2[0].timezone: not an integer"},
           {"1e400", "1765950000", "gfl2[0].timezone: out of range"},
           {"8", "9223372036854775807", std::pair{8, 9223372036854775807}},
           {"8", "9223372036854775808", "info.export_timestamp: out of range"},
           {"8", "18446744073709551615", "info.export_timestamp: out of range"},
           {"8", "18446744073709551616", "info.export_timestamp: out of range"},
           {"8", "1e19", "info.export_timestamp: out of range"},
           {"8", "1e400", "info.export_timestamp: out of range"},
           {"8", "-1.0", "info.export_timestamp: out of range"},
           {"8", "1765950000.5", "info.export_timestamp: not an integer"},
           {"8", "1e-400", "info.export_timestamp: not an integer"},
       }) {
    const std::string bytes = Replaced(
        Replaced(text, "\"timezone\":8", "\"timezone\":" + c.timezone), "1765950000", c.timestamp);
    for (auto parser :
         {InterchangeParser::Scanner, InterchangeParser::Simdjson, InterchangeParser::Streaming}) {
      auto file = ReadInterchangeWith(bytes, parser);
      const std::string what = c.timezone + " / " + c.timestamp;
      if (auto* values = std::get_if<std::pair<int, std::int64_t>>(&c.outcome)) {
        ASSERT_TRUE(file) << what << ": " << file.error().text;
        EXPECT_EQ(file->Accounts[0].Timezone, values->first) << what;
        EXPECT_EQ(file->Info.ExportTimestamp, values->second) << what;
      } else {
        ASSERT_FALSE(file) << what;
        EXPECT_EQ(file.error().text, std::get<std::string>(c.outcome)) << what;
      }
    }
  }
}

// A key the reader ignores may hold any JSON value, numbers beyond a double's range too; what
// follows the top object is refused, whatever it is.
TEST(InterchangeRead, IgnoredNumbersOfAnySizeAndNothingAfterTheObject) {
  const std::string text = ValidFile().dump();
  for (const std::string& value :
       std::vector<std::string>{"1e400", "-1e400", "1" + std::string(400, '0'), "1e-400",
                                "[1e400, 1e401, {\"x\": 9e99999}]"}) {
    auto file =
        ReadInterchange(Replaced(text, "\"lang\":\"en\"", "\"lang\":\"en\",\"n\":" + value));
    ASSERT_TRUE(file) << value << ": " << file.error().text;
    EXPECT_EQ(file->Accounts[0].List.size(), 2u);
  }
  const std::string nul(1, '\0');
  for (const std::string& after :
       std::vector<std::string>{nul + "garbage", nul, " " + nul, "x", "{}", "\"\"", "0"}) {
    auto file = ReadInterchange(text + after);
    ASSERT_FALSE(file) << ::testing::PrintToString(after);
    EXPECT_THAT(file.error().text, ::testing::StartsWith("not JSON: "));
  }
  EXPECT_EQ(ReadInterchange(text + nul + "garbage").error().text,
            "not JSON: syntax error at line 1, column " + std::to_string(text.size() + 1) +
                ": a NUL byte");
}

// File content reaches a terminal or a notice only escaped and cut short.
TEST(InterchangeRead, ErrorsQuoteTheFileEscapedAndShort) {
  const std::string text = ValidFile().dump();
  auto server = [&](const std::string& json_string) {
    return ReadInterchange(Replaced(text, "\"cn\"", json_string)).error().text;
  };
  EXPECT_EQ(server(R"("cn\nsecond line")"), "gfl2[0].server: unknown server \"cn\\nsecond line\"");
  EXPECT_EQ(server(R"("\u001b[2J")"), "gfl2[0].server: unknown server \"\\u001B[2J\"");
  EXPECT_EQ(server(R"("say \"hi\"")"), "gfl2[0].server: unknown server \"say \\\"hi\\\"\"");
  const std::string longest = server("\"" + std::string(5'000'000, 'x') + "\"");
  EXPECT_LT(longest.size(), 120u);
  EXPECT_THAT(longest, ::testing::EndsWith("\"\xE2\x80\xA6"));
  // The streaming parser's own message quotes the token it stopped at: a raw byte that is not
  // UTF-8, and a megabyte-long string with a control character at its end.
  const std::string invalid = ReadInterchange(Replaced(text, "\"Q\"", "\"Q\xFF\"")).error().text;
  EXPECT_THAT(invalid, ::testing::HasSubstr("\\xFF"));
  EXPECT_EQ(invalid.find('\xFF'), std::string::npos);
  const std::string control =
      ReadInterchange(Replaced(text, "\"Q\"", "\"" + std::string(1'000'000, 'q') + "\x1b\""))
          .error()
          .text;
  EXPECT_LT(control.size(), 400u);
  EXPECT_EQ(control.find('\x1b'), std::string::npos);
  for (const std::string& t : {invalid, control, longest}) {
    EXPECT_EQ(t.find('\n'), std::string::npos) << t;
  }
}

TEST(InterchangeRead, LaterMinorVersionsAreRead) {
  Json f = ValidFile();
  f["info"]["version"] = "v1.12";
  EXPECT_TRUE(ReadInterchange(f.dump()));
}

struct Broken {
  const char* what;
  std::function<void(Json&)> change;  // applied to ValidFile()
  const char* error;
};

// Cases are named by what they break, in test output and in CTest's list.
void PrintTo(const Broken& b, std::ostream* os) { *os << b.what; }

class InterchangeReadRefuses : public ::testing::TestWithParam<Broken> {};

TEST_P(InterchangeReadRefuses, NamingThePlaceAndTheCause) {
  Json f = ValidFile();
  GetParam().change(f);
  for (auto parser :
       {InterchangeParser::Scanner, InterchangeParser::Simdjson, InterchangeParser::Streaming}) {
    auto file = ReadInterchangeWith(f.dump(), parser);
    ASSERT_FALSE(file) << GetParam().what;
    EXPECT_EQ(file.error().text, GetParam().error) << GetParam().what;
  }
}

Json& Pull(Json& f, int i = 1) { return f["gfl2"][0]["list"][i]; }

INSTANTIATE_TEST_SUITE_P(
    Cases, InterchangeReadRefuses,
    ::testing::Values(
        Broken{"not an object", [](Json& f) { f = Json::array(); }, "file: not an object"},
        Broken{"no info", [](Json& f) { f.erase("info"); }, "info: missing"},
        Broken{"no gfl2", [](Json& f) { f.erase("gfl2"); }, "gfl2: missing"},
        Broken{"info an array", [](Json& f) { f["info"] = Json::array(); }, "info: not an object"},
        Broken{"info lacks a key", [](Json& f) { f["info"].erase("export_app_version"); },
               "info.export_app_version: missing"},
        Broken{"timestamp a string", [](Json& f) { f["info"]["export_timestamp"] = "1"; },
               "info.export_timestamp: not an integer"},
        Broken{"timestamp a fraction", [](Json& f) { f["info"]["export_timestamp"] = 1.5; },
               "info.export_timestamp: not an integer"},
        Broken{"timestamp beyond int64", [](Json& f) { f["info"]["export_timestamp"] = UINT64_MAX; },
               "info.export_timestamp: out of range"},
        Broken{"major version 2", [](Json& f) { f["info"]["version"] = "v2.0"; },
               "info.version: unsupported version \"v2.0\" (this program reads v1.x)"},
        Broken{"version without minor", [](Json& f) { f["info"]["version"] = "v1"; },
               "info.version: unsupported version \"v1\" (this program reads v1.x)"},
        Broken{"gfl2 an object", [](Json& f) { f["gfl2"] = Json::object(); },
               "gfl2: not an array"},
        Broken{"account a string", [](Json& f) { f["gfl2"].push_back("x"); },
               "gfl2[1]: not an object"},
        Broken{"no uid", [](Json& f) { f["gfl2"][0].erase("uid"); }, "gfl2[0].uid: missing"},
        Broken{"uid a number", [](Json& f) { f["gfl2"][0]["uid"] = 100200300; },
               "gfl2[0].uid: not a string"},
        Broken{"uid negative", [](Json& f) { f["gfl2"][0]["uid"] = "-1"; },
               "gfl2[0].uid: not a decimal number"},
        Broken{"uid beyond 64 bits", [](Json& f) { f["gfl2"][0]["uid"] = "18446744073709551616"; },
               "gfl2[0].uid: out of range"},
        Broken{"no server", [](Json& f) { f["gfl2"][0].erase("server"); },
               "gfl2[0].server: missing"},
        Broken{"unknown server", [](Json& f) { f["gfl2"][0]["server"] = "eu"; },
               "gfl2[0].server: unknown server \"eu\""},
        Broken{"timezone out of range", [](Json& f) { f["gfl2"][0]["timezone"] = 15; },
               "gfl2[0].timezone: out of range"},
        Broken{"timezone a text", [](Json& f) { f["gfl2"][0]["timezone"] = "8"; },
               "gfl2[0].timezone: not an integer"},
        Broken{"no list", [](Json& f) { f["gfl2"][0].erase("list"); }, "gfl2[0].list: missing"},
        Broken{"pull an array", [](Json& f) { f["gfl2"][0]["list"].push_back(Json::array()); },
               "gfl2[0].list[2]: not an object"},
        Broken{"item id with a letter", [](Json& f) { Pull(f)["item_id"] = "20O1"; },
               "gfl2[0].list[1].item_id: not a decimal number"},
        Broken{"item id with a plus", [](Json& f) { Pull(f)["item_id"] = "+2001"; },
               "gfl2[0].list[1].item_id: not a decimal number"},
        Broken{"item id empty", [](Json& f) { Pull(f)["item_id"] = ""; },
               "gfl2[0].list[1].item_id: not a decimal number"},
        Broken{"item id a number", [](Json& f) { Pull(f)["item_id"] = 2001; },
               "gfl2[0].list[1].item_id: not a string"},
        Broken{"pool id beyond 64 bits", [](Json& f) { Pull(f)["pool_id"] = "9223372036854775808"; },
               "gfl2[0].list[1].pool_id: out of range"},
        Broken{"no pool type", [](Json& f) { Pull(f).erase("pool_type"); },
               "gfl2[0].list[1].pool_type: missing"},
        Broken{"no pool id", [](Json& f) { Pull(f).erase("pool_id"); },
               "gfl2[0].list[1].pool_id: missing"},
        Broken{"no item id", [](Json& f) { Pull(f).erase("item_id"); },
               "gfl2[0].list[1].item_id: missing"},
        Broken{"neither timestamp nor time", [](Json& f) { Pull(f).erase("timestamp"); },
               "gfl2[0].list[1].timestamp: missing"},
        Broken{"timestamp negative", [](Json& f) { Pull(f)["timestamp"] = "-1"; },
               "gfl2[0].list[1].timestamp: not a decimal number"},
        Broken{"timestamp after 9999", [](Json& f) { Pull(f)["timestamp"] = "253402300800"; },
               "gfl2[0].list[1].timestamp: out of range"},
        Broken{"time of no real day",
               [](Json& f) {
                 Pull(f).erase("timestamp");
                 Pull(f)["time"] = "2024-02-30 10:00:00";
               },
               "gfl2[0].list[1].time: not a time of the form YYYY-MM-DD HH:MM:SS"},
        Broken{"time with a T",
               [](Json& f) {
                 Pull(f).erase("timestamp");
                 Pull(f)["time"] = "2024-02-03T10:00:00";
               },
               "gfl2[0].list[1].time: not a time of the form YYYY-MM-DD HH:MM:SS"},
        Broken{"time without a timezone",
               [](Json& f) {
                 f["gfl2"][0].erase("timezone");
                 Pull(f).erase("timestamp");
                 Pull(f)["time"] = "2024-02-03 10:00:00";
               },
               "gfl2[0].timezone: missing (needed by the time of gfl2[0].list[1])"},
        Broken{"time before 1970 at its timezone",
               [](Json& f) {
                 Pull(f).erase("timestamp");
                 Pull(f)["time"] = "1970-01-01 07:00:00";
               },
               "gfl2[0].list[1].time: out of range"}),
    [](const ::testing::TestParamInfo<Broken>& info) {
      // "item id with a letter" -> "ItemIdWithALetter"
      std::string name;
      bool upper = true;
      for (char c : std::string(info.param.what)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
          name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
          upper = false;
        } else {
          upper = true;
        }
      }
      return name;
    });

TEST(InterchangeRead, TextThatIsNotJsonNamesLineAndColumn) {
  auto file = ReadInterchange("{\n  \"info\": {,\n}");
  ASSERT_FALSE(file);
  EXPECT_THAT(file.error().text,
              ::testing::StartsWith("not JSON: parse error at line 2, column 12"));
  EXPECT_FALSE(ReadInterchange(ValidFile().dump() + "x"));
  EXPECT_FALSE(ReadInterchange("\xff\xfe{}"));
  EXPECT_FALSE(ReadInterchange(""));
}

TEST(PullTime, WritesAndReadsAtWholeHourZones) {
  EXPECT_EQ(FormatPullTime(1734000000, 8), "2024-12-12 18:40:00");
  EXPECT_EQ(FormatPullTime(1734000000, 0), "2024-12-12 10:40:00");
  EXPECT_EQ(FormatPullTime(0, 0), "1970-01-01 00:00:00");
  EXPECT_EQ(FormatPullTime(kMaxPullTime, 0), "9999-12-31 23:59:59");
  EXPECT_EQ(FormatPullTime(1709251199, 0), "2024-02-29 23:59:59");  // a leap day
  EXPECT_EQ(ParsePullTime("2024-12-12 18:40:00", 8), 1734000000);
  EXPECT_EQ(ParsePullTime("2024-02-29 23:59:59", 0), 1709251199);
  EXPECT_EQ(ParsePullTime("2023-02-29 00:00:00", 0), std::nullopt);
  EXPECT_EQ(ParsePullTime("2024-12-12 24:00:00", 0), std::nullopt);
  EXPECT_EQ(ParsePullTime("2024-12-12 18:40", 0), std::nullopt);
  EXPECT_EQ(ParsePullTime("1969-12-31 23:59:59", 0), std::nullopt);
  EXPECT_EQ(ServerTimezone("cn"), 8);
  for (const char* s : {"us", "intl", "jp", "kr", "tw"}) EXPECT_EQ(ServerTimezone(s), 0) << s;
}

// A writer's file: one account with names and one without, pulls of two pool types.
std::string WrittenFile() {
  std::string out;
  InterchangeWriter w(out);
  w.Begin(InterchangeInfo{"Tallyglass", "v0.5.4", 1765950000, "v1.0"});
  static const std::string name = "Name with \"quotes\", commas and 中文";
  w.BeginAccount(100200300, "cn", 8, "zh-CN");
  w.Pull(InterchangeRecord{1734000000000, 1, 10001, 2001, 1734000000, nullptr, 3});
  w.Pull(InterchangeRecord{1734000000001, 1, 10001, 1025, 1734000000, &name, 5});
  w.Pull(InterchangeRecord{1734000100000, 3, 30001, 2002, 1734000100, nullptr, 0});
  w.EndAccount();
  w.BeginAccount(18446744073709551615u, "tw", 0, "");
  w.EndAccount();
  w.End();
  return out;
}

TEST(InterchangeWrite, ReadsBackAsWritten) {
  std::string text = WrittenFile();
  auto parsed = Json::parse(text);
  EXPECT_EQ(parsed["gfl2"][0]["list"][1]["id"], "1734000000001");
  EXPECT_EQ(parsed["gfl2"][0]["list"][1]["time"], "2024-12-12 18:40:00");
  EXPECT_EQ(parsed["gfl2"][0]["list"][1]["name"], "Name with \"quotes\", commas and 中文");
  EXPECT_EQ(parsed["gfl2"][0]["list"][1]["rank"], "5");
  EXPECT_FALSE(parsed["gfl2"][0]["list"][2].contains("rank"));
  EXPECT_FALSE(parsed["gfl2"][0]["list"][2].contains("name"));
  EXPECT_EQ(parsed["gfl2"][1]["uid"], "18446744073709551615");
  EXPECT_FALSE(parsed["gfl2"][1].contains("lang"));

  auto file = ReadInterchange(text);
  ASSERT_TRUE(file) << file.error().text;
  ASSERT_EQ(file->Accounts.size(), 2u);
  EXPECT_THAT(file->Accounts[0].List,
              ::testing::ElementsAre(InterchangePull{1, 10001, 2001, 1734000000},
                                     InterchangePull{1, 10001, 1025, 1734000000},
                                     InterchangePull{3, 30001, 2002, 1734000100}));
  EXPECT_EQ(file->Accounts[1].Uid, 18446744073709551615u);
  EXPECT_TRUE(file->Accounts[1].List.empty());
}

// The published schema, checked by an independent validator (Python's jsonschema): it accepts
// what the writer writes and refuses files the reader refuses.
class InterchangeSchema : public ::testing::Test {
 protected:
  // Exit status of validating text against docs/interchange.schema.json: 0 valid, 1 invalid.
  int Validate(const std::string& text) {
    testing::WriteFile(dir_ / "file.json", text);
    testing::WriteFile(dir_ / "check.py",
                       "import json, sys, jsonschema\n"
                       "schema = json.load(open(sys.argv[1]))\n"
                       "jsonschema.Draft202012Validator.check_schema(schema)\n"
                       "errors = list(jsonschema.Draft202012Validator(schema).iter_errors(\n"
                       "    json.load(open(sys.argv[2], encoding='utf-8'))))\n"
                       "for e in errors: print(e.message)\n"
                       "sys.exit(1 if errors else 0)\n");
    auto r =
        testing::RunProcess({"/usr/bin/python3", (dir_ / "check.py").string(),
                             std::string(TALLYGLASS_SOURCE_DIR) + "/docs/interchange.schema.json",
                             (dir_ / "file.json").string()},
                            dir_.path());
    last_ = r.out;
    return r.exit_code;
  }
  testing::TempDir dir_;
  std::string last_;
};

TEST_F(InterchangeSchema, AcceptsWhatTheWriterWrites) {
  EXPECT_EQ(Validate(WrittenFile()), 0) << last_;
  EXPECT_EQ(Validate(ValidFile().dump()), 0) << last_;
  // v1.1: a pull entered by hand, and an account's removed entries.
  Json hand = ValidFile();
  hand["info"]["version"] = "v1.1";
  hand["gfl2"][0]["list"][1]["manual"] = true;
  hand["gfl2"][0]["list"][1]["manual_id"] = "0123456789abcdef0123456789abcdef";
  hand["gfl2"][0]["removed"] = Json::array({"fedcba9876543210fedcba9876543210"});
  EXPECT_EQ(Validate(hand.dump()), 0) << last_;
  EXPECT_TRUE(ReadInterchange(hand.dump()));
}

TEST_F(InterchangeSchema, RefusesWhatTheReaderRefuses) {
  // Those the schema can express: the ranges of digits and real dates are the reader's alone.
  for (const auto& broken :
       {Broken{"no info", [](Json& f) { f.erase("info"); }, ""},
        Broken{"major 2", [](Json& f) { f["info"]["version"] = "v2.0"; }, ""},
        Broken{"uid a number", [](Json& f) { f["gfl2"][0]["uid"] = 1; }, ""},
        Broken{"unknown server", [](Json& f) { f["gfl2"][0]["server"] = "eu"; }, ""},
        Broken{"letter", [](Json& f) { Pull(f)["item_id"] = "20O1"; }, ""},
        Broken{"no time at all", [](Json& f) { Pull(f).erase("timestamp"); }, ""},
        Broken{"manual not a boolean", [](Json& f) { Pull(f)["manual"] = "yes"; }, ""},
        Broken{"manual_id not an entry id", [](Json& f) { Pull(f)["manual_id"] = "ABC"; }, ""},
        Broken{"removed not entry ids",
               [](Json& f) { f["gfl2"][0]["removed"] = Json::array({"x"}); }, ""},
        Broken{"time without timezone",
               [](Json& f) {
                 f["gfl2"][0].erase("timezone");
                 Pull(f).erase("timestamp");
                 Pull(f)["time"] = "2024-02-03 10:00:00";
               },
               ""}}) {
    Json f = ValidFile();
    broken.change(f);
    EXPECT_EQ(Validate(f.dump()), 1) << broken.what << "\n" << last_;
  }
}

}  // namespace
}  // namespace tallyglass::service
