// Pulls entered by hand and the shared folder, on a store of 100,000 pulls, each beside the work
// it is measured against:
//   adding ten pulls by hand (one write transaction: the second's records read, ten records and
//   their marks written) and removing them again, beside a bare prepared INSERT of ten rows into
//   the same store; goal: each at most 20 ms;
//   writing this machine's file in the shared folder (the whole history gathered, named, written
//   to a temporary name and renamed) against the export of the same store; goal <= 1.5x;
//   reading and merging another machine's file of the same 100,000 pulls, which adds nothing,
//   against the import's merge of that file into a fresh store (backup included); goal <= 1.5x.
// The ratios are printed at the end (ratio_reporter.h); the times of adding and removing are the
// benchmarks' own. Run with interleaved repetitions on a shared machine:
//   build/bench/shared_folder_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
// (one command line).
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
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
#include "service/history/manual_pulls.h"
#include "service/history/shared_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace tallyglass;

constexpr int kPullsPerType = 25'000;  // four pool types: 100,000 pulls
constexpr std::int64_t kPoolTypes[] = {1, 3, 4, 5};

// A folder of this run's own (two runs at once must not share files), removed at the end.
fs::path BenchDir() { return tallyglass::bench::BenchDir("shared"); }

fs::path FreshFile(const std::string& name) {
  auto file = BenchDir() / name;
  for (const char* suffix : {"", "-journal"}) fs::remove(file.string() + suffix);
  fs::remove_all(BenchDir() / "backups");
  return file;
}

// The store of 100,000 pulls with its game data, sharing a folder that holds another machine's
// file of the same history; made once.
struct Source {
  std::unique_ptr<db::Database> db;
  std::int64_t user = 0;
  std::string gameDir;
  std::string file;             // the export, as another machine writes it
  std::int64_t freeSecond = 0;  // a second no stored pull has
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
    s->user = *id;
    for (std::int64_t type : kPoolTypes) {
      std::vector<model::Record> batch;
      for (const auto& p : gamedata::GeneratePulls(data, type, kPullsPerType, 7 + type)) {
        batch.push_back({p.id, *id, type, p.poolId, p.itemId, p.timestamp});
        s->freeSecond = std::max(s->freeSecond, p.timestamp + 1000);
      }
      if (!db::InsertRecords(*s->db, batch)) std::abort();
    }
    auto file = service::ExportBytes(*s->db, {service::ExportFormat::Json, "en", std::nullopt, 1});
    if (!file) std::abort();
    s->file = std::move(*file);
    fs::create_directories(BenchDir() / "shared");
    std::FILE* f = std::fopen((BenchDir() / "shared" / "Tallyglass-other.json").c_str(), "wb");
    std::fwrite(s->file.data(), 1, s->file.size(), f);
    std::fclose(f);
    if (!service::SetSharedFolder(*s->db, (BenchDir() / "shared").string(), "bench")) std::abort();
    return s;
  }();
  return *source;
}

// The removed entries a benchmark's removals leave: taken out again, so that every round meets the
// store as the first did (a real store removes a handful, not thousands).
void ForgetRemovals(Source& s) {
  auto conn = s.db->Acquire();
  if (!conn || !(*conn)->Exec("DELETE FROM `removed_pull`")) std::abort();
}

