#include "handler/sync_pace.h"

#include <condition_variable>
#include <mutex>

#include "platform/env.h"

namespace tallyglass::handler {

void ApplySyncPace([[maybe_unused]] request::ClientOptions& options,
                   [[maybe_unused]] service::SyncLimits& limits) {
#ifdef TALLYGLASS_SYNC_PACE_FROM_ENV
  if (platform::GetEnv("TALLYGLASS_TEST_SYNC_PACE").value_or("") != "fast") return;
  options.stall_timeout = std::chrono::seconds(1);
  options.total_timeout = std::chrono::seconds(20);
  limits.retry.wait = [](std::chrono::milliseconds wait, const std::stop_token& stop) {
    std::mutex mu;
    std::condition_variable_any woken;
    std::unique_lock lock(mu);
    woken.wait_for(lock, stop, wait / 100, [] { return false; });
    return !stop.stop_requested();
  };
#endif
}

}  // namespace tallyglass::handler
