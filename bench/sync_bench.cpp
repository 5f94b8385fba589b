// A first synchronisation of 20,000 pulls over 7 pool types from the fake record service (pages
// of 10, so about 2,000 requests) against a bare libcurl loop that fetches the same pages: one
// reused handle, the same bodies and headers, the paging token cut out of the body with a string
// search and nothing decoded or stored. Both talk to the same server with keep-alive. The first
// synchronisation runs with its progress off (progress:0) and on (progress:1): every report goes
// through the throttle the page's events use, and each event that passes is made into its JSON
// message as the dev host's stream sends it. A second baseline runs the bare loop with a bare
// store beside it (BM_BareCurlLoopBesideStore): on a machine whose cores the server, the client
// and the store share, storing at all costs time that the bare loop does not pay.
//
//   build/bench/sync_bench --benchmark_counters_tabular=true
//   build/bench/sync_bench --benchmark_filter='BM_FirstSync/progress:0|BM_BareCurlLoop'
//       --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true  (one line)
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>

#include "db/database.h"
#include "bare_insert.h"
#include "db/records.h"
#include "fake_record_service.h"
#include "gamedata/table_writer.h"
#include "handler/events.h"
#include "proto/GachaTypeListData.pb.h"
#include "ratio_reporter.h"
#include "request/gacha_record_list.h"
#include "service/acquisition/progress_throttle.h"
#include "service/acquisition/sync.h"

namespace {

namespace fs = std::filesystem;

const std::string kToken = "bench-token";
const std::pair<std::int64_t, size_t> kPools[] = {{1, 8000}, {3, 6000}, {4, 2000}, {5, 1500},
                                                  {6, 1000}, {7, 1000}, {8, 500}};

struct Setup {
  fs::path dir;
  std::string dataDir;
  tallyglass::fake::FakeRecordService service{kToken, 10};
  std::map<std::int64_t, std::vector<tallyglass::model::Record>> records;  // each pool type's, as rows

