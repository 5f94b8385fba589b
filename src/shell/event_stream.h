// The dev host's side of the backend's page events: each event becomes one Server-Sent Events
// message, "data: {"name": ..., "data": {...}}" and a blank line, for every subscriber of
// GET /events. A subscriber receives the events emitted after it subscribed, in order; one that
// falls more than a few hundred messages behind misses the oldest. Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "handler/events.h"

namespace tallyglass::shell {

class EventStream : public handler::EventSink {
 public:
  void Emit(std::string_view name, const handler::Json& data) override;

  // Where a new subscriber starts: after everything emitted so far.
  std::uint64_t Subscribe() const;
  // The messages after cursor, moving cursor past them; waits up to timeout for one. Empty when
  // none came in time; nullopt once the stream is closed.
  std::optional<std::vector<std::string>> Next(std::uint64_t& cursor,
                                               std::chrono::milliseconds timeout);
  // Ends every subscription, now and later (the dev host is stopping).
  void Close();

 private:
  static constexpr std::size_t kKept = 512;

  mutable std::mutex mu_;
  std::condition_variable arrived_;
  std::deque<std::string> kept_;  // the newest messages; guarded by mu_
  std::uint64_t end_ = 0;         // the number of messages ever emitted; guarded by mu_
  bool closed_ = false;           // guarded by mu_
};

}  // namespace tallyglass::shell
