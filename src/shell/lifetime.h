// How long the program that serves the page to the player's browser runs. It has no window whose
// closing would end it, so it ends on the page's Close, or once no page has been connected (an
// open event stream) for the idle delay: a closed tab must not leave it running for ever. The
// time before the first page connects counts as idle too, so a browser that never comes does not
// keep it either. Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tallyglass::shell {

class Lifetime {
 public:
  enum class End { Quit, Idle };

  explicit Lifetime(std::chrono::milliseconds idle);

  // The page's Close.
  void Quit();
  // The number of open event streams, each time it changes.
  void StreamsChanged(std::size_t open);
  // Blocks until the program should end, and says why.
  End Wait();

 private:
  using Clock = std::chrono::steady_clock;

  const std::chrono::milliseconds idle_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool quit_ = false;             // guarded by mu_
  std::size_t open_ = 0;          // guarded by mu_
  Clock::time_point idle_since_;  // guarded by mu_
};

}  // namespace tallyglass::shell
