// A whole, made-up but realistic game data directory, generated from a seed: pool types, pools
// with rank lists and featured items in the game's notation (full-width colons now and then),
// dolls and weapons with asset codes, items of every kind with name references, and the five
// language tables with texts in their scripts. Rows carry extra fields the program does not
// declare and files start with filler bytes, as the game's own do. The same seed and sizes give
// the same bytes.
//
// Layout written under the directory: Table/ holds the "cn" copy of the server tables, the pool
// type list and the language tables; Table/<overseas>/ holds the overseas server tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tallyglass::gamedata {

struct GameDataSize {
  int langRows = 3000;  // rows per language table (item names included)
  int items = 600;      // rows of ItemData, dolls and weapons included
  int dolls = 80;
  int weapons = 80;
  int pools = 24;
};

// "small" (the default above: demo and tests) or "bench" (150,000 texts, 20,000 items, 2,000
// dolls, 2,000 weapons, 400 pools). Unknown names answer false.
bool SizePreset(const std::string& name, GameDataSize& size);

struct GameDataOptions {
  std::uint64_t seed = 1;
  GameDataSize size;
  std::string overseas = "us";  // folder of the overseas server tables; empty for none
};

// What was written, so that callers can make pulls that agree with the tables.
struct GeneratedPool {
  std::int64_t id = 0;
  std::int64_t type = 0;
  std::vector<std::int64_t> up;     // featured items
  std::vector<std::int64_t> rank5;  // as the pool's rank lists say
  std::vector<std::int64_t> rank4;
  std::vector<std::int64_t> rank3;
};

struct GeneratedGameData {
  std::vector<std::int64_t> poolTypes;
  std::vector<GeneratedPool> pools;
  std::vector<std::int64_t> dolls;
  std::vector<std::int64_t> weapons;
  std::size_t bytesWritten = 0;
};

// Writes every table below dir (created when missing; existing tables are replaced).
// Throws std::runtime_error when a file cannot be written.
GeneratedGameData WriteGameData(const std::filesystem::path& dir, const GameDataOptions& options);

// One pull as the record service would report it, with the record id the program assigns
// (pull time followed by a three-digit sequence within that second).
struct Pull {
  std::uint64_t id = 0;
  std::int64_t poolId = 0;
  std::int64_t itemId = 0;
  std::int64_t timestamp = 0;
};

// count pulls of one pool type in pull order, going through that type's pools banner by banner,
// with game-like odds: five-stars rare with soft and hard pity, featured half the time and for
// sure after a loss, a four-star at least every ten pulls, pulls in tens sharing a second.
std::vector<Pull> GeneratePulls(const GeneratedGameData& data, std::int64_t poolType, int count,
                                std::uint64_t seed, std::int64_t startTime = 1'700'000'000);

}  // namespace tallyglass::gamedata
