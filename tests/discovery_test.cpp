#include "service/acquisition/discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/home_dir.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tallyglass::service {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

std::string Dir(const std::string& dir) {
  return "[Subsystems] Discovering subsystems at path " + dir + "/UnitySubsystems\n";
}
std::string UrlCN(const std::string& url) { return R"({"gacha_record_url":")" + url + "\"}\n"; }
std::string LoginCN(const std::string& token, const std::string& uid) {
  return R"(Login {"access_token":")" + token + R"(","uid":)" + uid + "}\n";
}
std::string UrlOS(const std::string& url) {
  return R"({"k":"gacha_record_url","v":")" + url + "\"}\n";
}
std::string LoginOS(const std::string& uid, const std::string& token) {
  return R"({"uid":)" + uid + R"(,"access_token":")" + token + "\"}\n";
}

const std::string kUs = "https://gf2-gacha-record-us.example/list";

struct Want {
  std::string dir, url, token, server;
  std::uint64_t uid = 0;
};

struct Case {
  const char* name;
  GameClient client;
  std::string log;
  std::string error;  // empty: success with `want`
  Want want;
};

// Which match wins in each shape of log, and the message of each failure.
std::vector<Case> WhichMatchCases() {
  return {
      {"cn basic",
       GameClient::CN,
       Dir("C:/G/GF2_Data") + UrlCN("https://r/x?a=1&b=%20") + LoginCN("tok", "123"),
       "",
       {"C:/G/GF2_Data/LocalCache/Data", "https://r/x?a=1&b=%20", "tok", "cn", 123}},
      {"first data dir wins",
       GameClient::CN,
       Dir("/first") + Dir("/second") + UrlCN("u") + LoginCN("t", "1"),
       "",
       {"/first/LocalCache/Data", "u", "t", "cn", 1}},
      {"greedy data dir",
       GameClient::CN,
       Dir("/a/UnitySubsystems/b") + UrlCN("u") + LoginCN("t", "1"),
       "",
       {"/a/UnitySubsystems/b/LocalCache/Data", "u", "t", "cn", 1}},
      {"last url and login win, wherever they stand",
       GameClient::CN,
       UrlCN("u1") + LoginCN("t1", "11") + Dir("/d") + LoginCN("t2", "22") + UrlCN("u2") + "tail\n",
       "",
       {"/d/LocalCache/Data", "u2", "t2", "cn", 22}},
      {"cn greedy: last uid member of the line",
       GameClient::CN,
       Dir("/d") + UrlCN("u") +
           R"({"access_token":"tok","uid":1,"x":{"uid":2},"uid":3})"
           "\n",
       "",
       {"/d/LocalCache/Data", "u", "tok", "cn", 3}},
      {"cn lazy token stops at the first quote",
       GameClient::CN,
       Dir("/d") + UrlCN("u") +
           R"({"access_token":"a","b":"c","uid":9})"
           "\n",
       "",
       {"/d/LocalCache/Data", "u", "a", "cn", 9}},
      {"cn uid only before the token",
       GameClient::CN,
       Dir("/d") + UrlCN("u") +
           R"({"uid":5,"access_token":"tok"})"
           "\n",
       "Failed to find game login information(CN)",
       {}},
      {"a login never spans two lines",
       GameClient::CN,
       Dir("/d") + UrlCN("u") + "{\"access_token\":\"tok\",\n\"uid\":5}\n",
       "Failed to find game login information(CN)",
       {}},
      {"crlf lines",
       GameClient::CN,
       "[Subsystems] Discovering subsystems at path /d/UnitySubsystems\r\n"
       "{\"gacha_record_url\":\"u\"}\r\n{\"access_token\":\"tok\",\"uid\":77}\r\n",
       "",
       {"/d/LocalCache/Data", "u", "tok", "cn", 77}},
      {"empty address is found",
       GameClient::CN,
       Dir("/d") + UrlCN("") + LoginCN("t", "1"),
       "",
       {"/d/LocalCache/Data", "", "t", "cn", 1}},
      {"invalid utf-8 is just bytes",
       GameClient::CN,
       Dir("/d\xff") + UrlCN("u") + LoginCN("t\xfe\xff", "1"),
       "",
       {"/d\xff/LocalCache/Data", "u", "t\xfe\xff", "cn", 1}},
      {"largest uid",
       GameClient::CN,
       Dir("/d") + UrlCN("u") + LoginCN("t", "18446744073709551615"),
       "",
       {"/d/LocalCache/Data", "u", "t", "cn", 18446744073709551615ull}},
      {"leading zeros",
       GameClient::CN,
       Dir("/d") + UrlCN("u") + LoginCN("t", std::string(40, '0') + "123"),
       "",
       {"/d/LocalCache/Data", "u", "t", "cn", 123}},
      {"uid overflow",
       GameClient::CN,
       Dir("/d") + UrlCN("u") + LoginCN("t", "18446744073709551616"),
       "Failed to parse uid:'18446744073709551616'(CN)",
       {}},
      {"nothing at all", GameClient::CN, "", "Failed to find game data directory(CN)", {}},
      {"no address",
       GameClient::CN,
       Dir("/d") + LoginCN("t", "1"),
       "Failed to find gacha record url(CN)",
       {}},
      {"neither address nor login reports the address",
       GameClient::CN,
       Dir("/d"),
       "Failed to find gacha record url(CN)",
       {}},
      {"no login",
       GameClient::CN,
       Dir("/d") + UrlCN("u"),
       "Failed to find game login information(CN)",
       {}},
      {"cn patterns don't read the overseas log",
       GameClient::CN,
       Dir("/d") + UrlOS("u") + LoginOS("1", "t"),
       "Failed to find gacha record url(CN)",
       {}},

      {"os us",
       GameClient::Oversea,
       Dir("/d") + UrlOS(kUs) + LoginOS("42", "tok"),
       "",
       {"/d/LocalCache/Data", kUs, "tok", "us", 42}},
      {"os intl",
       GameClient::Oversea,
       Dir("/d") + UrlOS("h://gf2-gacha-record-intl.x") + LoginOS("1", "t"),
       "",
       {"/d/LocalCache/Data", "h://gf2-gacha-record-intl.x", "t", "intl", 1}},
      {"os jp",
       GameClient::Oversea,
       Dir("/d") + UrlOS("h://gf2-gacha-record-jp.x") + LoginOS("1", "t"),
       "",
       {"/d/LocalCache/Data", "h://gf2-gacha-record-jp.x", "t", "jp", 1}},
      {"os kr",
       GameClient::Oversea,
       Dir("/d") + UrlOS("h://gf2-gacha-record-kr.x") + LoginOS("1", "t"),
       "",
       {"/d/LocalCache/Data", "h://gf2-gacha-record-kr.x", "t", "kr", 1}},
      {"os asia is tw",
       GameClient::Oversea,
       Dir("/d") + UrlOS("h://gf2-gacha-record-asia.x") + LoginOS("1", "t"),
       "",
       {"/d/LocalCache/Data", "h://gf2-gacha-record-asia.x", "t", "tw", 1}},
      {"os markers in order: us before kr",
       GameClient::Oversea,
       Dir("/d") + UrlOS("h://gf2-gacha-record-kr.x/gf2-gacha-record-us") + LoginOS("1", "t"),
       "",
       {"/d/LocalCache/Data", "h://gf2-gacha-record-kr.x/gf2-gacha-record-us", "t", "us", 1}},
      {"os markers are case-sensitive",
       GameClient::Oversea,
       Dir("/d") + UrlOS("h://GF2-GACHA-RECORD-US.x") + LoginOS("1", "t"),
       "Failed to determine server(Oversea),gacha url:h://GF2-GACHA-RECORD-US.x",
       {}},
      {"os empty address fails the server step",
       GameClient::Oversea,
       Dir("/d") + UrlOS("") + LoginOS("1", "t"),
       "Failed to determine server(Oversea),gacha url:",
       {}},
      {"os greedy: last token member of the line",
       GameClient::Oversea,
       Dir("/d") + UrlOS(kUs) +
           R"({"uid":7,"access_token":"t1","x":1,"access_token":"t2"})"
           "\n",
       "",
       {"/d/LocalCache/Data", kUs, "t2", "us", 7}},
      {"os token before uid",
       GameClient::Oversea,
       Dir("/d") + UrlOS(kUs) +
           R"({"access_token":"t","uid":7})"
           "\n",
       "Failed to find game login information(Oversea)",
       {}},
      {"os later login wins",
       GameClient::Oversea,
       Dir("/d") + UrlOS(kUs) + LoginOS("1", "a") + UrlOS("h://gf2-gacha-record-jp") +
           LoginOS("2", "b"),
       "",
       {"/d/LocalCache/Data", "h://gf2-gacha-record-jp", "b", "jp", 2}},
      {"os uid overflow",
       GameClient::Oversea,
       Dir("/d") + UrlOS(kUs) + LoginOS("99999999999999999999", "t"),
       "Failed to parse uid:'99999999999999999999'(Oversea)",
       {}},
      {"os nothing", GameClient::Oversea, "x\n", "Failed to find game data directory(Oversea)", {}},
  };
}

