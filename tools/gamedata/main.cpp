// tallyglass-gamedata: writes a complete, made-up game data directory for demos, end-to-end runs
// and benchmarks. Nothing in it comes from the real game.
//
//   build/tallyglass-gamedata DIR [--seed N] [--size small|bench] [--overseas us|intl|jp|kr|tw]
//                             [--lang-rows N] [--items N] [--dolls N] [--weapons N] [--pools N]
//
// DIR/Table/ gets the "cn" server tables, the pool type list and the five language tables;
// DIR/Table/<overseas>/ (default "us") the overseas server tables. --size picks a preset (small:
// 3,000 texts, 600 items, 80 dolls, 80 weapons, 24 pools; bench: 150,000 texts, 20,000 items,
// 2,000 dolls, 2,000 weapons, 400 pools); the count options override single numbers. The same
// seed and sizes write the same bytes. Point a user's game_data_dir at DIR to use it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "gamedata/game_data.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tallyglass-gamedata DIR [--seed N] [--size small|bench] [--overseas CODE]\n"
               "                           [--lang-rows N] [--items N] [--dolls N] [--weapons N]"
               " [--pools N]\n");
  return 2;
}

bool Number(const char* text, long long& out) {
  char* end = nullptr;
  out = std::strtoll(text, &end, 10);
  return end && *end == '\0' && end != text && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tallyglass::gamedata;
  std::string dir;
  GameDataOptions options;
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
  if (dir.empty()) return Usage();
  try {
    GeneratedGameData data = WriteGameData(dir, options);
    std::printf("wrote %s: %zu pools, %zu dolls, %zu weapons, %zu bytes of tables\n", dir.c_str(),
                data.pools.size(), data.dolls.size(), data.weapons.size(), data.bytesWritten);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tallyglass-gamedata: %s\n", e.what());
    return 1;
  }
  return 0;
}
