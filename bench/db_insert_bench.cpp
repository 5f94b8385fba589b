// Storing 50,000 pulls: our InsertRecords against a bare sqlite3 loop (one prepared single-row
// INSERT stepped per row inside one transaction), each into a fresh file. The goal is ours at
// most 1.2x the bare loop; the ratio is printed at the end.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bare_insert.h"
#include "bench_dir.h"
#include "db/database.h"
#include "db/records.h"
#include "ratio_reporter.h"

namespace {

using tallyglass::model::Record;
constexpr size_t kRows = 50000;

std::vector<Record> Rows() {
  std::vector<Record> out;
  out.reserve(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    std::int64_t t = 1700000000 + static_cast<std::int64_t>(i / 10);
    out.push_back({static_cast<std::uint64_t>(t) * 1000 + i % 10, 1, 1,
                   static_cast<std::int64_t>(2000 + i % 7),
                   static_cast<std::int64_t>(10000 + i % 97), t});
  }
  return out;
}

std::filesystem::path FreshFile(const char* name) {
  auto file = tallyglass::bench::BenchDir("insert") / name;
  for (const char* suffix : {"", "-journal"}) std::filesystem::remove(file.string() + suffix);
  return file;
}

void BM_InsertRecords(benchmark::State& state) {
  auto rows = Rows();
  for (auto _ : state) {
    state.PauseTiming();
    auto file = FreshFile("ours.db");
    auto db = tallyglass::db::Database::Open(file.string());
    if (!db) {
      state.SkipWithError(db.error().text.c_str());
      return;
    }
    state.ResumeTiming();
    auto r = tallyglass::db::InsertRecords(**db, rows);
    if (!r) state.SkipWithError(r.error().text.c_str());
  }
  state.counters["rows"] = kRows;
}

void BM_BareLoop(benchmark::State& state) {
  auto rows = Rows();
  for (auto _ : state) {
    state.PauseTiming();
    auto file = FreshFile("bare.db");
    // Same schema as ours, created through the same code, so only the insert differs.
    { auto db = tallyglass::db::Database::Open(file.string()); }
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    state.ResumeTiming();
    tallyglass::bench::BareInsert(db, rows);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["rows"] = kRows;
}

BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InsertRecords)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return tallyglass::bench::RunWithRatios(argc, argv,
                                          {
                                              {"BM_InsertRecords", "BM_BareLoop", "1.2"},
                                          });
}