TEST(ParseGameLog, WhichMatchWinsAndEveryMessage) {
  for (const auto& c : WhichMatchCases()) {
    SCOPED_TRACE(c.name);
    auto got = ParseGameLog(c.client, c.log, platform::UserHome{});
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text, c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->GameDataDir, c.want.dir);
    EXPECT_EQ(got->GachaRecordUrl, c.want.url);
    EXPECT_EQ(got->GameAccessToken, c.want.token);
    EXPECT_EQ(got->GameServer, c.want.server);
    EXPECT_EQ(got->Uid, c.want.uid);
  }
}

// The scans read the log in blocks and carry a line that crosses a block's edge into the next
// one. In blocks of a few bytes every line of every case crosses edges, often several: the
// answers must be those of one block holding the whole log.
TEST(ParseGameLog, EveryBlockSizeGivesTheSameAnswer) {
  for (const auto& c : WhichMatchCases()) {
    auto whole = ParseGameLog(c.client, c.log, platform::UserHome{});
    for (size_t block = 1; block <= 40; ++block) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
      auto got = ParseGameLog(c.client, c.log, platform::UserHome{}, block);
      ASSERT_EQ(got.has_value(), whole.has_value());
      if (!got) {
        EXPECT_EQ(got.error().text, whole.error().text);
        continue;
      }
      EXPECT_EQ(got->GameDataDir, whole->GameDataDir);
      EXPECT_EQ(got->GachaRecordUrl, whole->GachaRecordUrl);
      EXPECT_EQ(got->GameAccessToken, whole->GameAccessToken);
      EXPECT_EQ(got->GameServer, whole->GameServer);
      EXPECT_EQ(got->Uid, whole->Uid);
    }
  }
}

