// tallyglass-gamedata: writes a complete, made-up game data directory for demos, end-to-end runs
// and benchmarks. Nothing in it comes from the real game.
//
//   build/tallyglass-gamedata DIR [--seed N] [--size small|bench] [--overseas us|intl|jp|kr|tw]
//                             [--lang-rows N] [--items N] [--dolls N] [--weapons N] [--pools N]
//                             [--history FILE --pulls TYPE:COUNT[,TYPE:COUNT...]]
//
// DIR/Table/ gets the "cn" server tables, the pool type list and the five language tables;
// DIR/Table/<overseas>/ (default "us") the overseas server tables. --size picks a preset (small:
// 3,000 texts, 600 items, 80 dolls, 80 weapons, 24 pools; bench: 150,000 texts, 20,000 items,
// 2,000 dolls, 2,000 weapons, 400 pools); the count options override single numbers. The same
// seed and sizes write the same bytes. Point a user's game_data_dir at DIR to use it.
// --history writes a pull history that agrees with these tables, in the fake record service's
// data format (tallyglass-fake-records --data FILE): per pool type, COUNT pulls newest first.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gamedata/game_data.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tallyglass-gamedata DIR [--seed N] [--size small|bench] [--overseas CODE]\n"
               "                           [--lang-rows N] [--items N] [--dolls N] [--weapons N]"
               " [--pools N]\n"
               "                           [--history FILE --pulls TYPE:COUNT[,TYPE:COUNT...]]\n");
  return 2;
}

bool Number(const char* text, long long& out) {
  char* end = nullptr;
  out = std::strtoll(text, &end, 10);
  return end && *end == '\0' && end != text && out >= 0;
}

// "1:300,3:120" -> {(1, 300), (3, 120)}.
bool PullSpec(const std::string& text, std::vector<std::pair<long long, long long>>& out) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    size_t colon = item.find(':');
    long long type = 0, count = 0;
    if (colon == std::string::npos || !Number(item.substr(0, colon).c_str(), type) ||
        !Number(item.substr(colon + 1).c_str(), count)) {
      return false;
    }
    out.emplace_back(type, count);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return !out.empty();
}

void WriteHistory(const std::string& file, const tallyglass::gamedata::GeneratedGameData& data,
                  const std::vector<std::pair<long long, long long>>& spec, std::uint64_t seed) {
  nlohmann::ordered_json pools = nlohmann::ordered_json::object();
  for (const auto& [type, count] : spec) {
    auto pulls = tallyglass::gamedata::GeneratePulls(data, type, static_cast<int>(count),
                                                     seed + static_cast<std::uint64_t>(type));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto it = pulls.rbegin(); it != pulls.rend(); ++it) {  // the service lists newest first
      list.push_back({{"pool_id", it->poolId}, {"item", it->itemId}, {"time", it->timestamp}});
    }
    pools[std::to_string(type)] = std::move(list);
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << nlohmann::ordered_json{{"pools", pools}}.dump() << '\n';
  if (!out) throw std::runtime_error("cannot write " + file);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tallyglass::gamedata;
  std::string dir;
  GameDataOptions options;
  std::string history;
  std::vector<std::pair<long long, long long>> pulls;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      if (!dir.empty()) return Usage();
      dir = arg;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    long long n = 0;
    if (arg == "--size") {
      if (!SizePreset(value, options.size)) return Usage();
    } else if (arg == "--overseas") {
      options.overseas = value;
    } else if (arg == "--history") {
      history = value;
    } else if (arg == "--pulls") {
      if (!PullSpec(value, pulls)) return Usage();
    } else if (!Number(value, n)) {
      return Usage();
    } else if (arg == "--seed") {
      options.seed = static_cast<std::uint64_t>(n);
    } else if (arg == "--lang-rows") {
      options.size.langRows = static_cast<int>(n);
    } else if (arg == "--items") {
      options.size.items = static_cast<int>(n);
    } else if (arg == "--dolls") {
      options.size.dolls = static_cast<int>(n);
    } else if (arg == "--weapons") {
      options.size.weapons = static_cast<int>(n);
    } else if (arg == "--pools") {
      options.size.pools = static_cast<int>(n);
    } else {
      return Usage();
    }
  }
  if (dir.empty() || history.empty() != pulls.empty()) return Usage();
  try {
    GeneratedGameData data = WriteGameData(dir, options);
    std::printf("wrote %s: %zu pools, %zu dolls, %zu weapons, %zu bytes of tables\n", dir.c_str(),
                data.pools.size(), data.dolls.size(), data.weapons.size(), data.bytesWritten);
    if (!history.empty()) {
      WriteHistory(history, data, pulls, options.seed);
      std::printf("wrote %s\n", history.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tallyglass-gamedata: %s\n", e.what());
    return 1;
  }
  return 0;
}
