#include "handler/events.h"

#include <algorithm>
#include <cstdint>

namespace tallyglass::handler {

Json EventMessage(std::string_view name, const Json& data) {
  Json message = Json::object();
  message["name"] = name;
  message["data"] = data;
  return message;
}

service::SyncProgress SyncProgressEvents(EventSink& sink) {
  service::SyncProgress events;
  events.page = [&sink](const service::SyncPageProgress& p) {
    sink.Emit("sync.progress", Json{{"Server", p.Server},
                                    {"PoolType", p.PoolType},
                                    {"Page", p.Page},
                                    {"Fetched", p.Fetched}});
  };
  events.stored = [&sink](const service::SyncStoredProgress& s) {
    sink.Emit("sync.stored",
              Json{{"Server", s.Server}, {"PoolType", s.PoolType}, {"Count", s.Count}});
  };
  events.retry = [&sink](const service::SyncRetryProgress& r) {
    const auto ms = r.Wait.count();
    sink.Emit("sync.retry", Json{{"Server", r.Server},
                                 {"PoolType", r.PoolType},
                                 {"Page", r.Page},
                                 {"Attempt", r.Attempt},
                                 {"Seconds", std::max<std::int64_t>(1, (ms + 999) / 1000)}});
  };
  return events;
}

}  // namespace tallyglass::handler
