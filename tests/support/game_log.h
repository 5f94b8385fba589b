// The lines of the CN client's Player.log that discovery reads, in the order the game writes
// them: where its data lives, the record service's address, the login.
#pragma once

#include <cstdint>
#include <string>

namespace tallyglass::testing {

inline std::string CnPlayerLog(const std::string& dataDir, const std::string& recordUrl,
                               const std::string& token, std::uint64_t uid,
                               const std::string& eol = "\n") {
  return "[Subsystems] Discovering subsystems at path " + dataDir + "/UnitySubsystems" + eol +
         "{\"gacha_record_url\":\"" + recordUrl + "\"}" + eol + "{\"access_token\":\"" + token +
         "\",\"uid\":" + std::to_string(uid) + "}" + eol;
}

}  // namespace tallyglass::testing
