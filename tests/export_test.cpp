// Export: the round trip through the interchange file into an empty store, and the CSV and XLSX
// files read back by readers of their own.
#include "service/history/export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "db/records.h"
#include "db/users.h"
#include "gamedata/game_data.h"
#include "gamedata/table_writer.h"
#include "handler/app.h"
#include "proto/GachaData.pb.h"
#include "proto/ItemData.pb.h"
#include "proto/LangPackageTableCnData.pb.h"
#include "service/history/import.h"
#include "service/history/interchange_reader.h"
#include "service/history/merge.h"
#include "service/acquisition/sync.h"
#include "support/db_fixture.h"
#include "support/xlsx_reader.h"

namespace tallyglass::service {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t kNow = 1765950000;

// ---- the round trip, over a generated game and history ----

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = gamedata::WriteGameData(game_.path(), gamedata::GameDataOptions{});
    auto src = db::Database::Open((from_ / "Tallyglass.db").string());
    auto dst = db::Database::Open((to_ / "Tallyglass.db").string());
    ASSERT_TRUE(src && dst);
    source_ = std::move(*src);
    target_ = std::move(*dst);
  }

  void Store(std::uint64_t uid, const std::string& server, const std::string& dir,
             const std::vector<std::int64_t>& poolTypes, int count, std::int64_t start) {
    auto id = db::InsertUser(*source_, model::User{0, uid, server, dir, ""});
    ASSERT_TRUE(id);
    for (std::int64_t type : poolTypes) {
      std::vector<model::Record> records;
      for (const auto& p : gamedata::GeneratePulls(data_, type, count, uid * 100 + type, start)) {
        records.push_back({p.id, *id, type, p.poolId, p.itemId, p.timestamp});
      }
      ASSERT_TRUE(db::InsertRecords(*source_, records));
    }
  }

  testing::TempDir game_, from_, to_;
  gamedata::GeneratedGameData data_;
  std::unique_ptr<db::Database> source_, target_;
};

