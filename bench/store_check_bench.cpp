// What the check at opening costs: `pragma quick_check` on a store of 100,000 pulls (one account,
// seven pool types), against opening the same store without it, and against the whole opening
// (check, schema synchronisation) that every start of the program, the dev host and
// tallyglass-cli pays.
//
//   build/bench/store_check_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "bench_dir.h"
#include "db/database.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "db/store_check.h"
#include "db/users.h"

namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kPulls = 100'000;

// A store of kPulls pulls, made once per process.
const fs::path& Store() {
  static const fs::path file = [] {
    fs::path f = tallyglass::bench::BenchDir("store-check") / "store-check.db";
    for (const char* suffix : {"", "-journal"}) fs::remove(f.string() + suffix);
    auto db = tallyglass::db::Database::Open(f.string());
    if (!db) std::abort();
    auto user = tallyglass::db::InsertUser(**db, {0, 100200300, "cn", "", ""});
    if (!user) std::abort();
    std::vector<tallyglass::model::Record> rows;
    rows.reserve(kPulls);
    for (std::int64_t i = 0; i < kPulls; ++i) {
      std::int64_t t = 1700000000 + i / 10;
      rows.push_back({static_cast<std::uint64_t>(t) * 1000 + static_cast<std::uint64_t>(i % 10),
                      *user, 1 + i % 7, 2000 + i % 11, 10000 + i % 97, t});
    }
    if (!tallyglass::db::InsertRecords(**db, rows)) std::abort();
    return f;
  }();
  return file;
}

void BM_QuickCheck(benchmark::State& state) {
  const std::string path = Store().string();
  for (auto _ : state) {
    auto s = tallyglass::db::CheckStore(path);
    if (s.condition != tallyglass::db::StoreCondition::Sound) state.SkipWithError("not sound");
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(Store())) / 1e6;
}

void BM_OpenWithCheck(benchmark::State& state) {
  const std::string path = Store().string();
  for (auto _ : state) {
    auto db = tallyglass::db::Database::Open(path);
    if (!db) state.SkipWithError("cannot open");
    benchmark::DoNotOptimize(db);
  }
}

void BM_BareOpen(benchmark::State& state) {
  const std::string path = Store().string();
  for (auto _ : state) {
    auto conn = tallyglass::db::Connection::Open(path);
    if (!conn) state.SkipWithError("cannot open");
    auto r = (*conn)->Exec("SELECT count(*) FROM sqlite_master");
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

BENCHMARK(BM_BareOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWithCheck)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
