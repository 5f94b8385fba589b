#include "util/stoppable_wait.h"

#include <condition_variable>
#include <mutex>

namespace tallyglass::util {

bool WaitUnlessStopped(std::chrono::milliseconds wait, const std::stop_token& stop) {
  // Nothing notifies the condition but the stop token: the predicate never holds, so the wait
  // ends at its time or at the stop request, whichever comes first.
  std::mutex mu;
  std::condition_variable_any woken;
  std::unique_lock lock(mu);
  woken.wait_for(lock, stop, wait, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace tallyglass::util
