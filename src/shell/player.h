// What the program that serves the page to the player's browser (tallyglass.exe on Windows)
// needs from the system beside the page's server: one running instance per working folder, the
// player's default browser, and a console for the lines it prints. Windows only.
#pragma once

#include <chrono>
#include <string>

#include "util/result.h"

namespace tallyglass::shell {

// The working folder's one running instance. The first start holds a named mutex named after
// the folder and publishes its address in kAddressFile there; a later start finds the mutex and
// reads that file instead of opening a second server on the same database. Only the holder of
// the mutex writes the file.
class Instance {
 public:
  static constexpr const char* kAddressFile = "Tallyglass.address";

  // Claims the working folder, or finds its running instance. While that one is still starting
  // (the mutex is taken, its address not yet written) this waits, at most timeout.
  static Result<Instance> Claim(std::chrono::milliseconds timeout);

  Instance(Instance&& other) noexcept;
  Instance& operator=(Instance&&) = delete;
  Instance(const Instance&) = delete;
  ~Instance();  // Release

  // Whether this start holds the folder; otherwise running_address() is the running one's.
  bool owner() const { return mutex_ != nullptr; }
  const std::string& running_address() const { return running_; }

  // Holder only: writes the address for later starts, whole or not at all.
  Result<void> Publish(const std::string& address);
  // Holder only: removes the address and lets the folder go (the next start claims it).
  void Release();

 private:
  Instance() = default;
  void* mutex_ = nullptr;
  std::string running_;
};

// Opens address in the player's default browser.
Result<void> OpenBrowser(const std::string& address);

// A program without a console of its own, started from one (cmd.exe, PowerShell), writes its
// standard output there unless it was redirected.
void UseParentConsole();

}  // namespace tallyglass::shell
