// The fake record service as a program: what the demo starts and then talks to.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "request/gacha_record_list.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

// Starts the program, reads its first line and stops it with SIGTERM when done.
class FakeRecordsProcess {
 public:
  explicit FakeRecordsProcess(std::vector<std::string> args) {
    args.insert(args.begin(), TALLYGLASS_FAKE_RECORDS_BINARY);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    for (char c; read(fds[0], &c, 1) == 1 && c != '\n';) line_ += c;
    close(fds[0]);
  }
  ~FakeRecordsProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Stops the program; answers its exit status.
  int Stop() {
    int status = -1;
    kill(pid_, SIGTERM);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& line() const { return line_; }
  std::string Url() const { return line_.substr(line_.find("http://")) + "/any/path"; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

size_t CountPulls(const std::string& url, const std::string& token, std::int64_t type) {
  size_t n = 0;
  std::string next;
  do {
    auto page = request::FetchGachaRecordList(url, token, next, type);
    EXPECT_TRUE(page) << page.error().text;
    if (!page) return n;
    n += page->RecordList.size();
    next = page->Next;
  } while (!next.empty());
  return n;
}

TEST(FakeRecordsProgram, ServesGeneratedAndFileHistories) {
  {
    FakeRecordsProcess p({"--generate", "1:25,3:7", "--token", "t0", "--seed", "3"});
    ASSERT_EQ(p.line().rfind("listening on http://127.0.0.1:", 0), 0u) << p.line();
    EXPECT_EQ(CountPulls(p.Url(), "t0", 1), 25u);
    EXPECT_EQ(CountPulls(p.Url(), "t0", 3), 7u);
    EXPECT_EQ(CountPulls(p.Url(), "t0", 4), 0u);
    EXPECT_EQ(p.Stop(), 0);
  }
  testing::TempDir dir;
  testing::WriteFile(dir / "h.json",
                     R"({"token":"file-token","pageSize":2,"pools":{"5":[)"
                     R"({"pool_id":1,"item":2,"time":30},{"pool_id":1,"item":3,"time":20},)"
                     R"({"pool_id":1,"item":4,"time":10}]}})");
  FakeRecordsProcess p({"--data", (dir / "h.json").string(), "--fault", "code:5:2:77"});
  auto first = request::FetchGachaRecordList(p.Url(), "file-token", "", 5);
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_EQ(first->RecordList.size(), 2u);
  EXPECT_EQ(first->RecordList[0], (request::GachaRecord{1, 2, 30}));
  auto second = request::FetchGachaRecordList(p.Url(), "file-token", first->Next, 5);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, "fault injected(Code:77)");
}

}  // namespace
}  // namespace tallyglass
