#include "shell/event_stream.h"

namespace tallyglass::shell {

void EventStream::Emit(std::string_view name, const handler::Json& data) {
  // One line of JSON: a line break would end the message's data field early.
  std::string message = "data: " +
                        handler::EventMessage(name, data)
                            .dump(-1, ' ', false, handler::Json::error_handler_t::replace) +
                        "\n\n";
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    kept_.push_back(std::move(message));
    if (kept_.size() > kKept) kept_.pop_front();
    ++end_;
  }
  arrived_.notify_all();
}

std::uint64_t EventStream::Subscribe() const {
  std::lock_guard lock(mu_);
  return end_;
}

std::optional<std::vector<std::string>> EventStream::Next(std::uint64_t& cursor,
                                                          std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  arrived_.wait_for(lock, timeout, [&] { return closed_ || end_ > cursor; });
  if (closed_) return std::nullopt;
  std::vector<std::string> out;
  const std::uint64_t first = end_ - kept_.size();
  if (cursor < first) cursor = first;  // fell behind: the oldest are gone
  for (std::uint64_t i = cursor; i < end_; ++i) out.push_back(kept_[i - first]);
  cursor = end_;
  return out;
}

void EventStream::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  arrived_.notify_all();
}

}  // namespace tallyglass::shell
