// One game account: one uid on one server. Stored in table `user`.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tallyglass::model {

struct User {
  std::int64_t Id = 0;        // assigned by the database, never reused
  std::uint64_t Uid = 0;      // the game account's uid
  std::string GameServer;     // "cn", "us", "intl", "jp", "kr" or "tw"
  std::string GameDataDir;    // the game's data directory as last discovered
  std::string LastBBSToken;   // written empty on insert, never changed by this program
};

// The page's view of a user: declared keys, in field order.
void to_json(nlohmann::ordered_json& j, const User& u);

}  // namespace tallyglass::model