// The last match is searched backwards in chunks of whole lines: lines longer than a chunk, a
// login far before the end and a match straddling a chunk edge must give what a scan from the
// start gives.
TEST(ParseGameLog, LongLinesAndLastMatchFarFromTheEnd) {
  std::string head = Dir("/d") + UrlCN("u1") + LoginCN("t1", "1");
  std::string filler;
  for (int i = 0; i < 20; ++i) filler += std::string(300'000, 'x') + "\n";
  const std::string bigLine(5'000'000, 'y');  // longer than a chunk, no line feed at the end

  auto only = ParseGameLog(GameClient::CN, head + filler + bigLine, {});
  ASSERT_TRUE(only) << only.error().text;
  EXPECT_EQ(only->GameAccessToken, "t1");
  EXPECT_EQ(only->Uid, 1u);

  // A second login inside the big line, and one straddling the 4 MiB edge of the last chunk.
  std::string withLogin =
      bigLine.substr(0, 2'500'000) + R"({"access_token":"t2","uid":2})" + bigLine.substr(2'500'000);
  auto inBig = ParseGameLog(GameClient::CN, head + filler + withLogin, {});
  ASSERT_TRUE(inBig);
  EXPECT_EQ(inBig->GameAccessToken, "t2");
  EXPECT_EQ(inBig->Uid, 2u);

  std::string tail = std::string(4 << 20, 'z');
  std::string straddling = head + filler + R"({"access_token":"t3",)" + std::string(100, 'q') +
                           R"("uid":3})" + tail.substr(0, (4 << 20) - 60) + "\n" + "end";
  auto edge = ParseGameLog(GameClient::CN, straddling, {});
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->GameAccessToken, "t3");
  EXPECT_EQ(edge->Uid, 3u);
}

