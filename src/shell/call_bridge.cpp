#include "shell/call_bridge.h"

#include <system_error>
#include <thread>

namespace tallyglass::shell {

Result<PageMessage> ParsePageMessage(std::string_view text) {
  auto parsed = handler::ParsePageJson(text);
  if (!parsed && parsed.error() == handler::JsonRefusal::TooDeep) {
    return Fail("page message nests deeper than " + std::to_string(handler::kMaxJsonDepth) +
                " levels");
  }
  if (!parsed || !parsed->is_object()) return Fail("page message is not a JSON object");
  handler::Json& j = *parsed;
  PageMessage m;
  if (auto w = j.find("window"); w != j.end()) {
    if (!w->is_string()) return Fail("window operation is not a string");
    m.window = w->get<std::string>();
    return m;
  }
  auto name = j.find("call");
  if (name == j.end() || !name->is_string()) return Fail("page message names no method");
  m.is_call = true;
  m.name = name->get<std::string>();
  if (auto id = j.find("id"); id != j.end()) m.id = *id;
  if (auto args = j.find("args"); args != j.end()) m.args = *args;
  return m;
}

std::string EncodeCallReply(const handler::Json& id, const handler::Reply& reply) {
  handler::Json out = handler::ReplyJson(reply, handler::Json{{"id", id}});
  // Replace invalid UTF-8 (from a file name, say) instead of throwing on the worker thread.
  return out.dump(-1, ' ', false, handler::Json::error_handler_t::replace);
}

void CallTracker::Begin() {
  std::lock_guard lock(mu_);
  ++running_;
}

void CallTracker::End() {
  std::lock_guard lock(mu_);
  if (--running_ == 0) idle_.notify_all();
}

std::size_t CallTracker::running() const {
  std::lock_guard lock(mu_);
  return running_;
}

bool CallTracker::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

void DispatchCall(const handler::Registry& registry, PageMessage call,
                  std::function<void(std::string)> done, CallTracker* tracker) {
  handler::Json id = call.id;
  // Counted before the thread exists, so that a quit right after the page's message still waits.
  if (tracker) tracker->Begin();
  try {
    std::thread([&registry, call = std::move(call), done, tracker]() mutable {
      // Everything the call holds is let go before it stops counting as running.
      {
        PageMessage mine = std::move(call);
        std::function<void(std::string)> reply = std::move(done);
        handler::Reply answer = registry.Call(mine.name, mine.args);
        reply(EncodeCallReply(mine.id, answer));
      }
      if (tracker) tracker->End();
    }).detach();
  } catch (const std::system_error& e) {
    // No thread to be had: the call still gets its one reply.
    done(EncodeCallReply(id, handler::Reply::Failure(std::string("cannot start call: ") + e.what(),
                                                     ErrorId::Internal)));
    if (tracker) tracker->End();
  }
}

}  // namespace tallyglass::shell
