// One machine of a player, for tests of the command line across machines: a working folder
// (its own Tallyglass.db and log), a Windows profile whose CN Player.log names one account, game
// tables generated below its own game folder, and a fake record service on 127.0.0.1 holding
// that account's history. tallyglass-cli runs in the working folder with that profile, as a
// player's scripts run it.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_record_service.h"
#include "gamedata/game_data.h"
#include "service/acquisition/discovery.h"
#include "support/game_log.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tallyglass::testing {

struct CliOutcome {
  int status = -1;
  std::string out, err;
};

class WorkingFolder {
 public:
  // Every machine gets the same tables (one game, one version), so names and ranks agree.
  explicit WorkingFolder(std::uint64_t uid, std::string token = "machine-token")
      : uid_(uid), token_(std::move(token)), service_(token_, 10) {
    tables_ = gamedata::WriteGameData(root_ / "game/GF2_Data/LocalCache/Data",
                                      gamedata::GameDataOptions{});
    std::filesystem::create_directories(dir());
  }

  // Starts the record service and writes the log that leads to it; false when it did not start.
  bool Start() {
    if (service_.Start() <= 0) return false;
    WriteFile(root_ / "profile" / std::string(service::GameLogPath(service::GameClient::CN)),
              CnPlayerLog((root_ / "game/GF2_Data").string(), service_.Url(), token_, uid_));
    return true;
  }

  // tallyglass-cli in this machine's working folder; standard error caught in a file.
  CliOutcome Cli(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERR\"",
                                     TALLYGLASS_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = RunProcess(
        argv, dir(),
        {{"USERPROFILE", (root_ / "profile").string()}, {"ERR", (root_ / "stderr").string()}});
    return CliOutcome{r.exit_code, r.out, ReadFile(root_ / "stderr")};
  }

  // The history as the store holds it, from the interchange export: accounts in (uid, server)
  // order, each pull's stored numbers and its hand-entered mark (with the entry it belongs to,
  // which removals name); what is for people (names, ranks, the written time) and when it was
  // exported are left out, since they say nothing of the store. Null when the export failed (the
  // error in error).
  nlohmann::json History(std::string* error = nullptr) const {
    auto r = Cli({"export", "--format", "json"});
    nlohmann::json file = nlohmann::json::parse(r.out, nullptr, false);
    if (r.status != 0 || file.is_discarded() || !file.contains("gfl2")) {
      if (error) *error = "export: " + std::to_string(r.status) + " " + r.err;
      return nullptr;
    }
    std::map<std::pair<std::string, std::string>, nlohmann::json> accounts;
    for (const auto& account : file["gfl2"]) {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& pull : account["list"]) {
        nlohmann::json kept;
        for (const char* key :
             {"id", "pool_type", "pool_id", "item_id", "timestamp", "manual", "manual_id"}) {
          if (pull.contains(key)) kept[key] = pull[key];
        }
        list.push_back(kept);
      }
      accounts[{account["uid"].get<std::string>(), account["server"].get<std::string>()}] = {
          {"uid", account["uid"]}, {"server", account["server"]}, {"list", list}};
    }
    nlohmann::json out = nlohmann::json::array();
    for (auto& [key, account] : accounts) out.push_back(account);
    return out;
  }

  std::filesystem::path dir() const { return root_ / "work"; }
  const std::filesystem::path& root() const { return root_.path(); }
  std::uint64_t uid() const { return uid_; }
  fake::FakeRecordService& service() { return service_; }
  const gamedata::GeneratedGameData& tables() const { return tables_; }

  // The pools of a pool type in the tables.
  std::vector<gamedata::GeneratedPool> Pools(std::int64_t poolType) const {
    std::vector<gamedata::GeneratedPool> out;
    for (const auto& p : tables_.pools) {
      if (p.type == poolType) out.push_back(p);
    }
    return out;
  }

 private:
  TempDir root_;
  std::uint64_t uid_;
  std::string token_;
  fake::FakeRecordService service_;
  gamedata::GeneratedGameData tables_;
};

// Unix seconds as a CN account's server time (8 h east of UTC), the way `add --time` reads it.
inline std::string CnTime(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds + 8 * 3600);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace tallyglass::testing
