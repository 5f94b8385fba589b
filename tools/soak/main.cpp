// tallyglass-soak: many synchronisations through the real command line against a record service
// that fails a share of its answers, with processes started two at once, killed at random moments
// and run on a full disk; after every round the store must hold a prefix of each pool type's
// history, and after a last calm round all of it.
//
//   tallyglass-soak --cli PATH [--syncs N] [--seed S] [--share F] [--keep DIR] [--verbose]
//
//   --cli PATH   the tallyglass-cli of a test build (its retries and stall rule run at the fast
//                pace that TALLYGLASS_TEST_SYNC_PACE=fast asks for)
//   --syncs N    synchronisations to run (default 200)
//   --seed S     seed of the histories, the rounds and the service's failures (default 1)
//   --share F    share of the service's answers that fail (default 0.12)
//   --keep DIR   work in DIR and leave it (default: a temporary folder, removed at the end)
//
// The full-disk rounds need a small file system of their own: as root the store lives on a
// tmpfs mounted for the run; without one those rounds are left out, and the report says so.
//
// Exit status 0 when no round broke the invariant and the calm round stored everything.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_record_service.h"
#include "gamedata/table_writer.h"
#include "platform/path.h"
#include "proto/GachaTypeListData.pb.h"
#include "service/acquisition/discovery.h"
#include "store_invariant.h"

extern char** environ;

namespace {

// Ctrl+C or SIGTERM: the round in progress ends, the small disk is unmounted, the figures so far
// are printed.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void onStop(int) { g_stop = 1; }

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tallyglass::fake::ChaosKind;
using tallyglass::fake::Pull;

constexpr std::uint64_t kUid = 31415926;
constexpr const char* kToken = "soak-access-token";
constexpr const char* kDiskFullText = "the disk is full";
const std::int64_t kPoolTypes[] = {1, 3, 4, 5};

struct Options {
  std::string cli;
  long syncs = 200;
  std::uint32_t seed = 1;
  double share = 0.12;
  std::string keep;
  bool verbose = false;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "tallyglass-soak: " << why
            << "\nusage: tallyglass-soak --cli PATH [--syncs N] [--seed S] [--share F] [--keep DIR]"
               " [--verbose]\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--cli")
        o.cli = value();
      else if (a == "--syncs")
        o.syncs = std::stol(value());
      else if (a == "--seed")
        o.seed = static_cast<std::uint32_t>(std::stoul(value()));
      else if (a == "--share")
        o.share = std::stod(value());
      else if (a == "--keep")
        o.keep = value();
      else if (a == "--verbose")
        o.verbose = true;
      else
        usage("unknown argument " + a);
    } catch (const std::logic_error&) {
      usage("bad value for " + a);
    }
  }
  if (o.cli.empty()) usage("give --cli PATH");
  if (o.syncs < 1) usage("--syncs takes a positive number");
  return o;
}

