// GetPoolInfo against the cost of the game tables it needs, on a game-sized data directory from
// the generator: a language table of 150,000 texts, 20,000 items, 2,000 dolls, 2,000 weapons,
// 400 pools, and 20,000 stored pulls of one pool type.
//
// PoolInfoSideBySide measures, in turns within each iteration:
//   parse    read the five files and parse them with libprotobuf into the generated messages,
//            nothing more: the floor of any uncached statistics call; freeing them afterwards is
//            timed apart (free_ms) and left out of the ratios
//   first    GetPoolInfo with an empty table cache (as after start or a game update)
//   repeat   GetPoolInfo again with the files unchanged (a click on a pool type)
//   list     ListPulls on the same data, warm (the records view), and list/repeat its ratio
//            (goal <= 1.5)
//
// The counters first/parse (goal <= 1.3) and repeat/parse (goal <= 0.1) are the ratios.
// ListPullsSideBySide compares the two answers as the page gets them, encoded as JSON. After the
// run it prints the heap the table cache holds and its peak while filling, counted by the
// allocation hooks below.
//
//   make bench     or     build/bench/pool_info_bench
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <sstream>

#include <benchmark/benchmark.h>

#include "db/database.h"
#include "db/records.h"
#include "db/settings.h"
#include "db/users.h"
#include "gamedata/game_data.h"
#include "handler/app.h"
#include "proto/GachaData.pb.h"
#include "proto/GunData.pb.h"
#include "proto/GunWeaponData.pb.h"
#include "proto/ItemData.pb.h"
#include "proto/LangPackageTableCnData.pb.h"
#include "service/statistics/table_cache.h"

