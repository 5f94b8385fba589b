// Discovery of the game client on this machine. Its one source is the client's Unity log
// Player.log below the user's home directory, which names the game data directory, the record
// service's address and the logins (uid and access token). Every call reads the log afresh and
// keeps nothing; calls may run on any thread, also side by side. Failures carry only the fixed
// messages below, never a path or a system text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/home_dir.h"
#include "util/result.h"

namespace tallyglass::service {

// What a synchronisation needs about one account. Never sent to the page.
struct GameUserInfo {
  std::uint64_t Uid = 0;
  std::string GameServer;       // "cn", "us", "intl", "jp", "kr" or "tw"
  std::string GameDataDir;      // the directory the log names, joined with "LocalCache/Data"
  std::string GameAccessToken;  // verbatim from the log; a secret
  std::string GachaRecordUrl;   // verbatim from the log, possibly empty
};

enum class GameClient { CN, Oversea };

// The client's log path below the user's home directory.
std::string_view GameLogPath(GameClient client);

// Where discovery reads the client's log on this machine now, for telling a player who has no
// game found where it was looked for; nullopt when there is no user profile to look in at all.
std::optional<std::string> GameLogLocation(GameClient client);

// The mainland-China client and the overseas client.
Result<GameUserInfo> GetUserInfoCN();
Result<GameUserInfo> GetUserInfoOS();

// Reads the client's log below home and extracts the account from it.
Result<GameUserInfo> GetUserInfo(GameClient client, const platform::UserHome& home);

// The extraction on a log text already read. home maps the data directory the log names when it
// is a Windows path inside a Wine prefix.
Result<GameUserInfo> ParseGameLog(GameClient client, std::string_view log,
                                  const platform::UserHome& home);
// The same, reading the text scanBlock bytes at a time instead of some megabytes, so that tests
// with short logs cross block boundaries; the answer is the same for every block size.
Result<GameUserInfo> ParseGameLog(GameClient client, std::string_view log,
                                  const platform::UserHome& home, size_t scanBlock);

}  // namespace tallyglass::service
