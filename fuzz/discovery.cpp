// Discovery over a Player.log: the game data directory, the record service's address, the login.
// Input: one byte, then the log's text. The byte picks the client (its lowest bit), whether the
// log is read as one in a Wine prefix (the next bit, so that "C:/..." paths are mapped) and a
// scan block of 1 to 64 bytes (the rest), so that short logs cross many block boundaries.
//
// Beyond not crashing: the answer read in small blocks is the answer read in the usual blocks of
// some megabytes, and a found account names its server and a data directory the table reader
// can join paths with.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "check.h"
#include "service/acquisition/discovery.h"
#include "service/statistics/game_tables.h"
#include "service/statistics/table_data.h"

namespace {

using namespace tallyglass;
using namespace tallyglass::service;
namespace fs = std::filesystem;

// A Wine prefix whose drive C is a directory of its own, made once for the whole run.
platform::UserHome PrefixHome() {
  char dir[] = "/tmp/tallyglass-fuzz-discovery-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  fs::path prefix = fs::path(dir) / "pfx";
  fs::create_directories(prefix / "drive_c" / "users" / "me");
  fs::create_directories(prefix / "dosdevices");
  fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
  return {prefix / "drive_c" / "users" / "me", prefix};
}

bool Same(const Result<GameUserInfo>& a, const Result<GameUserInfo>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error().text == b.error().text;
  return a->Uid == b->Uid && a->GameServer == b->GameServer && a->GameDataDir == b->GameDataDir &&
         a->GameAccessToken == b->GameAccessToken && a->GachaRecordUrl == b->GachaRecordUrl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const platform::UserHome kPrefixHome = PrefixHome();
  static const platform::UserHome kPlainHome{"/nonexistent/home", {}};
  if (size < 1) return 0;
  GameClient client = data[0] & 1 ? GameClient::Oversea : GameClient::CN;
  const platform::UserHome& home = data[0] & 2 ? kPrefixHome : kPlainHome;
  size_t block = 1 + (data[0] >> 2);
  std::string_view log(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto whole = ParseGameLog(client, log, home);
  auto blocks = ParseGameLog(client, log, home, block);
  FUZZ_CHECK(Same(whole, blocks));
  if (!whole) return 0;
  FUZZ_CHECK(!whole->GameAccessToken.empty());
  FUZZ_CHECK(client == GameClient::CN ? whole->GameServer == "cn" : whole->GameServer != "cn");
  FUZZ_CHECK(whole->GameDataDir.ends_with("LocalCache/Data"));
  std::string path =
      service::TablePath(whole->GameDataDir, ServerTableDir(whole->GameServer), "GachaData");
  FUZZ_CHECK(path.ends_with("/GachaData.bytes"));
  return 0;
}
