// A wait that a stop request ends at once: the pause between a synchronisation's retries, which
// the player's Cancel (or the program ending) must not have to sit out. Safe on any thread.
#pragma once

#include <chrono>
#include <stop_token>

namespace tallyglass::util {

// Waits for `wait` unless `stop` asks to stop first; answers false when it stopped (a stop
// requested before the call included), true when the whole time passed.
bool WaitUnlessStopped(std::chrono::milliseconds wait, const std::stop_token& stop);

}  // namespace tallyglass::util
