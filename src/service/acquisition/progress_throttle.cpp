#include "service/acquisition/progress_throttle.h"

namespace tallyglass::service {

ProgressThrottle::ProgressThrottle(SyncProgress target, std::chrono::milliseconds interval)
    : target_(std::move(target)), interval_(interval) {
  // Only the reports the target wants pass through here.
  if (target_.page) mine_.page = [this](const SyncPageProgress& p) { page(p); };
  if (target_.stored) mine_.stored = [this](const SyncStoredProgress& s) { stored(s); };
  if (target_.retry) mine_.retry = [this](const SyncRetryProgress& r) { retry(r); };
  if (target_.page) timer_ = std::jthread([this](std::stop_token stop) { timer(stop); });
}

ProgressThrottle::~ProgressThrottle() {
  Flush();
  if (timer_.joinable()) {
    timer_.request_stop();
    timer_.join();
  }
}

void ProgressThrottle::Flush() {
  std::lock_guard lock(mu_);
  sendHeld();
}

void ProgressThrottle::sendHeld() {
  if (!held_) return;
  SyncPageProgress p = std::move(*held_);
  held_.reset();
  next_send_ = std::chrono::steady_clock::now() + interval_;
  target_.page(p);
}

void ProgressThrottle::page(const SyncPageProgress& p) {
  std::lock_guard lock(mu_);
  // The last report of the pool type before goes out first, whatever the time.
  if (held_ && (held_->PoolType != p.PoolType || held_->Server != p.Server)) sendHeld();
  // While reports keep coming, they go out from here when due, replacing what is held; the
  // timer only sends the last one when the reports stop (a slow page).
  auto now = std::chrono::steady_clock::now();
  if (now >= next_send_) {
    held_.reset();
    next_send_ = now + interval_;
    target_.page(p);
    return;
  }
  held_ = p;
  if (timer_idle_) wake_.notify_one();
}

void ProgressThrottle::stored(const SyncStoredProgress& s) {
  std::lock_guard lock(mu_);
  sendHeld();
  target_.stored(s);
}

void ProgressThrottle::retry(const SyncRetryProgress& r) {
  std::lock_guard lock(mu_);
  sendHeld();
  target_.retry(r);
}

void ProgressThrottle::timer(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (!held_) {
      timer_idle_ = true;
      wake_.wait(lock, stop, [this] { return held_.has_value(); });
      timer_idle_ = false;
      continue;
    }
    // Woken early when the held report went out some other way; the time to send may have moved
    // on meanwhile, which the next round sees.
    const auto due = next_send_;
    if (wake_.wait_until(lock, stop, due, [this] { return !held_; })) continue;
    if (held_ && std::chrono::steady_clock::now() >= next_send_) sendHeld();
  }
}

}  // namespace tallyglass::service
