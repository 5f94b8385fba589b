// The synchronisation methods of App: discovery of one game client, then SyncRecords, which
// logs and words its own failures. A discovery failure is logged here and reaches the page only
// as a general text. While a synchronisation runs, its progress goes to the page as events
// (handler/events.h), four a second at most.
#include <algorithm>
#include <optional>

#include "handler/app.h"
#include "handler/sync_pace.h"
#include "logger/logger.h"
#include "service/acquisition/discovery.h"
#include "service/acquisition/progress_throttle.h"
#include "service/acquisition/sync.h"

namespace tallyglass::handler {
namespace {

constexpr std::chrono::milliseconds kProgressInterval{250};

}  // namespace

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

Result<service::SyncResult> App::syncClient(Result<service::GameUserInfo> (*discover)()) {
  // This synchronisation's own stop: CancelSync ends it, and so does the program's end.
  std::stop_source mine;
  std::stop_callback quitting(stop_.get_token(), [&mine] { mine.request_stop(); });
  {
    std::lock_guard lock(syncs_mu_);
    syncs_.push_back(&mine);
  }
  struct Unlist {
    App& app;
    std::stop_source* source;
    ~Unlist() {
      std::lock_guard lock(app.syncs_mu_);
      std::erase(app.syncs_, source);
    }
  } unlist{*this, &mine};

  auto discovered = discover();
  if (!discovered) {
    logger::Error().Err(discovered.error()).Msg();
    return Fail("Failed to extract game user information");
  }
  request::ClientOptions options;
  options.stop = mine.get_token();
  service::SyncLimits limits;
  ApplySyncPace(options, limits);
  std::optional<service::ProgressThrottle> throttle;
  if (EventSink* sink = events_.load())
    throttle.emplace(SyncProgressEvents(*sink), kProgressInterval);
  // Another machine's pulls first: what it already holds is then not fetched again.
  ReadSharedFolder();
  auto result = service::SyncRecords(db_, *discovered, options, limits,
                                     throttle ? throttle->progress() : service::SyncProgress{});
  if (result && (!result->DiffList.empty() || result->Confirmed > 0)) historyChanged("sync");
  return result;
}

Result<service::SyncResult> App::SyncRecordsCN() { return syncClient(&service::GetUserInfoCN); }

Result<service::SyncResult> App::SyncRecordsOS() { return syncClient(&service::GetUserInfoOS); }

void to_json(Json& j, const GameLogPaths& p) {
  j = Json::object();
  j["cn"] = p.CN;
  j["os"] = p.OS;
}

GameLogPaths App::GetGameLogPaths() {
  return GameLogPaths{service::GameLogLocation(service::GameClient::CN).value_or(""),
                      service::GameLogLocation(service::GameClient::Oversea).value_or("")};
}

void App::CancelSync() {
  std::lock_guard lock(syncs_mu_);
  for (std::stop_source* sync : syncs_) sync->request_stop();
}

}  // namespace tallyglass::handler
