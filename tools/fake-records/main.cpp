// tallyglass-fake-records: the fake record service as a program, for the demo and for trying the
// synchronisation by hand. Serves on 127.0.0.1 until SIGINT or SIGTERM.
//
//   tallyglass-fake-records [--port N] [--token TEXT] [--page-size N]
//                           [--data FILE | --generate TYPE:COUNT[,TYPE:COUNT...] [--seed S]]
//                           [--fault KIND:TYPE:PAGE[:ARG[:TIMES]]]
//
//   --port N         port to bind (default 0: any free port)
//   --token TEXT     the access token every request must carry in Authorization
//                    (default "fake-access-token")
//   --page-size N    entries per page (default 10)
//   --data FILE      history from JSON: {"token": "...", "pageSize": 10,
//                    "pools": {"1": [{"pool_id": 1, "item": 2, "time": 3}, ...]}}
//                    with each pool type's pulls newest first; "token" and "pageSize" are optional
//   --generate SPEC  generated history, e.g. 1:300,3:120 (pool type 1: 300 pulls, 3: 120)
//   --seed S         seed of the generated history (default 1)
//   --fault SPEC     KIND:TYPE:PAGE[:ARG[:TIMES]] with KIND code, html, truncated, stall, drop,
//                    rewind, endless or unavailable; TYPE 0 for every pool type; PAGE 1-based, 0
//                    for every page; ARG the code for "code", milliseconds for "stall", the page
//                    whose token "rewind" answers again (default 1), the Retry-After seconds of
//                    "unavailable" (an HTTP 503; 0: no Retry-After); "endless" pages on past the
//                    history from PAGE; TIMES how many requests it strikes (default: all), or
//                    "first" for the first request of each page only; the last --fault given wins
//
// Once serving it prints one line "listening on http://127.0.0.1:PORT"; any path is served.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_record_service.h"

namespace {

using tallyglass::fake::FakeRecordService;
using tallyglass::fake::Fault;
using tallyglass::fake::FaultKind;
using tallyglass::fake::Pull;

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "tallyglass-fake-records: " << why << "\n"
            << "usage: tallyglass-fake-records [--port N] [--token TEXT] [--page-size N]\n"
               "         [--data FILE | --generate TYPE:COUNT[,...] [--seed S]]\n"
               "         [--fault KIND:TYPE:PAGE[:ARG[:TIMES]]]   KIND: code html truncated stall\n"
               "                                          drop rewind endless unavailable\n";
  std::exit(2);
}

long number(const std::string& text, const std::string& what) {
  try {
    size_t used = 0;
    long v = std::stol(text, &used);
    if (used == text.size()) return v;
  } catch (...) {
  }
  usage("bad " + what + ": " + text);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string piece; std::getline(ss, piece, sep);) out.push_back(piece);
  return out;
}

Fault parseFault(const std::string& spec) {
  auto parts = split(spec, ':');
  if (parts.size() < 3 || parts.size() > 5) usage("bad --fault: " + spec);
  Fault f;
  const std::string& kind = parts[0];
  if (kind == "code")
    f.kind = FaultKind::Code;
  else if (kind == "html")
    f.kind = FaultKind::HtmlPage;
  else if (kind == "truncated")
    f.kind = FaultKind::Truncated;
  else if (kind == "stall")
    f.kind = FaultKind::Stall;
  else if (kind == "drop")
    f.kind = FaultKind::Drop;
  else if (kind == "rewind")
    f.kind = FaultKind::Rewind;
  else if (kind == "endless")
    f.kind = FaultKind::Endless;
  else if (kind == "unavailable") {
    f.kind = FaultKind::Raw;
    f.status = 503;
    f.body = "Service Unavailable";
  } else
    usage("bad fault kind: " + kind);
  f.pool_type = number(parts[1], "fault pool type");
  f.page = static_cast<int>(number(parts[2], "fault page"));
  if (parts.size() >= 4 && !parts[3].empty()) {
    if (f.kind == FaultKind::Code) f.code = number(parts[3], "fault code");
    if (f.kind == FaultKind::Stall) f.stall = std::chrono::milliseconds(number(parts[3], "stall"));
    if (f.kind == FaultKind::Rewind) f.rewind_to = static_cast<int>(number(parts[3], "rewind page"));
    if (f.kind == FaultKind::Raw) {
      long seconds = number(parts[3], "Retry-After seconds");
      if (seconds > 0) f.retry_after = std::to_string(seconds);
    }
  }
  if (parts.size() == 5) {
    if (parts[4] == "first") {
      f.first_try_only = true;
    } else {
      f.times = static_cast<int>(number(parts[4], "fault times"));
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string token = "fake-access-token";
  long page_size = 10;
  std::string data_file, generate;
  long seed = 1;
  std::vector<Fault> faults;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--port")
      port = static_cast<int>(number(value(), "port"));
    else if (arg == "--token")
      token = value();
    else if (arg == "--page-size")
      page_size = number(value(), "page size");
    else if (arg == "--data")
      data_file = value();
    else if (arg == "--generate")
      generate = value();
    else if (arg == "--seed")
      seed = number(value(), "seed");
    else if (arg == "--fault")
      faults.push_back(parseFault(value()));
    else if (arg == "--help" || arg == "-h")
      usage("help");
    else
      usage("unknown argument " + arg);
  }
  if (page_size <= 0) usage("page size must be positive");

  std::map<std::int64_t, std::vector<Pull>> pools;
  if (!data_file.empty()) {
    std::ifstream in(data_file);
    if (!in) usage("can't read " + data_file);
    try {
      auto j = nlohmann::json::parse(in);
      if (j.contains("token")) token = j.at("token").get<std::string>();
      if (j.contains("pageSize")) page_size = j.at("pageSize").get<long>();
      for (auto& [type, list] : j.at("pools").items()) {
        auto& pulls = pools[number(type, "pool type")];
        for (auto& e : list) {
          pulls.push_back(Pull{e.at("pool_id").get<std::int64_t>(),
                               e.at("item").get<std::int64_t>(), e.at("time").get<std::int64_t>()});
        }
      }
    } catch (const std::exception& e) {
      usage(data_file + ": " + e.what());
    }
  }
  if (!generate.empty()) {
    for (const auto& spec : split(generate, ',')) {
      auto parts = split(spec, ':');
      if (parts.size() != 2) usage("bad --generate: " + spec);
      std::int64_t type = number(parts[0], "pool type");
      long count = number(parts[1], "count");
      if (count < 0) usage("bad count: " + parts[1]);
      pools[type] = tallyglass::fake::GeneratePulls(static_cast<size_t>(count),
                                                    static_cast<std::uint32_t>(seed + type),
                                                    1700000000, 1000 * type + 1);
    }
  }

  // Block the stop signals in every thread; the main thread waits for them below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  FakeRecordService service(token, static_cast<size_t>(page_size));
  service.SetKeepAlive(true);
  for (auto& [type, pulls] : pools) service.SetHistory(type, std::move(pulls));
  if (!faults.empty()) service.SetFault(faults.back());
  int bound = service.Start(port);
  if (bound < 0) {
    std::cerr << "tallyglass-fake-records: can't bind 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", bound);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  service.Stop();
  return 0;
}
