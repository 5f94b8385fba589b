#include "handler/sync_pace.h"

#include "platform/env.h"
#include "util/stoppable_wait.h"

namespace tallyglass::handler {

void ApplySyncPace([[maybe_unused]] request::ClientOptions& options,
                   [[maybe_unused]] service::SyncLimits& limits) {
#ifdef TALLYGLASS_SYNC_PACE_FROM_ENV
  if (platform::GetEnv("TALLYGLASS_TEST_SYNC_PACE").value_or("") != "fast") return;
  options.stall_timeout = std::chrono::seconds(1);
  options.total_timeout = std::chrono::seconds(20);
  limits.retry.wait = [](std::chrono::milliseconds wait, const std::stop_token& stop) {
    return util::WaitUnlessStopped(wait / 100, stop);
  };
#endif
}

}  // namespace tallyglass::handler