// The same through the file reader, which reads blocks of 4 MiB: a first line longer than a
// block and a data-directory line across a block edge.
TEST(GetUserInfo, FileReadInBlocks) {
  TempDir home;
  std::string log = std::string(5'000'000, 'a') + "\n";
  log += std::string((8u << 20) - log.size() - 10, 'b') + "\n";
  log += Dir("/d") + UrlCN("u") + LoginCN("t", "8") + std::string(6'000'000, 'c');
  WriteFile(home / std::string(GameLogPath(GameClient::CN)), log);
  auto fromFile = GetUserInfo(GameClient::CN, platform::UserHome{home.path(), {}});
  ASSERT_TRUE(fromFile) << fromFile.error().text;
  EXPECT_EQ(fromFile->GameDataDir, "/d/LocalCache/Data");
  EXPECT_EQ(fromFile->Uid, 8u);
  auto fromText = ParseGameLog(GameClient::CN, log, {});
  ASSERT_TRUE(fromText);
  EXPECT_EQ(fromText->GameAccessToken, fromFile->GameAccessToken);

  // A directory in the log's place can't be read.
  fs::create_directories(home / std::string(GameLogPath(GameClient::Oversea)));
  auto dir = GetUserInfo(GameClient::Oversea, platform::UserHome{home.path(), {}});
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text, "Failed to read game log file(Oversea)");
}

class DiscoveryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Unset("USERPROFILE").Unset("WINEPREFIX").Unset("XDG_DATA_HOME").Set("HOME", home_.path());
  }
  static std::string Log(const std::string& dir, const std::string& token) {
    return Dir(dir) + UrlCN("https://r/list") + LoginCN(token, "5");
  }
  // A prefix with a user profile and its drive links, as Wine makes them.
  static fs::path MakePrefix(const fs::path& prefix, const std::string& user) {
    fs::create_directories(prefix / "drive_c" / "users" / user);
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    return prefix / "drive_c" / "users" / user;
  }
  static void Touch(const fs::path& file, int secondsAgo) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
  }

  ScopedEnv env_;
  TempDir home_;
  const fs::path cnLog_{std::string(GameLogPath(GameClient::CN))};
};

TEST_F(DiscoveryFiles, UserProfileNamesTheHome) {
  TempDir profile;
  WriteFile(profile / cnLog_.string(), Log("/games/gf2", "tok"));
  env_.Set("USERPROFILE", profile.path());
  auto cn = GetUserInfoCN();
  ASSERT_TRUE(cn) << cn.error().text;
  EXPECT_EQ(cn->GameAccessToken, "tok");
  EXPECT_EQ(cn->GameDataDir, "/games/gf2/LocalCache/Data");
  EXPECT_NE(cnLog_.string().find("少女前线2：追放"), std::string::npos);

  auto os = GetUserInfoOS();
  ASSERT_FALSE(os);
  EXPECT_EQ(os.error().text, "Failed to read game log file(Oversea)");
}

TEST_F(DiscoveryFiles, NoProfileAndNoPrefix) {
  for (auto get : {&GetUserInfoCN, &GetUserInfoOS}) {
    auto r = get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Failed to get user home dir");
  }
  env_.Unset("HOME");
  EXPECT_EQ(GetUserInfoCN().error().text, "Failed to get user home dir");
}

TEST_F(DiscoveryFiles, PrefixWithoutLogFailsTheRead) {
  MakePrefix(home_ / ".wine", "alice");
  auto r = GetUserInfoCN();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Failed to read game log file(CN)");
}

