// Export and import of 100,000 pulls, each beside the bare work it cannot avoid:
//   export (read the store, name and rank every pull, write the interchange file) against
//   serialising the same rows with nlohmann/json (names, ranks and times already at hand);
//   import (read and validate the file, merge, store in one transaction, with the backup taken
//   first) into a fresh store against a bare prepared single-row INSERT loop of the same rows in
//   one transaction.
// Goals: export <= 1.5x its bare work, import <= 1.5x its bare work; the ratios are printed at
// the end (ratio_reporter.h: best of N, run with interleaved repetitions). The pulls come from a
// generated game (names and ranks resolve as in a real one).
#include <sqlite3.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bare_insert.h"
#include "bench_dir.h"
#include "db/database.h"
#include "db/records.h"
#include "db/users.h"
#include "gamedata/game_data.h"
#include "ratio_reporter.h"
#include "service/history/export.h"
#include "service/history/import.h"
#include "service/history/interchange_reader.h"
#include "service/statistics/game_tables.h"
#include "service/statistics/rarity.h"

namespace {

namespace fs = std::filesystem;
using namespace tallyglass;

constexpr int kPullsPerType = 25'000;  // four pool types: 100,000 pulls
constexpr std::int64_t kPoolTypes[] = {1, 3, 4, 5};

// A folder of this run's own (two runs at once must not share files), removed at the end.
fs::path BenchDir() { return tallyglass::bench::BenchDir("interchange"); }

fs::path FreshFile(const std::string& name) {
  auto file = BenchDir() / name;
  for (const char* suffix : {"", "-journal"}) fs::remove(file.string() + suffix);
  fs::remove_all(BenchDir() / "backups");
  return file;
}

// The source store (one cn account with 100,000 pulls and its game data), made once.
struct Source {
  std::unique_ptr<db::Database> db;
  std::string gameDir;
  std::vector<model::Record> records;  // by pool type, then id
  std::string file;                    // its export
};

Source& TheSource() {
  static Source* source = [] {
    auto* s = new Source;
    s->gameDir = (BenchDir() / "game").string();
    auto data = gamedata::WriteGameData(s->gameDir, gamedata::GameDataOptions{});
    auto db = db::Database::Open(FreshFile("source.db").string());
    if (!db) std::abort();
    s->db = std::move(*db);
    auto id = db::InsertUser(*s->db, model::User{0, 100200300, "cn", s->gameDir, ""});
    for (std::int64_t type : kPoolTypes) {
      std::vector<model::Record> batch;
      for (const auto& p : gamedata::GeneratePulls(data, type, kPullsPerType, 7 + type)) {
        batch.push_back({p.id, *id, type, p.poolId, p.itemId, p.timestamp});
      }
      if (!db::InsertRecords(*s->db, batch)) std::abort();
    }
    s->records = *db::ListUserRecords(*s->db, *id);
    auto file = service::ExportBytes(*s->db, {service::ExportFormat::Json, "en", std::nullopt, 1});
    if (!file) std::abort();
    s->file = std::move(*file);
    return s;
  }();
  return *source;
}

void BM_Export(benchmark::State& state) {
  Source& s = TheSource();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = service::ExportBytes(*s.db, {service::ExportFormat::Json, "en", std::nullopt, 1});
    if (!out) {
      state.SkipWithError(out.error().text.c_str());
      break;
    }
    bytes = out->size();
    benchmark::DoNotOptimize(out->data());
  }
  state.counters["pulls"] = static_cast<double>(s.records.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_BareSerialise(benchmark::State& state) {
  Source& s = TheSource();
  // What the rows hold once read, named and ranked: outside the measured work.
  auto items = service::GetItemDataMap(s.gameDir, "cn");
  auto texts = service::GetLangDataMap(s.gameDir, "cn", "en");
  auto pools = service::GetGachaPoolMap(s.gameDir, "cn");
  struct Row {
    const model::Record* r;
    std::string time;
    std::string name;
    int rank;
  };
  std::vector<Row> rows;
  for (const auto& r : s.records) {
    const Item* item = (*items)->Find(r.ItemId);
    auto pool = (*pools)->find(r.PoolId);
    rows.push_back({&r, service::FormatPullTime(r.Timestamp, 8),
                    item ? *(*texts)->Find(item->name().id()) : "",
                    item ? static_cast<int>(service::RankOf(
                               *item, pool != (*pools)->end() ? &pool->second : nullptr))
                         : 0});
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Row& row : rows) {
      nlohmann::ordered_json o;
      o["id"] = std::to_string(row.r->Id);
      o["pool_type"] = std::to_string(row.r->PoolType);
      o["pool_id"] = std::to_string(row.r->PoolId);
      o["item_id"] = std::to_string(row.r->ItemId);
      o["timestamp"] = std::to_string(row.r->Timestamp);
      o["time"] = row.time;
      o["name"] = row.name;
      o["rank"] = std::to_string(row.rank);
      list.push_back(std::move(o));
    }
    nlohmann::ordered_json file = {
        {"info",
         {{"export_app", "Tallyglass"},
          {"export_app_version", "v0"},
          {"export_timestamp", 1},
          {"version", "v1.0"}}},
        {"gfl2", nlohmann::ordered_json::array({{{"uid", "100200300"},
                                                 {"server", "cn"},
                                                 {"timezone", 8},
                                                 {"lang", "en"},
                                                 {"list", std::move(list)}}})}};
    std::string out = file.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["pulls"] = static_cast<double>(rows.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Import(benchmark::State& state) {
  Source& s = TheSource();
  for (auto _ : state) {
    state.PauseTiming();
    auto db = db::Database::Open(FreshFile("import.db").string());
    if (!db) {
      state.SkipWithError(db.error().text.c_str());
      return;
    }
    state.ResumeTiming();
    auto file = service::ReadInterchange(s.file);
    if (!file) {
      state.SkipWithError(file.error().text.c_str());
      return;
    }
    auto result = service::ImportInterchange(**db, *file);
    if (!result) {
      state.SkipWithError(result.error().text.c_str());
      break;
    }
  }
  state.counters["pulls"] = static_cast<double>(s.records.size());
}

// The two halves of an import, for the record: reading and validating the file, then merging and
// storing what was read (backup included).
void BM_ImportRead(benchmark::State& state) {
  Source& s = TheSource();
  for (auto _ : state) {
    auto file = service::ReadInterchange(s.file);
    if (!file) {
      state.SkipWithError(file.error().text.c_str());
      return;
    }
    benchmark::DoNotOptimize(file->Accounts.data());
  }
  state.counters["pulls"] = static_cast<double>(s.records.size());
}

void BM_ImportMerge(benchmark::State& state) {
  Source& s = TheSource();
  auto file = service::ReadInterchange(s.file);
  for (auto _ : state) {
    state.PauseTiming();
    auto db = db::Database::Open(FreshFile("import.db").string());
    if (!db) {
      state.SkipWithError(db.error().text.c_str());
      return;
    }
    state.ResumeTiming();
    auto result = service::ImportInterchange(**db, *file);
    if (!result) {
      state.SkipWithError(result.error().text.c_str());
      break;
    }
  }
  state.counters["pulls"] = static_cast<double>(s.records.size());
}

void BM_BareInsert(benchmark::State& state) {
  Source& s = TheSource();
  for (auto _ : state) {
    state.PauseTiming();
    auto file = FreshFile("bare.db");
    // Same schema as ours, created through the same code, so only the work differs.
    { auto db = db::Database::Open(file.string()); }
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    state.ResumeTiming();
    tallyglass::bench::BareInsert(db, s.records);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["pulls"] = static_cast<double>(s.records.size());
}

BENCHMARK(BM_BareSerialise)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ImportRead)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ImportMerge)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  return tallyglass::bench::RunWithRatios(argc, argv,
                                          {
                                              {"BM_Export", "BM_BareSerialise", "1.5"},
                                              {"BM_Import", "BM_BareInsert", "1.5"},
                                          });
}