TEST_F(RoundTrip, AnEmptyStoreGetsTheSameRecordsIdsIncludedAndTheSameStatistics) {
  Store(11, "cn", game_.path().string(), data_.poolTypes, 300, 1'700'000'000);
  Store(22, "us", game_.path().string(), {data_.poolTypes[0], data_.poolTypes[1]}, 120,
        1'710'000'000);
  Store(33, "tw", "", {data_.poolTypes[0]}, 30, 1'720'000'000);  // no tables: no names

  ExportOptions options{ExportFormat::Json, "en", std::nullopt, kNow};
  auto exported = ExportBytes(*source_, options);
  ASSERT_TRUE(exported) << exported.error().text;
  auto file = ReadInterchange(*exported);
  ASSERT_TRUE(file) << file.error().text;
  auto imported = ImportInterchange(*target_, *file);
  ASSERT_TRUE(imported) << imported.error().text;
  for (const auto& c : imported->Counts) EXPECT_EQ(c.Added, c.InFile) << c.Uid << " " << c.PoolType;

  auto sourceUsers = db::ListUsers(*source_);
  auto targetUsers = db::ListUsers(*target_);
  ASSERT_EQ(sourceUsers->size(), 3u);
  ASSERT_EQ(targetUsers->size(), 3u);
  handler::App from(*source_), to(*target_);
  for (std::size_t i = 0; i < sourceUsers->size(); ++i) {
    const model::User& s = (*sourceUsers)[i];
    model::User t = (*targetUsers)[i];
    SCOPED_TRACE(std::to_string(s.Uid) + " " + s.GameServer);
    EXPECT_EQ(t.Uid, s.Uid);
    EXPECT_EQ(t.GameServer, s.GameServer);
    auto sr = db::ListUserRecords(*source_, s.Id);
    auto tr = db::ListUserRecords(*target_, t.Id);
    ASSERT_TRUE(sr && tr);
    ASSERT_EQ(tr->size(), sr->size());
    for (std::size_t k = 0; k < sr->size(); ++k) {
      model::Record want = (*sr)[k];
      want.UserId = t.Id;
      ASSERT_EQ((*tr)[k], want) << k;
    }
    // The data directory is the one thing a file does not carry; a synchronisation records it.
    t.GameDataDir = s.GameDataDir;
    ASSERT_TRUE(db::UpdateUser(*target_, t));
    for (std::int64_t type : data_.poolTypes) {
      auto a = from.GetPoolInfo(s.Id, type);
      auto b = to.GetPoolInfo(t.Id, type);
      ASSERT_EQ(a.has_value(), b.has_value()) << type;
      if (a) {
        EXPECT_EQ(handler::Encode(*a), handler::Encode(*b)) << type;
      } else {
        EXPECT_EQ(a.error().text, b.error().text) << type;
      }
    }
  }
  // The statistics of the generated account are real ones, not two equal failures.
  ASSERT_TRUE(from.GetPoolInfo((*sourceUsers)[0].Id, data_.poolTypes[0]));

  // And the store it came into exports the same file.
  auto again = ExportBytes(*target_, options);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(*again, *exported);
}

TEST_F(RoundTrip, TheFileCarriesNamesRanksAndTimesForPeople) {
  Store(11, "cn", game_.path().string(), {data_.poolTypes[0]}, 50, 1'700'000'000);
  Store(33, "tw", (game_ / "nowhere").string(), {data_.poolTypes[0]}, 5, 1'720'000'000);
  auto exported =
      ExportBytes(*source_, ExportOptions{ExportFormat::Json, "ja", std::nullopt, kNow});
  ASSERT_TRUE(exported) << exported.error().text;
  Json file = Json::parse(*exported);
  EXPECT_EQ(file["info"], Json::parse(R"({"export_app": "Tallyglass", "export_app_version": ")" +
                                      std::string(TALLYGLASS_VERSION) +
                                      R"(", "export_timestamp": 1765950000, "version": "v1.1"})"));
  const Json& cn = file["gfl2"][0];
  EXPECT_EQ(cn["uid"], "11");
  EXPECT_EQ(cn["timezone"], 8);
  EXPECT_EQ(cn["lang"], "zh-CN");  // the cn server's names are Simplified Chinese, whatever asked
  for (const Json& pull : cn["list"]) {
    EXPECT_TRUE(pull.contains("name") && pull.contains("rank")) << pull.dump();
    EXPECT_EQ(pull["time"], FormatPullTime(std::stoll(pull["timestamp"].get<std::string>()), 8));
    EXPECT_EQ(pull["id"].get<std::string>().substr(0, 10), pull["timestamp"].get<std::string>());
  }
  const Json& tw = file["gfl2"][1];
  EXPECT_EQ(tw["timezone"], 0);
  EXPECT_FALSE(tw.contains("lang"));
  for (const Json& pull : tw["list"]) {
    EXPECT_FALSE(pull.contains("name") || pull.contains("rank")) << pull.dump();
  }

  // A uid filter keeps that uid's accounts; one that matches none is an error.
  auto one = ExportBytes(*source_, ExportOptions{ExportFormat::Json, "en", 33, kNow});
  ASSERT_TRUE(one);
  EXPECT_EQ(Json::parse(*one)["gfl2"].size(), 1u);
  auto none = ExportBytes(*source_, ExportOptions{ExportFormat::Json, "en", 44, kNow});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "no stored account has the uid 44");
}

// ---- CSV and XLSX, over a few tables made by hand ----

// U a featured doll, S a five-star weapon, F a four-star, K a three-star, all in pool P; X an
// item the tables do not know, Q a four-star in no pool.
constexpr std::int64_t U = 1029, S = 11047, F = 1001, K = 2001, X = 1027, P = 5001,
                       kUnknownPool = 9999;
constexpr std::int64_t T0 = 1734000000;
const std::string kTrickyName = "Ull, \"rid\"";

class SpreadsheetExport : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    ItemData items;
    LangPackageTableCnData texts;
    for (auto [id, rank, text, name] : {std::tuple{U, 5, 901, kTrickyName},
                                        {S, 5, 902, std::string("Sabre")},
                                        {F, 4, 903, std::string("Fa")},
                                        {K, 3, 904, std::string("Kay")}}) {
      Item* item = items.add_units();
      item->set_id(id);
      item->set_type(id == S ? 20 : 10);
      item->set_rank(rank);
      item->mutable_name()->set_id(text);
      auto* row = texts.add_units();
      row->set_id(text);
      row->set_content(name);
    }
    GachaData pools;
    Gacha* pool = pools.add_units();
    pool->set_id(P);
    pool->set_gunupcharacter(std::to_string(U));
    pool->set_ratedesgun("5:" + std::to_string(U) + ",4:" + std::to_string(F));
    pool->set_ratedesweapon("5:" + std::to_string(S) + ",3:" + std::to_string(K));
    gamedata::WriteTable(game_.path(), "", items);
    gamedata::WriteTable(game_.path(), "", texts);
    gamedata::WriteTable(game_.path(), "", pools);

    auto cn = db::InsertUser(*db_, model::User{0, 100200300, "cn", game_.path().string(), ""});
    auto us = db::InsertUser(*db_, model::User{0, 7, "us", "", ""});
    ASSERT_TRUE(cn && us);
    std::vector<model::Record> records;
    // Pool type 3, one pull a minute, oldest first.
    std::int64_t t = T0;
    for (std::int64_t item : {K, F, U, K, S, U, K}) {
      records.push_back({RecordId(t, 0), *cn, 3, P, item, t});
      t += 60;
    }
    // Pool type 1: two pulls in one second, of a pool the table lacks.
    records.push_back({RecordId(T0, 0), *cn, 1, kUnknownPool, X, T0});
    records.push_back({RecordId(T0, 1), *cn, 1, kUnknownPool, F, T0});
    records.push_back({RecordId(T0 + 5, 0), *us, 4, P, U, T0 + 5});
    ASSERT_TRUE(db::InsertRecords(*db_, records));
  }

  testing::TempDir game_;
};

// RFC 4180 fields, quoted or not, rows ending in CR LF.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"' && rows.back().back().empty()) {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
          rows.back().back() += '"';
          ++i;
        } else if (text[i] == '"') {
          break;
        } else {
          rows.back().back() += text[i];
        }
      }
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  if (rows.back() == std::vector<std::string>(1)) rows.pop_back();
  return rows;
}

