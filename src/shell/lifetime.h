// How long the program that serves the page to the player's browser runs. It has no window whose
// closing would end it, so it ends on the page's Close, or once no page has been connected (an
// open event stream) for the idle delay: a closed tab must not leave it running for ever. The
// time before the first page connects counts as idle too, so a browser that never comes does not
// keep it either. Where the program started a browser window of its own for the page, the end of
// that browser ends it too (WindowEnded). Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tallyglass::shell {

class Lifetime {
 public:
  enum class End { Quit, Idle, WindowClosed };

  explicit Lifetime(std::chrono::milliseconds idle);

  // The page's Close.
  void Quit();
  // The number of open event streams, each time it changes.
  void StreamsChanged(std::size_t open);
  // The browser process the program started for its window has ended. That is the window closed,
  // unless the page lives on in another process: a browser already running on the same profile
  // takes the window over and the process started for it ends at once. So from now on the page
  // stands for the window: the program ends once no page has been connected for grace, counted
  // from now or from the last stream's close, whichever is later.
  void WindowEnded(std::chrono::milliseconds grace);
  // Blocks until the program should end, and says why.
  End Wait();

 private:
  using Clock = std::chrono::steady_clock;

  const std::chrono::milliseconds idle_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool quit_ = false;                         // guarded by mu_
  std::size_t open_ = 0;                      // guarded by mu_
  Clock::time_point idle_since_;              // guarded by mu_
  bool window_ended_ = false;                 // guarded by mu_
  Clock::time_point window_ended_at_;         // guarded by mu_
  std::chrono::milliseconds window_grace_{};  // guarded by mu_
};

}  // namespace tallyglass::shell
