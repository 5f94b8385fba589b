#include "shell/lifetime.h"

#include <algorithm>

namespace tallyglass::shell {

Lifetime::Lifetime(std::chrono::milliseconds idle) : idle_(idle), idle_since_(Clock::now()) {}

void Lifetime::Quit() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  changed_.notify_all();
}

void Lifetime::StreamsChanged(std::size_t open) {
  {
    std::lock_guard lock(mu_);
    // A reload closes the old stream before the new one opens; the delay starts at the close.
    if (open == 0 && open_ != 0) idle_since_ = Clock::now();
    open_ = open;
  }
  changed_.notify_all();
}

void Lifetime::WindowEnded(std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(mu_);
    window_ended_ = true;
    window_ended_at_ = Clock::now();
    window_grace_ = grace;
  }
  changed_.notify_all();
}

Lifetime::End Lifetime::Wait() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (quit_) return End::Quit;
    if (open_ == 0) {
      const auto idle_end = idle_since_ + idle_;
      auto end = idle_end;
      if (window_ended_)
        end = std::min(end, std::max(idle_since_, window_ended_at_) + window_grace_);
      if (Clock::now() >= end) return end == idle_end ? End::Idle : End::WindowClosed;
      changed_.wait_until(lock, end);
    } else {
      changed_.wait(lock);
    }
  }
}

}  // namespace tallyglass::shell
