#include "model/user.h"

namespace tallyglass::model {

void to_json(nlohmann::ordered_json& j, const User& u) {
  j = nlohmann::ordered_json::object();
  j["id"] = u.Id;
  j["uid"] = u.Uid;
  j["server"] = u.GameServer;
  j["gameDataDir"] = u.GameDataDir;
  j["lastBBSToken"] = u.LastBBSToken;
}

}  // namespace tallyglass::model
