#include "logger/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace tallyglass::logger {
namespace {

using testing::ReadFile;
using testing::ReadLines;
using testing::ScopedChdir;
using testing::TempDir;

// Sets TZ for one test and puts the previous zone back afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// A logger writing to a file of its own, no copy to standard output.
struct FileLog {
  TempDir dir;
  Logger logger{platform::File::OpenAppend(dir / "log").value(), -1};
  std::vector<std::string> Lines() const { return ReadLines(dir / "log"); }
};

TEST(LogTime, LayoutAndZoneSuffix) {
  // 2025-01-31 06:05:09 UTC
  constexpr std::int64_t t = 1738303509;
  struct Case {
    const char* zone;
    const char* want;
  } cases[] = {
      {"UTC", "2025-01-31 06:05:09 Z"},
      {"Asia/Shanghai", "2025-01-31 14:05:09 +08:00"},
      {"America/New_York", "2025-01-31 01:05:09 -05:00"},
      {"Asia/Kolkata", "2025-01-31 11:35:09 +05:30"},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.zone);
    EXPECT_EQ(FormatTime(t), c.want) << c.zone;
  }
}

TEST(LogLine, KeyOrderFieldsAndMessage) {
  FileLog log;
  Event(&log.logger, Level::Info)
      .Str("server", "cn")
      .Uint("uid", 18446744073709551615ull)
      .Int("poolType", -3)
      .Msg("stored");
  Event(&log.logger, Level::Error).Err(tallyglass::Error("disk I/O error")).Msg();
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);

  std::regex first(
      R"re(^\{"level":"info","server":"cn","uid":18446744073709551615,"poolType":-3,)re"
      R"re("time":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (Z|[+-]\d\d:\d\d)","message":"stored"\}$)re");
  EXPECT_TRUE(std::regex_match(lines[0], first)) << lines[0];
  // No message: no "message" key at all.
  std::regex second(R"re(^\{"level":"error","error":"disk I/O error","time":"[^"]+"\}$)re");
  EXPECT_TRUE(std::regex_match(lines[1], second)) << lines[1];
}

TEST(LogLine, EscapesKeepOneLine) {
  FileLog log;
  std::string nasty = "say \"hi\"\nback\\slash\r\ttab\x01 \xff end";
  Event(&log.logger, Level::Warn).Err(tallyglass::Error(nasty)).Msg("multi\nline");
  std::string bytes = ReadFile(log.dir / "log");
  ASSERT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1);
  auto j = nlohmann::ordered_json::parse(bytes);
  // Invalid UTF-8 is replaced; everything else comes back as written.
  EXPECT_EQ(j["error"], "say \"hi\"\nback\\slash\r\ttab\x01 \xef\xbf\xbd end");
  EXPECT_EQ(j["message"], "multi\nline");
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "error", "time", "message"}));
}

TEST(LogLine, ConcurrentLinesNeverInterleave) {
  FileLog log;
  constexpr int kThreads = 8, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string payload(200 + t * 37, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) {
        Event(&log.logger, Level::Info).Int("thread", t).Str("payload", payload).Msg();
      }
    });
  }
  for (auto& th : threads) th.join();
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), size_t{kThreads * kLines});
  for (const auto& line : lines) {
    auto j = nlohmann::json::parse(line);
    int t = j["thread"];
    EXPECT_EQ(j["payload"], std::string(200 + t * 37, static_cast<char>('a' + t)));
  }
}

// InitLogger and panics end or change the whole process, so they run in a child.
TEST(InitLoggerDeathTest, AppendsAcrossStartsAndCopiesToStdout) {
  TempDir dir;
  for (int start = 0; start < 2; ++start) {
    EXPECT_EXIT(
        {
          ScopedChdir cd(dir.path());
          InitLogger();
          Info().Int("start", start).Msg("hello");
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
  auto lines = ReadLines(dir / "Tallyglass.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"start\":0"), std::string::npos);
  EXPECT_NE(lines[1].find("\"start\":1"), std::string::npos);
}

TEST(InitLoggerDeathTest, PanicWritesItsLineThenExitsNonZero) {
  TempDir dir;
  EXPECT_EXIT(
      {
        ScopedChdir cd(dir.path());
        InitLogger();
        Panic().Err(tallyglass::Error("boom")).Msg("Could not start app");
        std::exit(0);  // not reached
      },
      ::testing::ExitedWithCode(2), "");
  auto lines = ReadLines(dir / "Tallyglass.log");
  ASSERT_EQ(lines.size(), 1u);
  auto j = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(j["level"], "panic");
  EXPECT_EQ(j["error"], "boom");
  EXPECT_EQ(j["message"], "Could not start app");
}

TEST(InitLoggerDeathTest, UnopenableFileStopsAtOnce) {
  TempDir dir;
  // A directory in the file's place cannot be opened for writing, also as root.
  std::filesystem::create_directory(dir / "Tallyglass.log");
  EXPECT_EXIT(
      {
        ScopedChdir cd(dir.path());
        InitLogger();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "Tallyglass.log");
}

}  // namespace
}  // namespace tallyglass::logger
