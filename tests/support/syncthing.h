// Two real Syncthing instances on 127.0.0.1 that keep one folder in step between two
// directories, as a player's two machines would. Each has its own home (keys, config.xml,
// database, log) below a work directory, ports the system chooses (port 0, read back from its
// log, so that runs at any -j never collide) and a configuration edited before its first start
// so that it reaches nothing outside this machine: one loopback listen address, no discovery,
// relays, NAT traversal, reporting or upgrades, its GUI and REST API on 127.0.0.1. Waiting is
// done through the REST API (with the key from config.xml) and the files themselves, never by
// fixed sleeps. Both instances end when the object goes away.
//
// Methods answer "" on success and otherwise what went wrong, with the end of the instances'
// logs, for the test to print. One thread at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace tallyglass::testing {

class ChildProcess;

class SyncthingPair {
 public:
  enum Side { A = 0, B = 1 };
  static constexpr const char* kFolderId = "tallyglass";

  // Homes go below work; the shared folder is sideA on one instance and sideB on the other
  // (created when missing). Nothing starts before Start().
  SyncthingPair(std::filesystem::path work, std::filesystem::path sideA,
                std::filesystem::path sideB);
  ~SyncthingPair();
  SyncthingPair(const SyncthingPair&) = delete;
  SyncthingPair& operator=(const SyncthingPair&) = delete;

  // Generates both identities, writes both configurations, starts both instances and waits
  // until they are connected and the folder is scanned on both sides.
  std::string Start();

  // Scans both sides now, then waits until both directories hold the same files (Syncthing's
  // own temporary files aside) and each instance reports the folder idle with nothing left to
  // fetch and the other device complete.
  std::string WaitInSync(std::chrono::seconds timeout = std::chrono::seconds(90));

  // Pauses or resumes the folder on one side through the REST API; waits until it took effect.
  std::string Pause(Side side);
  std::string Resume(Side side);

  const std::string& DeviceId(Side side) const;
  const std::filesystem::path& Folder(Side side) const;
  // The process of one instance (-1 before Start).
  int Pid(Side side) const;
  // The end of one instance's log, for messages.
  std::string LogTail(Side side) const;

 private:
  struct Peer;
  std::string StartPeer(Peer& peer, const Peer& other, const std::string& otherAddress);
  std::string Failure(const std::string& what) const;

  std::filesystem::path work_;
  std::unique_ptr<Peer> peers_[2];
};

// Whether a name in a shared folder is one of Syncthing's own (its folder marker, a file being
// received, versions it keeps), which a comparison of two sides leaves out.
bool IsSyncthingOwnName(const std::string& name);

}  // namespace tallyglass::testing