// Heap accounting: every operator new/delete of the process goes through here (libprotobuf and
// the standard containers allocate with them), so current and peak live bytes are known.
namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void* Counted(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  std::int64_t live = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                      static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void Uncounted(void* p) {
  if (!p) return;
  g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return Counted(n); }
void* operator new[](std::size_t n) { return Counted(n); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }

namespace {

using namespace tallyglass;

constexpr std::int64_t kPoolType = 3;
constexpr int kRecords = 20'000;

struct Fixture {
  std::filesystem::path root;
  std::string gameDir;
  std::unique_ptr<db::Database> db;
  std::unique_ptr<handler::App> app;
  std::int64_t user = 0;

  Fixture() {
    char tmpl[] = "/tmp/tallyglass-bench-XXXXXX";
    root = ::mkdtemp(tmpl);
    gameDir = (root / "Data").string();
    gamedata::GameDataOptions options;
    options.seed = 2024;
    gamedata::SizePreset("bench", options.size);
    auto data = gamedata::WriteGameData(gameDir, options);
    db = std::move(*db::Database::Open((root / "Tallyglass.db").string()));
    user = *db::InsertUser(*db, model::User{0, 100000001, "cn", gameDir, ""});
    (void)db::InsertSetting(**db->Acquire(), model::Setting{"lang", "en"});
    std::vector<model::Record> records;
    for (const auto& p : gamedata::GeneratePulls(data, kPoolType, kRecords, 9)) {
      records.push_back({p.id, user, kPoolType, p.poolId, p.itemId, p.timestamp});
    }
    if (auto r = db::InsertRecords(*db, records); !r) std::abort();
    app = std::make_unique<handler::App>(*db);
  }
  ~Fixture() { std::filesystem::remove_all(root); }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads a table file and parses it into a new heap message, the plain way.
template <class Table>
std::unique_ptr<google::protobuf::Message> ReadAndParse(const std::string& path) {
  std::string bytes = ReadAll(path);
  std::uint32_t n = static_cast<unsigned char>(bytes[0]) |
                    static_cast<unsigned char>(bytes[1]) << 8 |
                    static_cast<unsigned char>(bytes[2]) << 16 |
                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
  auto table = std::make_unique<Table>();
  if (!table->ParseFromArray(bytes.data() + 4 + n, static_cast<int>(bytes.size() - 4 - n)))
    std::abort();
  return table;
}

// The five tables GetPoolInfo needs, read and parsed the plain way. Freeing them is left out of
// the time (neither is freeing the previous tables part of a cold GetPoolInfo).
double ParseFiveTablesOnce(double (*clock)(), double& freeing) {
  const std::string t = Shared().gameDir + "/Table/";
  std::vector<std::unique_ptr<google::protobuf::Message>> tables;
  double start = clock();
  tables.push_back(ReadAndParse<LangPackageTableCnData>(t + "LangPackageTableCnData.bytes"));
  tables.push_back(ReadAndParse<ItemData>(t + "ItemData.bytes"));
  tables.push_back(ReadAndParse<GunData>(t + "GunData.bytes"));
  tables.push_back(ReadAndParse<GunWeaponData>(t + "GunWeaponData.bytes"));
  tables.push_back(ReadAndParse<GachaData>(t + "GachaData.bytes"));
  double parsed = clock();
  tables.clear();
  freeing = clock() - parsed;
  return parsed - start;
}

double PoolInfoOnce(double (*clock)(), bool cold) {
  Fixture& f = Shared();
  if (cold) service::SharedTableCache().Clear();
  double start = clock();
  auto info = f.app->statistics().GetPoolInfo(f.user, kPoolType);
  double took = clock() - start;
  if (!info || info->TotalCount != kRecords) std::abort();
  return took;
}

double ListPullsOnce(double (*clock)()) {
  Fixture& f = Shared();
  double start = clock();
  auto pulls = f.app->statistics().ListPulls(f.user, kPoolType);
  double took = clock() - start;
  if (!pulls || pulls->pulls.size() != static_cast<size_t>(kRecords)) std::abort();
  return took;
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The three measurements take turns within every iteration, so a busy neighbour on a shared
// machine slows all three alike; the counters are the fastest of each over all iterations.
void PoolInfoSideBySide(benchmark::State& state) {
  double (*clock)() = state.range(0) ? &CpuSeconds : &WallSeconds;
  double parse = 1e9, first = 1e9, repeated = 1e9, freeing = 1e9, list = 1e9;
  for (auto _ : state) {
    double freed = 0;
    parse = std::min(parse, ParseFiveTablesOnce(clock, freed));
    freeing = std::min(freeing, freed);
    first = std::min(first, PoolInfoOnce(clock, true));
    repeated = std::min(repeated, PoolInfoOnce(clock, false));
    list = std::min(list, ListPullsOnce(clock));
  }
  state.counters["parse_ms"] = parse * 1e3;
  state.counters["free_ms"] = freeing * 1e3;  // shown only: what an uncached call would add
  state.counters["first_ms"] = first * 1e3;
  state.counters["repeat_ms"] = repeated * 1e3;
  state.counters["first/parse"] = first / parse;
  state.counters["repeat/parse"] = repeated / parse;
  state.counters["list_ms"] = list * 1e3;
  state.counters["list/repeat"] = list / repeated;
}
// Argument 1: CPU time of the calling thread (everything runs on it); 0: wall time.
BENCHMARK(PoolInfoSideBySide)
    ->ArgName("cpu")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// Both methods as the page calls them: through the registry, the answer encoded as JSON text;
// CPU time of the calling thread, which does all of it.
void ListPullsSideBySide(benchmark::State& state) {
  Fixture& f = Shared();
  handler::Registry registry;
  f.app->Bind(registry);
  const std::string args = "[" + std::to_string(f.user) + "," + std::to_string(kPoolType) + "]";
  auto once = [&](const char* method) {
    double start = CpuSeconds();
    handler::Reply reply = registry.Call(method, std::string_view(args));
    std::string text = reply.result.dump();
    double took = CpuSeconds() - start;
    if (reply.error || text.size() < 10) std::abort();
    return took;
  };
  double stats = 1e9, list = 1e9;
  for (auto _ : state) {
    stats = std::min(stats, once("handler.App.GetPoolInfo"));
    list = std::min(list, once("handler.App.ListPulls"));
  }
  state.counters["stats_json_ms"] = stats * 1e3;
  state.counters["list_json_ms"] = list * 1e3;
  state.counters["list/stats"] = list / stats;
}
BENCHMARK(ListPullsSideBySide)->Iterations(40)->Unit(benchmark::kMillisecond);

// Heap held by the cache, and the peak of live heap while it fills: first the CN account's
// directory, then an overseas account's (a copy of it, read through its "us" folder and the
// English texts), the most the cache keeps.
void ReportCacheMemory() {
  Fixture& f = Shared();
  std::string overseas_dir = (f.root / "Overseas").string();
  std::filesystem::copy(f.gameDir, overseas_dir, std::filesystem::copy_options::recursive);
  std::int64_t overseas = *db::InsertUser(*f.db, model::User{0, 200000002, "us", overseas_dir, ""});
  service::SharedTableCache().Clear();
  std::int64_t before = g_live.load();
  g_peak.store(before);
  if (!f.app->statistics().GetPoolInfo(f.user, kPoolType)) std::abort();
  std::int64_t one = g_live.load() - before;
  std::int64_t peak_one = g_peak.load() - before;
  if (!f.app->statistics().GetPoolInfo(overseas, kPoolType)) std::abort();
  std::int64_t two = g_live.load() - before;
  std::int64_t peak_two = g_peak.load() - before;
  std::printf("table cache, one data directory:  %.1f MiB held, %.1f MiB peak while filling\n",
              one / 1048576.0, peak_one / 1048576.0);
  std::printf(
      "table cache, two data directories: %.1f MiB held, %.1f MiB peak (at most %zu kept)\n",
      two / 1048576.0, peak_two / 1048576.0, service::TableCache::kMaxDataDirs);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Shared();
  benchmark::RunSpecifiedBenchmarks();
  ReportCacheMemory();
  benchmark::Shutdown();
  return 0;
}