// The store's folder on a tmpfs of its own, so that a round can fill the disk without touching
// anything else; unmounted on every way out.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& dir) : dir_(dir) {
    if (::mount("tallyglass-soak", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=64m,mode=0755") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

  // Takes all free space but `headroom` bytes with a filler file.
  void Fill(std::uint64_t headroom) {
    const fs::path filler = dir_ / "filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    static const std::string chunk(1 << 16, '\0');
    off_t size = 0;
    for (;;) {
      ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      size += n;
    }
    if (::ftruncate(fd, size > static_cast<off_t>(headroom) ? size - static_cast<off_t>(headroom)
                                                            : 0) != 0) {
      // The filler stays whole: the disk is just fuller.
    }
    ::close(fd);
  }
  void Free() {
    std::error_code ec;
    fs::remove(dir_ / "filler", ec);
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string why_;
};

struct Process {
  pid_t pid = -1;
  fs::path errors;
  bool killed = false;
  int status = -1;  // exit status; -1 killed
};

Process start(const Options& o, const fs::path& store, const fs::path& profile,
              const fs::path& errors) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    if (kv.starts_with("USERPROFILE=") || kv.starts_with("TALLYGLASS_TEST_SYNC_PACE=")) continue;
    env.emplace_back(kv);
  }
  env.push_back("USERPROFILE=" + profile.string());
  env.push_back("TALLYGLASS_TEST_SYNC_PACE=fast");
  std::vector<std::string> args = {o.cli, "-C", store.string(), "sync", "cn"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out = ::open("/dev/null", O_WRONLY);
  int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Process p;
  p.errors = errors;
  p.pid = ::fork();
  if (p.pid == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  return p;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A history that grows between rounds: singles, ten-pulls (ten entries of one second, which a
// page boundary of 7 cuts more often than not) and now and then a pull in the newest second.
class Histories {
 public:
  Histories(std::uint32_t seed, tallyglass::fake::FakeRecordService& service)
      : rng_(seed), service_(service) {
    const std::pair<std::int64_t, size_t> start[] = {{1, 150}, {3, 80}, {4, 25}, {5, 0}};
    for (auto [type, count] : start) {
      auto newest = tallyglass::fake::GeneratePulls(count, seed + static_cast<std::uint32_t>(type),
                                                    1700000000, 1000 * type + 1);
      service_.SetHistory(type, newest);
      oldest_[type] = std::vector<Pull>(newest.rbegin(), newest.rend());
    }
  }

  // Adds pulls to a pool type or two; answers how many.
  size_t Grow() {
    size_t added = 0;
    for (int n = static_cast<int>(rng_() % 3); n > 0; --n) {
      const std::int64_t type = kPoolTypes[rng_() % std::size(kPoolTypes)];
      auto& h = oldest_[type];
      const std::int64_t newest = h.empty() ? 1720000000 : h.back().time;
      std::vector<Pull> made;  // oldest first
      const int shape = static_cast<int>(rng_() % 10);
      if (shape < 3 && !h.empty()) {
        // One more in the newest second, with an item that second does not hold yet: a pull
        // equal to the newest stored one would end the paging before itself by the stop rule.
        std::int64_t item = 0;
        for (std::int64_t candidate = 40001;; ++candidate) {
          bool taken = false;
          for (auto it = h.rbegin(); it != h.rend() && it->time == newest; ++it) {
            taken = taken || it->item == candidate;
          }
          if (!taken) {
            item = candidate;
            break;
          }
        }
        made.push_back(Pull{1000 * type + 1, item, newest});
      } else {
        const std::int64_t t = newest + 1 + static_cast<std::int64_t>(rng_() % 3600);
        const int count = shape < 6 ? 1 : 10;
        for (int i = 0; i < count; ++i) made.push_back(Pull{1000 * type + 2, item(), t});
      }
      h.insert(h.end(), made.begin(), made.end());
      service_.AddNewPulls(type, std::vector<Pull>(made.rbegin(), made.rend()));
      added += made.size();
    }
    return added;
  }

  const std::map<std::int64_t, std::vector<Pull>>& OldestFirst() const { return oldest_; }
  size_t Total() const {
    size_t n = 0;
    for (const auto& [type, h] : oldest_) n += h.size();
    return n;
  }

 private:
  std::int64_t item() {
    const int r = static_cast<int>(rng_() % 100);
    if (r < 2) return 30001 + static_cast<std::int64_t>(rng_() % 2);
    if (r < 12) return 20001 + static_cast<std::int64_t>(rng_() % 3);
    return 10001 + static_cast<std::int64_t>(rng_() % 5);
  }

  std::mt19937 rng_;
  tallyglass::fake::FakeRecordService& service_;
  std::map<std::int64_t, std::vector<Pull>> oldest_;
};

struct Tally {
  long syncs = 0, rounds = 0, pairs = 0, killRounds = 0, fullRounds = 0;
  long ok = 0, failed = 0, killed = 0, fullReported = 0, violations = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const auto began = std::chrono::steady_clock::now();
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction stop = {};
  stop.sa_handler = onStop;
  ::sigaction(SIGINT, &stop, nullptr);
  ::sigaction(SIGTERM, &stop, nullptr);

  fs::path work;
  if (!o.keep.empty()) {
    work = fs::absolute(o.keep);
    fs::create_directories(work);
  } else {
    std::string templ = (fs::temp_directory_path() / "tallyglass-soak-XXXXXX").string();
    if (!::mkdtemp(templ.data())) usage("cannot make a temporary folder");
    work = templ;
  }
  const fs::path store = work / "store", profile = work / "profile", logs = work / "logs";
  const fs::path gameData = work / "Games/GF2/GF2_Data";
  fs::create_directories(store);
  fs::create_directories(logs);
  int status = 0;
  {
    SmallDisk disk(store);
    GachaTypeListData types;
    for (std::int64_t t : kPoolTypes) types.add_units()->set_id(t);
    tallyglass::gamedata::WriteTable((gameData / "LocalCache/Data").string(), "", types);

    tallyglass::fake::FakeRecordService service(kToken, 7);
    if (service.Start() < 0) usage("cannot start the record service");
    {
      const std::string log = "[Subsystems] Discovering subsystems at path " + gameData.string() +
                              "/UnitySubsystems\n{\"gacha_record_url\":\"" + service.Url() +
                              "\"}\n{\"access_token\":\"" + kToken +
                              "\",\"uid\":" + std::to_string(kUid) + "}\n";
      const fs::path at =
          profile / tallyglass::platform::PathFromUtf8(
                        tallyglass::service::GameLogPath(tallyglass::service::GameClient::CN));
      fs::create_directories(at.parent_path());
      std::ofstream(at) << log;
    }
    Histories histories(o.seed, service);
    std::mt19937 rng(o.seed * 7919u + 17u);
    Tally tally;
    std::vector<ChaosKind> kinds;
    for (ChaosKind k : tallyglass::fake::kAllChaosKinds) {
      // A trickle costs a second of silence each time; the others are cheap.
      for (int i = 0; i < (k == ChaosKind::Trickle ? 1 : 3); ++i) kinds.push_back(k);
    }

    // A broken store stays broken: the first rounds that show it say enough.
    long shown = 0;
    auto check = [&](const std::string& when, const std::vector<Process>& ps) {
      auto view = tallyglass::soak::CheckStore((store / "Tallyglass.db").string(), kUid, "cn",
                                               histories.OldestFirst());
      tally.violations += static_cast<long>(view.violations.size());
      if (!view.violations.empty() && shown++ < 3) {
        for (const auto& v : view.violations)
          std::cout << "VIOLATION after " << when << ": " << v << "\n";
        for (const auto& p : ps)
          std::cout << "  what a process said: " << readFile(p.errors) << "\n";
      }
      std::cout.flush();
      return view;
    };

    while (tally.syncs < o.syncs && !g_stop) {
      ++tally.rounds;
      histories.Grow();
      const int draw = static_cast<int>(rng() % 100);
      const bool fullDisk = disk.mounted() && tally.rounds > 1 && draw < 10;
      const bool pair = draw >= 10 && draw < 30;
      const bool kill = draw >= 30 && draw < 45;
      const int count = pair || (kill && rng() % 2 == 0) ? 2 : 1;
      tally.pairs += count == 2;
      tally.killRounds += kill;
      tally.fullRounds += fullDisk;
      service.SetChaos(tallyglass::fake::Chaos{static_cast<std::uint32_t>(rng()), o.share, kinds});
      if (fullDisk) {
        // New pulls to store, and room for a page or four: the disk fills in the middle of
        // storing them, or before.
        histories.Grow();
        histories.Grow();
        disk.Fill((rng() % 5) * 4096);
      }

      std::vector<Process> ps;
      for (int i = 0; i < count; ++i) {
        ps.push_back(start(o, store, profile, logs / ("process-" + std::to_string(i) + ".txt")));
      }
      tally.syncs += count;
      if (kill) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 500));
        for (auto& p : ps) p.killed = ::kill(p.pid, SIGKILL) == 0;
      }
      for (auto& p : ps) {
        int ws = 0;
        while (::waitpid(p.pid, &ws, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL) {
          p.status = -1;
          ++tally.killed;
        } else {
          p.killed = false;
          p.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
          const std::string err = readFile(p.errors);
          if (p.status == 0) {
            ++tally.ok;
          } else {
            ++tally.failed;
            if (err.find(kDiskFullText) != std::string::npos) ++tally.fullReported;
          }
          // Anything but success, a reported failure or a kill is a fault of its own: a crash or
          // a sanitizer's report.
          if (p.status != 0 && p.status != 1) {
            ++tally.violations;
            std::cout << "VIOLATION in round " << tally.rounds << ": exit status " << p.status
                      << "\n"
                      << err << "\n";
          }
          if (o.verbose && p.status != 0) {
            std::cout << "round " << tally.rounds << ": " << err;
          }
        }
      }
      check("round " + std::to_string(tally.rounds), ps);
      if (tally.syncs / 500 != (tally.syncs - count) / 500) {
        std::fprintf(stderr, "%ld synchronisations, %ld violations so far\n", tally.syncs,
                     tally.violations);
      }
      if (fullDisk) disk.Free();
      // The log grows by every round; the store's small disk is for the store.
      std::error_code ec;
      if (fs::file_size(store / "Tallyglass.log", ec) > (1u << 20)) {
        fs::resize_file(store / "Tallyglass.log", 0, ec);
      }
    }

    if (g_stop) {
      std::printf("stopped after %ld synchronisations: no calm round\n", tally.syncs);
      ++tally.violations;  // not a clean run
    }
    // The calm round: no failures, no kills, room on the disk. It must bring in everything.
    service.SetChaos({});
    std::vector<Process> last{start(o, store, profile, logs / "calm.txt")};
    int ws = 0;
    while (::waitpid(last[0].pid, &ws, 0) < 0 && errno == EINTR) {
    }
    ++tally.syncs;
    if (!g_stop && (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0)) {
      ++tally.violations;
      std::cout << "VIOLATION: the calm synchronisation failed: " << readFile(last[0].errors)
                << "\n";
    }
    auto view = check("the calm round", last);
    size_t stored = 0;
    for (const auto& [type, h] : histories.OldestFirst()) {
      const size_t n = view.stored.count(type) ? view.stored.at(type) : 0;
      stored += n;
      if (n != h.size() && !g_stop) {
        ++tally.violations;
        std::cout << "VIOLATION: after the calm round pool type " << type << " holds " << n
                  << " of its " << h.size() << " pulls\n";
      }
    }

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf(
        "synchronisations: %ld in %ld rounds (%ld two at once, %ld with a kill, %ld on a "
        "full disk)\n",
        tally.syncs, tally.rounds, tally.pairs, tally.killRounds, tally.fullRounds);
    if (!disk.mounted()) {
      std::printf("full-disk rounds left out: cannot mount a small file system (%s)\n",
                  disk.why().c_str());
    }
    std::printf(
        "outcomes: %ld completed, %ld failed (%ld of them said the disk is full), %ld "
        "killed\n",
        tally.ok, tally.failed, tally.fullReported, tally.killed);
    std::printf("pulls: %zu in the service's history, %zu stored\n", histories.Total(), stored);
    std::printf("faults:");
    const auto counts = service.ChaosCounts();
    long faults = 0;
    for (ChaosKind k : tallyglass::fake::kAllChaosKinds) {
      const auto n = counts.count(k) ? counts.at(k) : 0;
      faults += n;
      std::printf(" %s %lld,", tallyglass::fake::ChaosName(k), static_cast<long long>(n));
    }
    std::printf(" %ld in all\n", faults);
    std::printf("kills: %ld\n", tally.killed);
    std::printf("violations: %ld\n", tally.violations);
    std::printf("wall time: %.1f s\n", seconds);
    status = tally.violations == 0 ? 0 : 1;
    service.Stop();
  }
  if (o.keep.empty()) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return status;
}