TEST_F(DiscoveryFiles, NewestLogAcrossWineAndProtonPrefixes) {
  fs::path steam = home_ / ".local" / "share" / "Steam";
  fs::path pfx = steam / "steamapps" / "compatdata" / "2305910" / "pfx";
  fs::path proton = MakePrefix(pfx, "steamuser");
  fs::create_directories(home_ / ".steam");
  fs::create_directory_symlink(steam, home_ / ".steam" / "steam");  // the same root twice
  fs::path wine = MakePrefix(home_ / ".wine", "alice");
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), home_ / ".wine" / "dosdevices" / "z:");

  WriteFile(proton / cnLog_.string(), Log("C:/Program Files/GF2/GF2_Data", "proton"));
  WriteFile(wine / cnLog_.string(), Log("Z:/games/gf2/GF2_Data", "wine"));
  Touch(wine / cnLog_, 100);
  Touch(proton / cnLog_, 10);

  auto prefixes = platform::WinePrefixes();
  EXPECT_EQ(prefixes.size(), 2u);

  auto r = GetUserInfoCN();
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->GameAccessToken, "proton");
  EXPECT_EQ(
      r->GameDataDir,
      (fs::canonical(pfx / "drive_c") / "Program Files/GF2/GF2_Data/LocalCache/Data").string());

  Touch(wine / cnLog_, 1);
  r = GetUserInfoCN();
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->GameAccessToken, "wine");
  EXPECT_EQ(r->GameDataDir,
            (fs::canonical(elsewhere.path()) / "games/gf2/GF2_Data/LocalCache/Data").string());
}

TEST_F(DiscoveryFiles, PrefixesFromTheEnvironmentAndSteamLibraries) {
  TempDir other;
  MakePrefix(other / "pfx", "bob");
  env_.Set("WINEPREFIX", (other / "pfx").string());
  fs::path steam = home_ / ".steam" / "root";
  TempDir library;
  MakePrefix(library / "steamapps/compatdata/1/pfx", "steamuser");
  WriteFile(steam / "steamapps" / "libraryfolders.vdf",
            "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + library.path().string() +
                "\"\n\t}\n}\n");
  fs::create_directories(home_ / ".wine");  // no drive_c: not a prefix

  auto prefixes = platform::WinePrefixes();
  ASSERT_EQ(prefixes.size(), 2u);
  EXPECT_EQ(prefixes[0], other / "pfx");
  EXPECT_EQ(prefixes[1], library / "steamapps/compatdata/1/pfx");
}

TEST(MapWindowsPath, DrivesThroughDosdevices) {
  TempDir prefix;
  fs::create_directories(prefix / "drive_c");
  fs::create_directories(prefix / "dosdevices");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  platform::UserHome home{prefix / "drive_c/users/me", prefix.path()};
  const std::string c = fs::canonical(prefix / "drive_c").string();
  struct Case {
    std::string in, want;
  } cases[] = {
      {"C:/Games/GF2", c + "/Games/GF2"},
      {"c:\\Games\\GF2", c + "/Games/GF2"},
      {"C:/", c},
      {"D:/Games", "D:/Games"},  // no link for D:
      {"/home/me/Games", "/home/me/Games"},
      {"C:relative", "C:relative"},
  };
  for (const auto& k : cases) EXPECT_EQ(platform::MapWindowsPath(home, k.in), k.want) << k.in;
  EXPECT_EQ(platform::MapWindowsPath(platform::UserHome{"/x", {}}, "C:/Games"), "C:/Games");
}

TEST_F(DiscoveryFiles, UserProfileInsideAPrefixMapsThroughIt) {
  fs::path profile = MakePrefix(home_ / "pfx", "me");
  WriteFile(profile / cnLog_.string(), Log("C:/GF2", "t"));
  env_.Set("USERPROFILE", profile.string());
  auto r = GetUserInfoCN();
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->GameDataDir,
            (fs::canonical(home_ / "pfx/drive_c") / "GF2/LocalCache/Data").string());
}

}  // namespace
}  // namespace tallyglass::service
