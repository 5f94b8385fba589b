#include "shell/lifetime.h"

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

Lifetime::End Lifetime::Wait() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (quit_) return End::Quit;
    if (open_ == 0) {
      if (Clock::now() >= idle_since_ + idle_) return End::Idle;
      changed_.wait_until(lock, idle_since_ + idle_);
    } else {
      changed_.wait(lock);
    }
  }
}

}  // namespace tallyglass::shell
