// Waiting for something a window, its web view or a child program does in its own time. Each
// check is made first, so a condition that holds already costs no wait; false means the timeout
// passed with the condition still unmet.
#pragma once

#include <glib.h>

#include <chrono>
#include <thread>

namespace tallyglass::testing {

// Checks condition until it holds or timeout has passed, running between() after each failed
// check.
template <class Condition, class Between>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout, Between between) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    between();
  }
  return true;
}

// For what another process does: checks every poll.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll = std::chrono::milliseconds(100)) {
  return WaitUntil(condition, timeout, [poll] { std::this_thread::sleep_for(poll); });
}

// For what this process's main loop delivers (a web view's load, a reply, a dialog): runs the
// pending work of the default main context between checks. With a condition that never holds,
// it runs the main loop for the whole timeout.
template <class Condition>
bool PumpUntil(Condition condition, std::chrono::milliseconds timeout) {
  return WaitUntil(condition, timeout, [] {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
}

}  // namespace tallyglass::testing
