#include "platform/self_replace.h"

#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tallyglass::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(SelfReplace, FileNamesFollowTheExecutablesName) {
  EXPECT_EQ(NewFileFor("/opt/x/Tallyglass.exe"), "/opt/x/.Tallyglass.exe.new");
  EXPECT_EQ(OldFileFor("/opt/x/my copy"), "/opt/x/.my copy.old");
}

TEST(SelfReplace, ReplacesTargetDeletesOldFilesAndKeepsItExecutable) {
  TempDir dir;
  auto target = dir / "tallyglass";
  WriteFile(target, "old program");
  WriteFile(OldFileFor(target), "left by an earlier update");
  WriteFile(NewFileFor(target), "a partial download from a failed attempt, longer than the new");

  ASSERT_TRUE(ReplaceExecutable(target, "new program"));
  EXPECT_EQ(ReadFile(target), "new program");
  EXPECT_FALSE(std::filesystem::exists(OldFileFor(target)));
  EXPECT_FALSE(std::filesystem::exists(NewFileFor(target)));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(SelfReplace, FailedRenameOfTargetLeavesItUnchanged) {
  TempDir dir;
  auto target = dir / "tallyglass";
  WriteFile(target, "old program");
  // A non-empty directory in the old file's place: it can be neither deleted nor renamed over.
  WriteFile(OldFileFor(target) / "blocker", "x");
  auto r = ReplaceExecutable(target, "new program");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().text.empty());
  EXPECT_EQ(ReadFile(target), "old program");
  EXPECT_EQ(ReadFile(NewFileFor(target)), "new program");  // stays for the next attempt
}

TEST(SelfReplace, UnwritableNewFileChangesNothing) {
  TempDir dir;
  auto target = dir / "tallyglass";
  WriteFile(target, "old program");
  // A directory in the new file's place cannot be opened for writing, also as root.
  std::filesystem::create_directory(NewFileFor(target));
  auto r = ReplaceExecutable(target, "new program");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Is a directory");
  EXPECT_EQ(ReadFile(target), "old program");
}

TEST(SelfReplace, StartDetachedRunsInTheSameDirectoryAndEnvironment) {
  TempDir dir;
  auto script = dir / "probe.sh";
  testing::WriteScript(script,
                       "#!/bin/sh\npwd > marker.tmp; echo \"$TALLYGLASS_PROBE $#\" >> marker.tmp; "
                       "mv marker.tmp marker\n");
  {
    testing::ScopedChdir cd(dir.path());
    setenv("TALLYGLASS_PROBE", "inherited", 1);
    ASSERT_TRUE(StartDetached(script));
    unsetenv("TALLYGLASS_PROBE");
  }
  testing::WaitForFile(dir / "marker");
  EXPECT_EQ(ReadFile(dir / "marker"), dir.path().string() + "\ninherited 0\n");

  auto missing = StartDetached(dir / "no-such-program");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
}

TEST(SelfReplace, StartDetachedFromAThreadThatBlocksSignalsStartsAStoppableProgram) {
  TempDir dir;
  auto script = dir / "probe.sh";
  // SigBlk: the blocked signals; SigIgn: the ignored ones (hex masks). The shell reads its own
  // status with built-ins only: while it waits for a child, dash blocks every signal, so a status
  // read by a child (grep) could show that passing mask instead of the one the program started with.
  testing::WriteScript(script,
                       "#!/bin/sh\n"
                       "while IFS= read -r line; do\n"
                       "  case \"$line\" in SigBlk:*|SigIgn:*) printf '%s\\n' \"$line\" ;; esac\n"
                       "done < /proc/$$/status > signals.tmp\n"
                       "mv signals.tmp signals\n");
  std::thread([&] {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_hup;
    sigaction(SIGHUP, &ignore, &old_hup);
    testing::ScopedChdir cd(dir.path());
    EXPECT_TRUE(StartDetached(script));
    sigaction(SIGHUP, &old_hup, nullptr);
  }).join();
  testing::WaitForFile(dir / "signals");
  std::string signals = ReadFile(dir / "signals");
  EXPECT_NE(signals.find("SigBlk:\t0000000000000000"), std::string::npos) << signals;
  // Bits 1, 2, 15 (SIGHUP, SIGINT, SIGTERM) are not ignored.
  auto ignored = std::stoull(signals.substr(signals.find("SigIgn:") + 8), nullptr, 16);
  EXPECT_EQ(ignored & ((1u << (SIGHUP - 1)) | (1u << (SIGINT - 1)) | (1u << (SIGTERM - 1))), 0u)
      << signals;
}

}  // namespace
}  // namespace tallyglass::platform
