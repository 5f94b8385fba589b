#include "service/discovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>

#include <re2/re2.h>

namespace tallyglass::service {
namespace {

struct ClientConstants {
  std::string_view log_path;
  const char* expr_gacha_record_url;
  const char* expr_login_info;
  int token_group;
  int uid_group;
  std::string_view suffix;
};

constexpr const char* kExprGameDataDir =
    R"re(\[Subsystems] Discovering subsystems at path (.+)/UnitySubsystems)re";

const ClientConstants kCN = {
    "AppData/LocalLow/SunBorn/少女前线2：追放/Player.log",
    R"re("gacha_record_url":"(.*?)")re",
    R"re("access_token":"(.+?)".+"uid":(\d+))re",
    1,
    2,
    "(CN)",
};

const ClientConstants kOversea = {
    "AppData/LocalLow/SunBorn/EXILIUM/Player.log",
    R"re("k":"gacha_record_url","v":"(.*?)")re",
    R"re("uid":(\d+).+"access_token":"(.+?)")re",
    2,
    1,
    "(Oversea)",
};

const ClientConstants& constantsOf(GameClient client) {
  return client == GameClient::CN ? kCN : kOversea;
}

// Markers of the overseas record addresses, tested in this order; the first found decides.
constexpr std::pair<std::string_view, std::string_view> kServerMarkers[] = {
    {"gf2-gacha-record-us", "us"},  {"gf2-gacha-record-intl", "intl"},
    {"gf2-gacha-record-jp", "jp"},  {"gf2-gacha-record-kr", "kr"},
    {"gf2-gacha-record-asia", "tw"},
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

// The first match of re, with its groups (groups[0] is the whole match).
bool firstMatch(const RE2& re, std::string_view text, std::string_view* groups, int n) {
  re2::StringPiece m[4];
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, m, n)) {
    return false;
  }
  for (int i = 0; i < n; ++i) groups[i] = std::string_view(m[i].data(), m[i].size());
  return true;
}

// The last match that a left-to-right scan for non-overlapping matches would find. No match can
// hold a line feed, so every line is matched on its own and the last match of the whole text is
// the last match of the last line that has any. We therefore scan chunks of whole lines from the
// end backwards, each chunk from its start, and stop at the first chunk that has a match: a log
// whose login stands near its end is not scanned from the beginning.
bool lastMatch(const RE2& re, std::string_view text, std::string_view* groups, int n) {
  constexpr size_t kChunk = size_t{4} << 20;
  size_t end = text.size();
  while (end > 0) {
    size_t start = 0;
    if (end > kChunk) {
      size_t nl = text.rfind('\n', end - kChunk - 1);
      start = nl == std::string_view::npos ? 0 : nl + 1;
    }
    bool found = false;
    re2::StringPiece m[4];
    const re2::StringPiece whole(text.data(), text.size());
    size_t pos = start;
    while (pos < end && re.Match(whole, pos, end, RE2::UNANCHORED, m, n)) {
      found = true;
      for (int i = 0; i < n; ++i) groups[i] = std::string_view(m[i].data(), m[i].size());
      size_t match_end = static_cast<size_t>(m[0].data() - text.data()) + m[0].size();
      pos = match_end > pos ? match_end : pos + 1;
    }
    if (found) return true;
    end = start;
  }
  return false;
}

// The whole file, read with plain reads: the game may hold it open for writing (and may cut it
// short at its next start, which a mapping of the file would not survive).
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string out;
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0 || ::lseek(fd, 0, SEEK_SET) < 0) return std::nullopt;
  size_t have = 0;
  size_t cap = static_cast<size_t>(size) + 1;  // one spare byte shows that the end was reached
  for (;;) {
    if (have == cap) cap *= 2;
    // Grow without zero-filling: every byte up to `have` is written by read().
    out.resize_and_overwrite(cap, [&](char*, size_t) { return cap; });
    ssize_t got = ::read(fd, out.data() + have, cap - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  out.resize(have);
  return out;
}

}  // namespace

std::string_view GameLogPath(GameClient client) { return constantsOf(client).log_path; }

Result<GameUserInfo> ParseGameLog(GameClient client, std::string_view log,
                                  const platform::UserHome& home) {
  const ClientConstants& k = constantsOf(client);
  const std::string suffix(k.suffix);
  std::string_view g[3];

  auto dataDirExpr = compile(kExprGameDataDir);
  if (!dataDirExpr) return Fail("Failed to compile exprGameDataDir" + suffix);
  if (!firstMatch(*dataDirExpr, log, g, 2)) {
    return Fail("Failed to find game data directory" + suffix);
  }
  std::filesystem::path dataDir(platform::MapWindowsPath(home, g[1]));
  GameUserInfo info;
  info.GameDataDir = (dataDir / "LocalCache" / "Data").string();

  auto urlExpr = compile(k.expr_gacha_record_url);
  if (!urlExpr) return Fail("Failed to compile exprGachaRecordUrl" + suffix);
  if (!lastMatch(*urlExpr, log, g, 2)) return Fail("Failed to find gacha record url" + suffix);
  info.GachaRecordUrl = std::string(g[1]);

  auto loginExpr = compile(k.expr_login_info);
  if (!loginExpr) return Fail("Failed to compile exprLoginInfo" + suffix);
  if (!lastMatch(*loginExpr, log, g, 3)) {
    return Fail("Failed to find game login information" + suffix);
  }
  info.GameAccessToken = std::string(g[k.token_group]);
  std::string_view uidText = g[k.uid_group];
  auto [end, ec] = std::from_chars(uidText.data(), uidText.data() + uidText.size(), info.Uid);
  if (ec != std::errc() || end != uidText.data() + uidText.size()) {
    return Fail("Failed to parse uid:'" + std::string(uidText) + "'" + suffix);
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

Result<GameUserInfo> GetUserInfo(GameClient client, const platform::UserHome& home) {
  auto text = readWholeFile(home.dir / std::filesystem::path(std::string(GameLogPath(client))));
  if (!text) return Fail("Failed to read game log file" + std::string(constantsOf(client).suffix));
  return ParseGameLog(client, *text, home);
}

namespace {
Result<GameUserInfo> discover(GameClient client) {
  auto home = platform::FindUserHome(GameLogPath(client));
  if (!home) return Fail("Failed to get user home dir");
  return GetUserInfo(client, *home);
}
}  // namespace

Result<GameUserInfo> GetUserInfoCN() { return discover(GameClient::CN); }
Result<GameUserInfo> GetUserInfoOS() { return discover(GameClient::Oversea); }

}  // namespace tallyglass::service