TEST_F(SpreadsheetExport, CsvHasTheHeaderAndOneRowPerPull) {
  auto csv = ExportBytes(*db_, ExportOptions{ExportFormat::Csv, "en", std::nullopt, kNow});
  ASSERT_TRUE(csv) << csv.error().text;
  ASSERT_TRUE(csv->starts_with("\xEF\xBB\xBF"));
  EXPECT_TRUE(csv->ends_with("\r\n"));
  auto rows = ParseCsv(std::string_view(*csv).substr(3));
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"uid", "server", "pool_type", "pool_name", "id",
                                               "timestamp", "time", "timezone", "pool_id",
                                               "item_id", "name", "rank", "manual"}));
  for (const auto& row : rows) EXPECT_EQ(row.size(), 13u);
  using Row = std::vector<std::string>;
  // By account, pool type, then id.
  EXPECT_EQ(rows[1], (Row{"100200300", "cn", "1", "Standard Procurement", "1734000000000",
                          "1734000000", "2024-12-12 18:40:00", "8", "9999", "1027", "", "", ""}));
  EXPECT_EQ(rows[2],
            (Row{"100200300", "cn", "1", "Standard Procurement", "1734000000001", "1734000000",
                 "2024-12-12 18:40:00", "8", "9999", "1001", "Fa", "4", ""}));
  EXPECT_EQ(rows[5],
            (Row{"100200300", "cn", "3", "Targeted Procurement", "1734000120000", "1734000120",
                 "2024-12-12 18:42:00", "8", "5001", "1029", kTrickyName, "5", ""}));
  EXPECT_EQ(rows[10], (Row{"7", "us", "4", "Military Upgrade", "1734000005000", "1734000005",
                           "2024-12-12 10:40:05", "0", "5001", "1029", "", "", ""}));
  // The name with a comma and quotes is quoted, its quotes doubled.
  EXPECT_THAT(*csv, ::testing::HasSubstr(",\"Ull, \"\"rid\"\"\",5,\r\n"));

  // Pool names follow the language asked for.
  auto zh = ExportBytes(*db_, ExportOptions{ExportFormat::Csv, "zh-TW", std::nullopt, kNow});
  ASSERT_TRUE(zh);
  EXPECT_EQ(ParseCsv(std::string_view(*zh).substr(3))[5][3], "定向採購");
}

