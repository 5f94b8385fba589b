// The test's own Syncthing pair: it carries files both ways, makes a conflict copy when both sides
// change a file while one is paused, keeps its temporary names to itself, and talks to nothing
// outside this machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/syncthing.h"
#include "support/temp_dir.h"

namespace tallyglass {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::SyncthingPair;
using testing::WriteFile;

// The socket inodes a process holds open.
std::set<std::string> SocketInodes(int pid) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    auto target = fs::read_symlink(fd.path(), ec);
    std::string t = target.string();
    if (!ec && t.rfind("socket:[", 0) == 0) out.insert(t.substr(8, t.size() - 9));
  }
  return out;
}

// Whether an address of /proc/net/{tcp,udp}[6] ("0100007F:1F90", hex, the host's byte order) is
// on this machine: 127.0.0.0/8, ::1, ::ffff:127.x, or unbound (all zeros).
bool IsLocal(const std::string& hexAddress) {
  std::string host = hexAddress.substr(0, hexAddress.find(':'));
  if (host.find_first_not_of('0') == std::string::npos) return true;
  if (host.size() == 8) return host.substr(6, 2) == "7F";  // little-endian: first octet last
  return host == "00000000000000000000000001000000" ||
         (host.substr(0, 24) == "0000000000000000FFFF0000" && host.substr(30, 2) == "7F");
}

// Every socket of the process, as "proto local remote" for those that are not local.
std::vector<std::string> SocketsOffThisMachine(int pid) {
  auto inodes = SocketInodes(pid);
  std::vector<std::string> out;
  for (const char* proto : {"tcp", "tcp6", "udp", "udp6"}) {
    std::istringstream in(ReadFile(std::string("/proc/") + std::to_string(pid) + "/net/" + proto));
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
      f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
      if (!inodes.contains(inode)) continue;
      if (!IsLocal(local) || !IsLocal(remote))
        out.push_back(std::string(proto) + " " + local + " " + remote);
    }
  }
  return out;
}

TEST(SyncthingPair, CarriesFilesBothWaysOverLoopbackOnly) {
  testing::TempDir work;
  SyncthingPair pair(work.path(), work / "a", work / "b");
  ASSERT_EQ(pair.Start(), "");
  EXPECT_NE(pair.DeviceId(SyncthingPair::A), pair.DeviceId(SyncthingPair::B));

  WriteFile(work / "a" / "one.json", "from a");
  WriteFile(work / "b" / "two.json", "from b");
  ASSERT_EQ(pair.WaitInSync(), "");
  EXPECT_EQ(ReadFile(work / "b" / "one.json"), "from a");
  EXPECT_EQ(ReadFile(work / "a" / "two.json"), "from b");

  // Changed again: the change arrives, not only the name.
  WriteFile(work / "b" / "one.json", "changed on b");
  ASSERT_EQ(pair.WaitInSync(), "");
  EXPECT_EQ(ReadFile(work / "a" / "one.json"), "changed on b");

  // The check below tells this machine's addresses from others'.
  EXPECT_TRUE(IsLocal("0100007F:1F90"));                          // 127.0.0.1
  EXPECT_TRUE(IsLocal("00000000000000000000000001000000:1F90"));  // ::1
  EXPECT_FALSE(IsLocal("0F02000A:0050"));                         // 10.0.2.15
  EXPECT_FALSE(IsLocal("B8D8FD5D:01BB"));                         // 93.253.216.184
  for (auto side : {SyncthingPair::A, SyncthingPair::B}) {
    ASSERT_GT(pair.Pid(side), 0);
    EXPECT_FALSE(SocketInodes(pair.Pid(side)).empty());
    EXPECT_THAT(SocketsOffThisMachine(pair.Pid(side)), ::testing::IsEmpty());
  }
}

TEST(SyncthingPair, BothSidesChangingAPausedFileMakeOneConflictCopy) {
  testing::TempDir work;
  SyncthingPair pair(work.path(), work / "a", work / "b");
  ASSERT_EQ(pair.Start(), "");
  WriteFile(work / "a" / "x.json", "first");
  ASSERT_EQ(pair.WaitInSync(), "");

  ASSERT_EQ(pair.Pause(SyncthingPair::A), "");
  WriteFile(work / "a" / "x.json", "written on a");
  WriteFile(work / "b" / "x.json", "written on b, later");
  // A temporary name is Syncthing's own: never carried, left out of the comparison.
  WriteFile(work / "a" / ".syncthing.x.json.tmp", "half");
  ASSERT_EQ(pair.Resume(SyncthingPair::A), "");
  ASSERT_EQ(pair.WaitInSync(), "");

  std::set<std::string> contents;
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(work / "b")) {
    std::string name = entry.path().filename().string();
    if (name.rfind("x.sync-conflict-", 0) == 0) copies.push_back(name);
    if (entry.is_regular_file()) contents.insert(ReadFile(entry.path()));
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_THAT(copies[0],
              ::testing::MatchesRegex(R"(x\.sync-conflict-[0-9]{8}-[0-9]{6}-[A-Z0-9]{7}\.json)"));
  EXPECT_EQ(contents, (std::set<std::string>{"written on a", "written on b, later"}));
  EXPECT_FALSE(fs::exists(work / "b" / ".syncthing.x.json.tmp"));
}

TEST(SyncthingPair, OwnNames) {
  for (const char* name : {".stfolder", ".stversions", ".syncthing.Tallyglass-A.json.tmp",
                           "~syncthing~Tallyglass-A.json.tmp"}) {
    EXPECT_TRUE(testing::IsSyncthingOwnName(name)) << name;
  }
  for (const char* name : {"Tallyglass-A.json", ".syncthing.json", "Tallyglass-A.json.tmp",
                           "Tallyglass-A.sync-conflict-20260101-120000-ABCDEFG.json"}) {
    EXPECT_FALSE(testing::IsSyncthingOwnName(name)) << name;
  }
}

}  // namespace
}  // namespace tallyglass
