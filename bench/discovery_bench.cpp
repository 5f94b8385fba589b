// Discovery on a large Player.log against grep -P searching the same three patterns in the same
// file, and discovery on a log whose first line alone is most of its size (a line of many scan
// blocks must cost linear time: looking for its end again in all of it per block took ten times
// as long at 256 MB, and grew with the square of its length). The generated log is about 200 MB:
// ordinary lines, JSON blobs of a megabyte or more on one line, the data directory and the record
// address near the start, the login near the end. grep runs in the C locale (bytes, its fastest
// mode) and counts matching lines, so it reads the whole file like discovery does; its output goes
// to a pipe, as GNU grep stops at the first match when its output is /dev/null.
//
//   build/bench/discovery_bench --benchmark_counters_tabular=true
//   TALLYGLASS_BENCH_LOG_MB=50 build/bench/discovery_bench   (a smaller log)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "service/acquisition/discovery.h"

namespace {

namespace fs = std::filesystem;
using tallyglass::service::GameClient;

const char* kGrepPattern =
    R"re(\[Subsystems] Discovering subsystems at path (.+)/UnitySubsystems|"gacha_record_url":"(.*?)"|"access_token":"(.+?)".+"uid":(\d+))re";

fs::path g_home;
fs::path g_log;
fs::path g_longLineHome;

void writeLog(const fs::path& path, size_t target) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::mt19937 rng(7);
  size_t written = 0;
  auto put = [&](const std::string& s) {
    out << s;
    written += s.size();
  };
  put("Initialize engine version: 2022.3.21f1\n");
  put("[Subsystems] Discovering subsystems at path "
      "C:/Games/GF2/GF2_Exilium_Data/UnitySubsystems\n");
  put(R"([Net] config {"gacha_record_url":"https://gf2-gacha-record.example/list","cdn":"x"})"
      "\n");
  std::string blob;
  for (int i = 0; blob.size() < (1 << 20); ++i) {
    blob += R"({"id":)" + std::to_string(i) + R"(,"name":"item_)" + std::to_string(i * 7) +
            R"(","tags":["a","b"],"k":"v"},)";
  }
  while (written < target - 2'000'000) {
    if (rng() % 400 == 0) {
      put("[Data] " + blob + std::string(rng() % 1000, 'x') + "\n");
    } else {
      put("[Info] frame " + std::to_string(rng()) +
          " loaded asset bundle \"ui/common\" in 12ms {\"ok\":true,\"size\":" +
          std::to_string(rng() % 100000) + "}\n");
    }
  }
  put(R"([Login] response {"access_token":"0123456789abcdef0123456789abcdef","expires":7200,"uid":123456789})"
      "\n");
  while (written < target) put("[Info] heartbeat " + std::to_string(rng()) + "\n");
}

void BM_Discovery(benchmark::State& state) {
  tallyglass::platform::UserHome home{g_home, {}};
  for (auto _ : state) {
    auto info = tallyglass::service::GetUserInfo(GameClient::CN, home);
    if (!info || info->Uid != 123456789) state.SkipWithError("discovery failed");
    benchmark::DoNotOptimize(info);
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(g_log)) / 1e6;
}

void BM_GrepP(benchmark::State& state) {
  for (auto _ : state) {
    int pipefd[2];
    if (pipe(pipefd) != 0) state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    std::string logPath = g_log.string();
    const char* argv[] = {"grep", "-P", "-c", kGrepPattern, logPath.c_str(), nullptr};
    const char* envp[] = {"LC_ALL=C", "PATH=/usr/bin:/bin", nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "grep", &actions, nullptr, const_cast<char**>(argv),
                          const_cast<char**>(envp));
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    char buf[256];
    std::string count;
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) count.append(buf, n);
    close(pipefd[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("grep failed");
    }
    if (std::atoi(count.c_str()) != 3) state.SkipWithError(("grep counted " + count).c_str());
  }
}

// One line of nearly the whole size first, then what discovery looks for.
void writeLongLineLog(const fs::path& path, size_t target) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::string chunk(1 << 20, 'x');
  for (size_t written = 0; written + chunk.size() <= target; written += chunk.size()) out << chunk;
  out << "\n[Subsystems] Discovering subsystems at path C:/Games/GF2/Data/UnitySubsystems\n";
  out << R"({"gacha_record_url":"https://gf2-gacha-record.example/list"})" << '\n';
  out << R"({"access_token":"0123456789abcdef","uid":123456789})" << '\n';
}

void BM_DiscoveryLongFirstLine(benchmark::State& state) {
  tallyglass::platform::UserHome home{g_longLineHome, {}};
  for (auto _ : state) {
    auto info = tallyglass::service::GetUserInfo(GameClient::CN, home);
    if (!info || info->Uid != 123456789) state.SkipWithError("discovery failed");
    benchmark::DoNotOptimize(info);
  }
}

BENCHMARK(BM_Discovery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DiscoveryLongFirstLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GrepP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  size_t mb = 200;
  if (const char* v = std::getenv("TALLYGLASS_BENCH_LOG_MB")) mb = std::strtoul(v, nullptr, 10);
  char tmpl[] = "/tmp/tallyglass-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_home = tmpl;
  g_log = g_home / std::string(tallyglass::service::GameLogPath(GameClient::CN));
  writeLog(g_log, mb * 1'000'000);
  g_longLineHome = g_home / "long-line";
  writeLongLineLog(g_longLineHome / std::string(tallyglass::service::GameLogPath(GameClient::CN)),
                   mb * 1'000'000);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_home);
  return 0;
}