TEST_F(SpreadsheetExport, XlsxHasASheetPerAccountAndPoolTypeNewestFirst) {
  const std::string path = (dir_ / "history.xlsx").string();
  auto written =
      ExportToFile(*db_, ExportOptions{ExportFormat::Xlsx, "en", std::nullopt, kNow}, path);
  ASSERT_TRUE(written) << written.error().text;
  auto sheets = testing::ReadXlsx(path);
  ASSERT_TRUE(sheets);
  ASSERT_EQ(sheets->size(), 3u);
  // Two accounts: each sheet has the uid in front of the pool type's name.
  EXPECT_EQ((*sheets)[0].name, "100200300 Standard Procurement");
  EXPECT_EQ((*sheets)[1].name, "100200300 Targeted Procurement");
  EXPECT_EQ((*sheets)[2].name, "7 Military Upgrade");
  for (const auto& sheet : *sheets) EXPECT_TRUE(sheet.headerFrozen) << sheet.name;

  const std::string gold = "FFFFE699", violet = "FFE4D4F4", blue = "FFDDEBF7";
  struct Want {
    std::int64_t time;
    std::string name, rank, pity, upLost, fill;
  };
  auto check = [](const testing::XlsxSheet& sheet, const std::vector<std::string>& header,
                  const std::vector<Want>& rows, int timezone) {
    SCOPED_TRACE(sheet.name);
    ASSERT_EQ(sheet.rows.size(), rows.size() + 1);
    std::vector<std::string> got;
    for (const auto& c : sheet.rows[0]) got.push_back(c.value);
    EXPECT_EQ(got, header);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i + 2));
      const auto& cells = sheet.rows[i + 1];
      ASSERT_EQ(cells.size(), header.size());
      double days = std::stod(cells[0].value);
      double want = static_cast<double>(rows[i].time + timezone * 3600) / 86400.0 + 25569.0;
      EXPECT_NEAR(days, want, 1e-9);
      EXPECT_EQ(cells[1].value, rows[i].name);
      EXPECT_EQ(cells[2].value, rows[i].rank);
      EXPECT_EQ(cells[3].value, rows[i].pity);
      if (header.size() > 4) {
        EXPECT_EQ(cells[4].value, rows[i].upLost);
      }
      for (const auto& c : cells) EXPECT_EQ(c.fill, rows[i].fill);
    }
  };
  // Oldest first the pulls were K F U K S U K: pity counts back to the last pull of the same
  // rank or higher; U featured (up), S not (lost).
  // The time column names its zone (the server's); a three-star's pity is blank, as on the page.
  check((*sheets)[1], {"Time (UTC+8)", "Name", "Rank", "Pity", "Up / Lost"},
        {{T0 + 360, "Kay", "3", "", "", blue},
         {T0 + 300, kTrickyName, "5", "1", "Up", gold},
         {T0 + 240, "Sabre", "5", "2", "Lost", gold},
         {T0 + 180, "Kay", "3", "", "", blue},
         {T0 + 120, kTrickyName, "5", "3", "Up", gold},
         {T0 + 60, "Fa", "4", "2", "", violet},
         {T0, "Kay", "3", "", "", blue}},
        8);
  // A pool the table lacks ranks by the item; an unknown item has no name, rank or colour.
  check((*sheets)[0], {"Time (UTC+8)", "Name", "Rank", "Pity"},
        {{T0, "Fa", "4", "2", "", violet}, {T0, "", "", "", "", ""}}, 8);
  check((*sheets)[2], {"Time (UTC)", "Name", "Rank", "Pity", "Up / Lost"},
        {{T0 + 5, "", "", "", "", ""}}, 0);
}

