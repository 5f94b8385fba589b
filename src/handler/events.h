// Events from the backend to the page, beside the replies to its calls: a name ("sync.progress")
// and a JSON object. Besides a synchronisation's (below), "history.changed" {"Source": "shared",
// "Files": [the files merged]} says that another machine's file in the shared folder changed the
// history (SharedFolder::ReadSharedFolder), so the page shows it anew as after an import of its
// own. The window delivers them by running script in the page, the dev host over its event stream
// (GET /events). A sink may be called from any thread; Emit must not block for long, since the work
// that reports (a synchronisation) waits for it.
#pragma once

#include <string_view>

#include "handler/json_codec.h"
#include "service/acquisition/sync.h"

namespace tallyglass::handler {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Emit(std::string_view name, const Json& data) = 0;
};

// The message a page runtime receives for one event: {"name": ..., "data": {...}}.
Json EventMessage(std::string_view name, const Json& data);

// A synchronisation's reports as the page's events, each emitted to sink as it comes (thin them
// out with service::ProgressThrottle first):
//   sync.progress  {"Server": "cn", "PoolType": 3, "Page": 12, "Fetched": 118}
//   sync.stored    {"Server": "cn", "PoolType": 3, "Count": 118}
//   sync.retry     {"Server": "cn", "PoolType": 3, "Page": 12, "Attempt": 1, "Seconds": 2}
// Seconds is the wait before the page is asked for again, rounded up to whole seconds. sink must
// outlive the callbacks.
service::SyncProgress SyncProgressEvents(EventSink& sink);

}  // namespace tallyglass::handler