service::ManualEntry Ten(const Source& s) {
  return service::ManualEntry{s.user, 1, 10001, s.freeSecond, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
}

void BM_AddTenPulls(benchmark::State& state) {
  Source& s = TheSource();
  for (auto _ : state) {
    auto ids = service::AddManualPulls(*s.db, Ten(s));
    state.PauseTiming();
    if (!ids || !service::RemoveManualPulls(*s.db, s.user, 1, *ids)) {
      state.SkipWithError("cannot add or remove");
      return;
    }
    ForgetRemovals(s);
    state.ResumeTiming();
  }
}

void BM_RemoveTenPulls(benchmark::State& state) {
  Source& s = TheSource();
  for (auto _ : state) {
    state.PauseTiming();
    auto ids = service::AddManualPulls(*s.db, Ten(s));
    if (!ids) {
      state.SkipWithError(ids.error().text.c_str());
      return;
    }
    state.ResumeTiming();
    if (!service::RemoveManualPulls(*s.db, s.user, 1, *ids)) {
      state.SkipWithError("cannot remove");
      return;
    }
    state.PauseTiming();
    ForgetRemovals(s);
    state.ResumeTiming();
  }
}

// Ten rows in one transaction with a prepared INSERT, into the same store, taken out again
// outside the measured time.
void BM_BareInsertTen(benchmark::State& state) {
  Source& s = TheSource();
  sqlite3* raw = nullptr;
  sqlite3_open(s.db->path().c_str(), &raw);
  std::vector<model::Record> rows;
  for (int i = 0; i < 10; ++i) {
    rows.push_back({static_cast<std::uint64_t>(s.freeSecond) * 1000 + static_cast<unsigned>(i),
                    s.user, 1, 10001, i + 1, s.freeSecond});
  }
  // The ten rows go again by their row ids, past the last one stored: no pass over the table.
  sqlite3_stmt* last = nullptr;
  sqlite3_prepare_v2(raw, "SELECT MAX(rowid) FROM `record`", -1, &last, nullptr);
  sqlite3_step(last);
  const std::string drop =
      "DELETE FROM `record` WHERE rowid > " + std::to_string(sqlite3_column_int64(last, 0));
  sqlite3_finalize(last);
  for (auto _ : state) {
    tallyglass::bench::BareInsert(raw, rows);
    state.PauseTiming();
    sqlite3_exec(raw, drop.c_str(), nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  sqlite3_close(raw);
}

void BM_Export(benchmark::State& state) {
  Source& s = TheSource();
  for (auto _ : state) {
    auto out = service::ExportBytes(*s.db, {service::ExportFormat::Json, "en", std::nullopt, 1});
    if (!out) {
      state.SkipWithError(out.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(out->data());
  }
}

void BM_WriteSharedFile(benchmark::State& state) {
  Source& s = TheSource();
  for (auto _ : state) {
    auto written = service::WriteSharedFile(*s.db);
    if (!written) {
      state.SkipWithError(written.error().text.c_str());
      break;
    }
  }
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
}

void BM_MergeSharedFile(benchmark::State& state) {
  Source& s = TheSource();
  for (auto _ : state) {
    auto read = service::ReadSharedFolder(*s.db);
    if (!read || read->Changed || read->Files.size() != 1) {
      state.SkipWithError("the other machine's file was not merged, or it changed the history");
      break;
    }
  }
}

// The parts of BM_MergeSharedFile, for the record: reading and validating the other machine's
// file, and merging what was read (nothing added).
void BM_ReadOtherFile(benchmark::State& state) {
  Source& s = TheSource();
  for (auto _ : state) {
    auto file = service::ReadInterchange(s.file);
    if (!file) {
      state.SkipWithError(file.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(file->Accounts.data());
  }
}

void BM_MergeNothing(benchmark::State& state) {
  Source& s = TheSource();
  auto file = service::ReadInterchange(s.file);
  for (auto _ : state) {
    auto merged = service::MergeInterchange(*s.db, *file);
    if (!merged || merged->Changed()) {
      state.SkipWithError("the merge failed or changed the history");
      break;
    }
  }
}

BENCHMARK(BM_BareInsertTen)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AddTenPulls)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RemoveTenPulls)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WriteSharedFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ImportMerge)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_MergeSharedFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadOtherFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MergeNothing)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  return tallyglass::bench::RunWithRatios(argc, argv,
                                          {
                                              {"BM_WriteSharedFile", "BM_Export", "1.5"},
                                              {"BM_MergeSharedFile", "BM_ImportMerge", "1.5"},
                                              {"BM_AddTenPulls", "BM_BareInsertTen", "-"},
                                              {"BM_RemoveTenPulls", "BM_BareInsertTen", "-"},
                                          });
}