  Setup() {
    // Under TMPDIR when set, so the store's disk can be chosen (a tmpfs shows what syncing costs).
    std::string tmpl = (fs::temp_directory_path() / "tallyglass-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    dataDir = (dir / "GF2_Data/LocalCache/Data").string();
    GachaTypeListData table;
    for (const auto& [type, count] : kPools) {
      table.add_units()->set_id(type);
      auto pulls = tallyglass::fake::GeneratePulls(count, static_cast<std::uint32_t>(type),
                                                   1700000000, type * 1000);
      auto& rows = records[type];
      for (size_t i = 0; i < pulls.size(); ++i) {
        const auto& p = pulls[pulls.size() - 1 - i];  // oldest first
        rows.push_back({static_cast<std::uint64_t>(p.time) * 1000 + i % 1000, 1, type, p.pool_id,
                        p.item, p.time});
      }
      service.SetHistory(type, std::move(pulls));
    }
    tallyglass::gamedata::WriteTable(dataDir, "", table);
    service.SetKeepAlive(true);
    service.Start();
  }
  ~Setup() {
    service.Stop();
    fs::remove_all(dir);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The page's end of the events: each message made as the dev host's stream writes it.
struct MessageSink : tallyglass::handler::EventSink {
  size_t events = 0;
  size_t bytes = 0;
  void Emit(std::string_view name, const tallyglass::handler::Json& data) override {
    std::string message = "data: " + tallyglass::handler::EventMessage(name, data).dump() + "\n\n";
    ++events;
    bytes += message.size();
  }
};

void BM_FirstSync(benchmark::State& state) {
  Setup& s = setup();
  const bool progress = state.range(0) != 0;
  tallyglass::service::GameUserInfo info{42, "cn", s.dataDir, kToken, s.service.Url()};
  static int round = 0;  // a fresh database for every iteration of every repetition
  MessageSink sink;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = tallyglass::db::Database::Open((s.dir / ("db" + std::to_string(round++))).string());
    if (!db) {
      state.SkipWithError("open");
      break;
    }
    state.ResumeTiming();
    std::optional<tallyglass::service::ProgressThrottle> throttle;
    if (progress) {
      throttle.emplace(tallyglass::handler::SyncProgressEvents(sink),
                       std::chrono::milliseconds(250));
    }
    auto r = tallyglass::service::SyncRecords(
        **db, info, {}, {}, throttle ? throttle->progress() : tallyglass::service::SyncProgress{});
    throttle.reset();
    if (!r || r->DiffList.size() != 7) {
      state.SkipWithError("sync failed");
      break;
    }
  }
  state.counters["pulls"] = 20000;
  if (progress)
    state.counters["events"] =
        benchmark::Counter(static_cast<double>(sink.events), benchmark::Counter::kAvgIterations);
}

// One first synchronisation into a fresh database, with progress or without; answers its time.
double timedFirstSync(Setup& s, bool progress, MessageSink& sink) {
  static int round = 0;
  tallyglass::service::GameUserInfo info{42, "cn", s.dataDir, kToken, s.service.Url()};
  auto db = tallyglass::db::Database::Open((s.dir / ("pair" + std::to_string(round++))).string());
  if (!db) return -1;
  auto start = std::chrono::steady_clock::now();
  std::optional<tallyglass::service::ProgressThrottle> throttle;
  if (progress) {
    throttle.emplace(tallyglass::handler::SyncProgressEvents(sink), std::chrono::milliseconds(250));
  }
  auto r = tallyglass::service::SyncRecords(
      **db, info, {}, {}, throttle ? throttle->progress() : tallyglass::service::SyncProgress{});
  throttle.reset();
  auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  return r && r->DiffList.size() == 7 ? took.count() : -1;
}

// Progress on against off in pairs, the order swapped every pair, so that both see the same
// load on a busy machine: the ratio of their total times is what progress costs.
void BM_ProgressOnOverOff(benchmark::State& state) {
  Setup& s = setup();
  MessageSink sink;
  double on = 0, off = 0;
  bool onFirst = false;
  for (auto _ : state) {
    onFirst = !onFirst;
    double first = timedFirstSync(s, onFirst, sink);
    double second = timedFirstSync(s, !onFirst, sink);
    if (first < 0 || second < 0) {
      state.SkipWithError("sync failed");
      break;
    }
    (onFirst ? on : off) += first;
    (onFirst ? off : on) += second;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["on_ms"] = on / n;
  state.counters["off_ms"] = off / n;
  state.counters["on/off"] = off > 0 ? on / off : 0;
}

size_t appendBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// The bare loop's requests for every page of every pool type on one reused handle; after a pool
// type's last page, poolDone(type) runs.
template <class PoolDone>
size_t bareCurlPages(benchmark::State& state, const std::string& url, PoolDone poolDone) {
  CURL* h = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  headers = curl_slist_append(headers, ("Authorization: " + kToken).c_str());
  std::string body, form;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  size_t pages = 0;
  for (const auto& [type, count] : kPools) {
    std::string next;
    do {
      form = tallyglass::request::GachaRecordListForm(next, type);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.c_str());
      body.clear();
      if (curl_easy_perform(h) != CURLE_OK) state.SkipWithError("perform");
      size_t at = body.find("\"next\":\"");
      next.clear();
      if (at != std::string::npos) {
        at += 8;
        next = body.substr(at, body.find('"', at) - at);
      }
      ++pages;
    } while (!next.empty());
    poolDone(type);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return pages;
}

void BM_BareCurlLoop(benchmark::State& state) {
  Setup& s = setup();
  size_t pages = 0;
  for (auto _ : state) pages = bareCurlPages(state, s.service.Url(), [](std::int64_t) {});
  state.counters["pages"] = static_cast<double>(pages);
}

// The bare loop with a bare store beside it, as a synchronisation overlaps them: once a pool
// type's pages are in, its pulls are inserted on a thread of their own (one prepared single-row
// INSERT, one transaction) while the next pool type's pages are fetched, and the last one is
// waited for. Nothing of ours runs, so its ratio to the bare loop is what storing beside the
// requests costs on this machine whoever writes it; a synchronisation cannot be expected to come
// closer to the bare loop than this.
void BM_BareCurlLoopBesideStore(benchmark::State& state) {
  Setup& s = setup();
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = (s.dir / ("bare" + std::to_string(round++))).string();
    { auto made = tallyglass::db::Database::Open(file); }  // the schema, made by our own code
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    state.ResumeTiming();
    std::future<void> storing;
    bareCurlPages(state, s.service.Url(), [&](std::int64_t type) {
      if (storing.valid()) storing.get();
      storing = std::async(std::launch::async, [&s, db, type] {
        tallyglass::bench::BareInsert(db, s.records.at(type));
      });
    });
    storing.get();
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

// The record-list calls of a first synchronisation alone, without the store: shows how the
// difference to the bare loop splits between fetching and storing.
void BM_FetchOnly(benchmark::State& state) {
  Setup& s = setup();
  const std::string url = s.service.Url();
  for (auto _ : state) {
    for (const auto& [type, count] : kPools) {
      std::string next;
      do {
        auto page = tallyglass::request::FetchGachaRecordList(url, kToken, next, type);
        if (!page) state.SkipWithError("fetch failed");
        next = page ? page->Next : "";
      } while (!next.empty());
    }
  }
}

// What progress adds to a first synchronisation, without the network's noise: the reports of its
// 2,000 pages and 7 stored batches, through the throttle and into event messages.
void BM_ProgressReports(benchmark::State& state) {
  MessageSink sink;
  for (auto _ : state) {
    tallyglass::service::ProgressThrottle throttle(tallyglass::handler::SyncProgressEvents(sink),
                                                   std::chrono::milliseconds(250));
    const auto& progress = throttle.progress();
    for (const auto& [type, count] : kPools) {
      const int pages = static_cast<int>(count / 10);
      for (int page = 1; page <= pages; ++page) {
        progress.page({"cn", type, page, static_cast<std::int64_t>(page) * 10});
      }
      progress.stored({"cn", type, static_cast<std::int64_t>(count)});
    }
  }
  state.counters["events"] =
      benchmark::Counter(static_cast<double>(sink.events), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_FirstSync)
    ->ArgName("progress")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_ProgressReports)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgressOnOverOff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_FetchOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareCurlLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareCurlLoopBesideStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return tallyglass::bench::RunWithRatios(argc, argv,
                                          {
                                              {"BM_FirstSync", "BM_BareCurlLoop", "1.1"},
                                              {"BM_FetchOnly", "BM_BareCurlLoop", "1.1"},
                                              {"BM_BareCurlLoopBesideStore", "BM_BareCurlLoop", "1.1"},
                                              {"BM_FirstSync", "BM_BareCurlLoopBesideStore", "1.1"},
                                          });
}
