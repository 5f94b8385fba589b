// A player's machine for the Windows tests: a game data directory, the fake record service
// holding a history for two pool types, and the CN client's Player.log in a Windows user profile,
// all below one folder whose name is not ASCII. Paths are built from UTF-8 through
// platform::PathFromUtf8, as the program builds them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fake_record_service.h"
#include "gamedata/game_data.h"
#include "platform/path.h"
#include "service/acquisition/discovery.h"
#include "support/game_log.h"
#include "support/temp_dir.h"

namespace tallyglass::testing {

inline std::filesystem::path U8(std::string_view utf8) { return platform::PathFromUtf8(utf8); }
inline std::string Utf8(const std::filesystem::path& path) { return platform::Utf8FromPath(path); }

class WindowsWorld {
 public:
  static constexpr const char* kToken = "windows-token";
  static constexpr std::uint64_t kUid = 20240101;
  static constexpr int kPulls = 57;  // per pool type: six pages of ten and a part

  WindowsWorld() : service_(kToken, 10) {
    root_ = dir_.path() / U8("玩家");
    gameDir_ = root_ / U8("游戏/GF2_Data");
    data_ = gamedata::WriteGameData(gameDir_ / "LocalCache" / "Data", gamedata::GameDataOptions{});
    EXPECT_GE(data_.poolTypes.size(), 2u);
    EXPECT_GT(service_.Start(), 0);
    for (std::int64_t type : {data_.poolTypes.at(0), data_.poolTypes.at(1)}) {
      auto pulls = gamedata::GeneratePulls(data_, type, kPulls, static_cast<std::uint64_t>(type));
      std::vector<fake::Pull> newestFirst;
      for (auto it = pulls.rbegin(); it != pulls.rend(); ++it) {
        newestFirst.push_back(fake::Pull{it->poolId, it->itemId, it->timestamp});
      }
      service_.SetHistory(type, newestFirst);
      types_.push_back(type);
    }
  }

  // Writes the CN log below profile (a Windows user profile folder), naming the game's data
  // folder the way Unity does, with forward slashes.
  void WriteCnLog(const std::filesystem::path& profile) const {
    std::string dataDir = Utf8(gameDir_.generic_u8string());
    WriteFile(
        profile / U8(service::GameLogPath(service::GameClient::CN)),
        CnPlayerLog(dataDir, service_.Url("/gf2-gacha-record-cn/list"), kToken, kUid, "\r\n"));
  }

  // The profile below the world's folder, with the CN log in it.
  std::filesystem::path Profile() const {
    auto profile = root_ / U8("用户");
    WriteCnLog(profile);
    return profile;
  }

  // Where the program puts the tables: the logged folder, then LocalCache\Data, backslashes.
  std::string ExpectedDataDir() const {
    return Utf8((gameDir_ / "LocalCache" / "Data").make_preferred());
  }

  const std::filesystem::path& root() const { return root_; }
  fake::FakeRecordService& service() { return service_; }
  const std::vector<std::int64_t>& types() const { return types_; }

 private:
  TempDir dir_;
  std::filesystem::path root_, gameDir_;
  gamedata::GeneratedGameData data_;
  fake::FakeRecordService service_;
  std::vector<std::int64_t> types_;
};

}  // namespace tallyglass::testing