TEST_F(SpreadsheetExport, AFailedExportLeavesNoFileBehind) {
  // The folder to write into does not exist.
  const std::string path = (dir_ / "missing/history.csv").string();
  auto written =
      ExportToFile(*db_, ExportOptions{ExportFormat::Csv, "en", std::nullopt, kNow}, path);
  ASSERT_FALSE(written);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
  // Over an existing file: replaced whole.
  testing::WriteFile(dir_ / "history.csv", "old");
  ASSERT_TRUE(ExportToFile(*db_, ExportOptions{ExportFormat::Csv, "en", std::nullopt, kNow},
                           (dir_ / "history.csv").string()));
  EXPECT_TRUE(testing::ReadFile(dir_ / "history.csv").starts_with("\xEF\xBB\xBFuid,"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++files;
  EXPECT_EQ(files, 2u);  // the database and the export, no scratch file
}

// Sheet names within Excel's 31 characters: whole where they fit, with a word-wise cut in the
// middle where they do not, the server added where one uid has accounts on two servers, and
// never twice the same name.
TEST(SheetNames, ReadableUniqueAndWithinThirtyOneCharacters) {
  struct Account {
    std::uint64_t uid;
    std::string server;
    std::vector<std::int64_t> poolTypes;
  };
  struct Case {
    std::string lang;
    std::vector<Account> accounts;
    std::vector<std::string> names;
  };
  for (const Case& c : std::vector<Case>{
           {"en",
            {{100200300, "cn", {1, 6, 7, 9}}},
            {"Standard Procurement", "Custom Procurement - Dolls", "Custom Procurement - Weapon",
             "Pool type 9"}},
           {"en",
            {{1002003004, "intl", {6, 7, 8}}, {7, "us", {6}}},
            {"1002003004 Custom \xE2\x80\xA6 - Dolls", "1002003004 Custom \xE2\x80\xA6 - Weapon",
             "1002003004 Mystery Box", "7 Custom Procurement - Dolls"}},
           {"en",
            {{55, "us", {1}}, {55, "jp", {1}}},
            {"55 us Standard Procurement", "55 jp Standard Procurement"}},
           {"ja",
            {{5, "jp", {5, 6}}, {6, "jp", {9}}},
            {"5 スタートダッシュ訪問", "5 選択訪問・人形", "6 訪問の種類 9"}},
       }) {
    testing::TempDir dir;
    auto db = db::Database::Open((dir / "Tallyglass.db").string());
    ASSERT_TRUE(db);
    std::int64_t t = T0;
    for (const Account& a : c.accounts) {
      auto id = db::InsertUser(**db, model::User{0, a.uid, a.server, "", ""});
      ASSERT_TRUE(id);
      for (std::int64_t type : a.poolTypes) {
        ASSERT_TRUE(db::InsertRecords(
            **db, std::vector<model::Record>{{RecordId(t, 0), *id, type, 1, 2, t}}));
        ++t;
      }
    }
    const std::string path = (dir / "out.xlsx").string();
    ASSERT_TRUE(
        ExportToFile(**db, ExportOptions{ExportFormat::Xlsx, c.lang, std::nullopt, kNow}, path));
    auto sheets = testing::ReadXlsx(path);
    ASSERT_TRUE(sheets);
    std::vector<std::string> names;
    for (const auto& sheet : *sheets) names.push_back(sheet.name);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(SpreadsheetExport, AnEmptyStoreHasNothingToExport) {
  Exec("DELETE FROM `record`");
  for (ExportFormat format : {ExportFormat::Json, ExportFormat::Csv, ExportFormat::Xlsx}) {
    ExportOptions options{format, "en", std::nullopt, kNow};
    EXPECT_EQ(CheckExportable(*db_, options).error().text, kNothingToExport);
    if (format != ExportFormat::Xlsx) {
      EXPECT_EQ(ExportBytes(*db_, options).error().text, kNothingToExport);
    }
    auto written = ExportToFile(*db_, options, (dir_ / "out").string());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, kNothingToExport);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
  }
  // Asked for even so (the shared folder's file), a workbook still has a sheet: the header alone,
  // its time column without a zone since no account's pulls are in it.
  ExportOptions even{ExportFormat::Xlsx, "en", std::nullopt, kNow};
  even.evenEmpty = true;
  const std::string path = (dir_ / "empty.xlsx").string();
  auto written = ExportToFile(*db_, even, path);
  ASSERT_TRUE(written) << written.error().text;
  auto sheets = testing::ReadXlsx(path);
  ASSERT_TRUE(sheets);
  ASSERT_EQ(sheets->size(), 1u);
  ASSERT_EQ((*sheets)[0].rows.size(), 1u);
  std::vector<std::string> header;
  for (const auto& c : (*sheets)[0].rows[0]) header.push_back(c.value);
  EXPECT_EQ(header, (std::vector<std::string>{"Time", "Name", "Rank", "Pity"}));

  // An account asked for that is not stored is told apart from one without pulls.
  ExportOptions absent{ExportFormat::Json, "en", 44, kNow};
  EXPECT_EQ(CheckExportable(*db_, absent).error().text, "no stored account has the uid 44");
  absent.uid = 7;
  absent.server = "jp";
  EXPECT_EQ(CheckExportable(*db_, absent).error().text,
            "no stored account has the uid 7 on the server jp");
}

}  // namespace
}  // namespace tallyglass::service
