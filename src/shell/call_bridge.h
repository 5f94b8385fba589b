// The native half of the web view's page runtime (runtime/bridge.js). Each page message is a
// JSON text, one of
//   {"id": 7, "call": "handler.App.GetSetting", "args": ["lang"]}   a bound-method call
//   {"window": "minimise"}                                           a window operation
// and gets exactly one reply text. A call's reply is {"id":7,"result":<JSON>,"error":<text>}
// with result null on failure and error null on success. Everything here is free of GTK, so the
// same code answers under test without a display.
#pragma once

#include <functional>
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

// Runs call on a new thread of its own and hands the reply text to done on that thread. Calls
// overlap freely and finish in any order. registry must outlive the call.
void DispatchCall(const handler::Registry& registry, PageMessage call,
                  std::function<void(std::string reply)> done);

}  // namespace tallyglass::shell
