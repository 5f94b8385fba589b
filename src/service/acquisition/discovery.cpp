#include "service/acquisition/discovery.h"

#include <charconv>
#include <memory>

#include <re2/re2.h>

#include "platform/path.h"
#include "service/acquisition/log_scan.h"

namespace tallyglass::service {
namespace {

struct ClientConstants {
  std::string_view log_path;
  const char* expr_gacha_record_url;
  std::string_view url_literal;  // the fixed text every match of the pattern begins with
  const char* expr_login_info;
  std::string_view login_literal;
  int token_group;
  int uid_group;
  std::string_view suffix;
};

constexpr const char* kExprGameDataDir =
    R"re(\[Subsystems] Discovering subsystems at path (.+)/UnitySubsystems)re";
constexpr std::string_view kDataDirLiteral = "[Subsystems] Discovering subsystems at path ";

const ClientConstants kCN = {
    "AppData/LocalLow/SunBorn/少女前线2：追放/Player.log",
    R"re("gacha_record_url":"(.*?)")re",
    R"("gacha_record_url":")",
    R"re("access_token":"(.+?)".+"uid":(\d+))re",
    R"("access_token":")",
    1,
    2,
    "(CN)",
};

const ClientConstants kOversea = {
    "AppData/LocalLow/SunBorn/EXILIUM/Player.log",
    R"re("k":"gacha_record_url","v":"(.*?)")re",
    R"("k":"gacha_record_url","v":")",
    R"re("uid":(\d+).+"access_token":"(.+?)")re",
    R"("uid":)",
    2,
    1,
    "(Oversea)",
};

const ClientConstants& constantsOf(GameClient client) {
  return client == GameClient::CN ? kCN : kOversea;
}

// Markers of the overseas record addresses, tested in this order; the first found decides.
constexpr std::pair<std::string_view, std::string_view> kServerMarkers[] = {
    {"gf2-gacha-record-us", "us"}, {"gf2-gacha-record-intl", "intl"}, {"gf2-gacha-record-jp", "jp"},
    {"gf2-gacha-record-kr", "kr"}, {"gf2-gacha-record-asia", "tw"},
};

// The patterns' own semantics: leftmost-first, lazy operators, "." not crossing a line feed and
// "\d" for ASCII digits. They match bytes (Latin-1), which on UTF-8 text finds the same spans as
// matching characters (every literal is ASCII) and also gets through invalid UTF-8 in the log.
std::unique_ptr<RE2> compile(const char* pattern) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(pattern, options);
  if (!re->ok()) return nullptr;
  return re;
}

}  // namespace

std::string_view GameLogPath(GameClient client) { return constantsOf(client).log_path; }

namespace {

// The extraction, with the checks and messages in their order. The record address and the login
// are both last matches and are searched in one backward pass over the log.
Result<GameUserInfo> scanLog(GameClient client, LogSource& log, const platform::UserHome& home,
                             size_t block = kScanBlock) {
  const ClientConstants& k = constantsOf(client);
  const std::string suffix(k.suffix);
  const std::string readFailed = "Failed to read game log file" + suffix;

  auto dataDirExpr = compile(kExprGameDataDir);
  if (!dataDirExpr) return Fail("Failed to compile exprGameDataDir" + suffix);
  ScanResult dataDir = FirstMatch(log, {dataDirExpr.get(), kDataDirLiteral}, block);
  if (!dataDir.read_ok) return Fail(readFailed);
  if (!dataDir.match) return Fail("Failed to find game data directory" + suffix);
  GameUserInfo info;
  // Joined by the platform's rules: on Windows the result has backslashes throughout.
  std::filesystem::path dir =
      platform::PathFromUtf8(platform::MapWindowsPath(home, (*dataDir.match)[1]));
  info.GameDataDir = platform::Utf8FromPath((dir / "LocalCache" / "Data").make_preferred());

  auto urlExpr = compile(k.expr_gacha_record_url);
  if (!urlExpr) return Fail("Failed to compile exprGachaRecordUrl" + suffix);
  auto loginExpr = compile(k.expr_login_info);
  std::vector<LinePattern> patterns = {{urlExpr.get(), k.url_literal}};
  if (loginExpr) patterns.push_back({loginExpr.get(), k.login_literal});
  auto last = LastMatches(log, patterns, block);
  if (!last[0].read_ok) return Fail(readFailed);
  if (!last[0].match) return Fail("Failed to find gacha record url" + suffix);
  info.GachaRecordUrl = (*last[0].match)[1];
  if (!loginExpr) return Fail("Failed to compile exprLoginInfo" + suffix);
  if (!last[1].match) return Fail("Failed to find game login information" + suffix);
  const Groups& login = *last[1].match;
  info.GameAccessToken = login[k.token_group];
  const std::string& uidText = login[k.uid_group];
  auto [end, ec] = std::from_chars(uidText.data(), uidText.data() + uidText.size(), info.Uid);
  if (ec != std::errc() || end != uidText.data() + uidText.size()) {
    return Fail("Failed to parse uid:'" + uidText + "'" + suffix);
  }

  if (client == GameClient::CN) {
    info.GameServer = "cn";
    return info;
  }
  for (const auto& [marker, server] : kServerMarkers) {
    if (info.GachaRecordUrl.find(marker) != std::string::npos) {
      info.GameServer = std::string(server);
      return info;
    }
  }
  return Fail("Failed to determine server(Oversea),gacha url:" + info.GachaRecordUrl);
}

}  // namespace

Result<GameUserInfo> ParseGameLog(GameClient client, std::string_view log,
                                  const platform::UserHome& home) {
  TextSource source(log);
  return scanLog(client, source, home);
}

Result<GameUserInfo> ParseGameLog(GameClient client, std::string_view log,
                                  const platform::UserHome& home, size_t scanBlock) {
  TextSource source(log);
  return scanLog(client, source, home, scanBlock);
}

Result<GameUserInfo> GetUserInfo(GameClient client, const platform::UserHome& home) {
  auto file =
      FileSource::Open((home.dir / platform::PathFromUtf8(GameLogPath(client))).make_preferred());
  if (!file) return Fail("Failed to read game log file" + std::string(constantsOf(client).suffix));
  return scanLog(client, *file, home);
}

namespace {
Result<GameUserInfo> discover(GameClient client) {
  auto home = platform::FindUserHome(GameLogPath(client));
  if (!home) return Fail("Failed to get user home dir");
  return GetUserInfo(client, *home);
}
}  // namespace

std::optional<std::string> GameLogLocation(GameClient client) {
  auto home = platform::FindUserHome(GameLogPath(client));
  if (!home) return std::nullopt;
  // Through UTF-8 both ways (a narrow path is the ANSI code page on Windows, which garbles the
  // mainland client's folder name), and in the system's separators only, as the player types it.
  return platform::Utf8FromPath(
      (home->dir / platform::PathFromUtf8(GameLogPath(client))).make_preferred());
}

Result<GameUserInfo> GetUserInfoCN() { return discover(GameClient::CN); }
Result<GameUserInfo> GetUserInfoOS() { return discover(GameClient::Oversea); }

}  // namespace tallyglass::service
