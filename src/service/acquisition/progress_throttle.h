// Thins a synchronisation's page reports out to a few a second for a front end (the page over the
// bridge, a terminal line): a page report goes on at once when the last one went out at least an
// interval ago, and is otherwise held and sent when the interval is up, replaced by any newer
// report of the same pool type meanwhile. Nothing final is lost: a held report goes out before a
// report of another pool type or server, before every "stored" and "retry" report (which are rare
// and pass at once), and when the throttle is flushed or destroyed. Reports reach the target in
// the order they were made, one at a time, from the thread that made them or the throttle's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "service/acquisition/sync.h"

namespace tallyglass::service {

class ProgressThrottle {
 public:
  ProgressThrottle(SyncProgress target, std::chrono::milliseconds interval);
  // Flushes, then stops the throttle's thread.
  ~ProgressThrottle();
  ProgressThrottle(const ProgressThrottle&) = delete;
  ProgressThrottle& operator=(const ProgressThrottle&) = delete;

  // What to hand to SyncRecords; valid while the throttle lives.
  const SyncProgress& progress() const { return mine_; }
  // Sends a held page report now.
  void Flush();

 private:
  void page(const SyncPageProgress& p);
  void stored(const SyncStoredProgress& s);
  void retry(const SyncRetryProgress& r);
  void sendHeld();  // needs mu_ held
  void timer(std::stop_token stop);

  SyncProgress target_;
  SyncProgress mine_;
  std::chrono::milliseconds interval_;
  std::mutex mu_;  // held while a report goes to the target, which keeps them in order
  std::condition_variable_any wake_;
  std::optional<SyncPageProgress> held_;             // guarded by mu_
  std::chrono::steady_clock::time_point next_send_;  // guarded by mu_
  bool timer_idle_ = false;  // the timer waits for a report to hold; guarded by mu_
  std::jthread timer_;       // last: started once the rest exists
};

}  // namespace tallyglass::service
