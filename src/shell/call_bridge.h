// The native half of the web view's page runtime (runtime/bridge.js). Each page message is a
// JSON text, one of
//   {"id": 7, "call": "handler.App.GetSetting", "args": ["lang"]}   a bound-method call
//   {"window": "minimise"}                                           a window operation
// and gets exactly one reply text. A call's reply is {"id":7,"result":<JSON>,"error":<text>}
// with result null on failure and error null on success. Everything here is free of GTK, so the
// same code answers under test without a display.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "handler/registry.h"
#include "util/result.h"

namespace tallyglass::shell {

struct PageMessage {
  bool is_call = false;
  handler::Json id;    // the call's id, echoed in its reply
  std::string name;    // the qualified method name, for a call
  handler::Json args;  // the arguments, for a call (not checked here; the registry does)
  std::string window;  // the operation, for a window message
};

// A text that is not one of the two forms is an error whose text says why.
Result<PageMessage> ParsePageMessage(std::string_view text);

std::string EncodeCallReply(const handler::Json& id, const handler::Reply& reply);

// The page's calls that are still running. The program waits for them before it ends, since a
// call thread still working while the process destroys its static objects (the shared HTTP
// transport, the TLS library's state) can crash or corrupt what it is writing. Safe from any
// thread; a tracker must outlive every call it counts.
class CallTracker {
 public:
  CallTracker() = default;
  CallTracker(const CallTracker&) = delete;
  CallTracker& operator=(const CallTracker&) = delete;

  void Begin();
  void End();
  std::size_t running() const;
  // Waits until no call runs, at most timeout; true when none runs.
  bool WaitIdle(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::size_t running_ = 0;  // guarded by mu_
};

// Runs call on a new thread of its own and hands the reply text to done on that thread. Calls
// overlap freely and finish in any order. registry must outlive the call. tracker, when given,
// counts the call from now until done has returned.
void DispatchCall(const handler::Registry& registry, PageMessage call,
                  std::function<void(std::string reply)> done, CallTracker* tracker = nullptr);

}  // namespace tallyglass::shell
