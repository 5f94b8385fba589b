#include "handler/synchronisation.h"

#include <optional>

#include "handler/events.h"
#include "handler/failure.h"
#include "handler/sync_pace.h"
#include "logger/logger.h"
#include "service/acquisition/discovery.h"
#include "service/acquisition/progress_throttle.h"

namespace tallyglass::handler {
namespace {

constexpr std::chrono::milliseconds kProgressInterval{250};

// What the page is told of a synchronisation's failure, logged already where it was met: the
// fixed text of the step that met it, or that it was cancelled, with the cause it had.
Error forThePage(const Error& met) {
  if (met.id == NameOf(ErrorId::Cancelled)) {
    return Named(Error(service::kSyncCancelled, ErrorKind::Cancelled), ErrorId::Cancelled);
  }
  const auto id = ErrorIdNamed(met.id);
  if (!id || TextOf(*id).empty()) return Named(met, ErrorId::Other);
  return ErrorOf(*id, {}, met.kind);
}

}  // namespace

Result<service::SyncResult> Synchronisation::syncClient(
    Result<service::GameUserInfo> (*discover)()) {
  // This synchronisation's own stop: CancelSync ends it, and so does the program's end.
  std::stop_source mine;
  std::stop_callback quitting(outlets_.Stopping(), [&mine] { mine.request_stop(); });
  {
    std::lock_guard lock(syncs_mu_);
    syncs_.push_back(&mine);
  }
  struct Unlist {
    Synchronisation& self;
    std::stop_source* source;
    ~Unlist() {
      std::lock_guard lock(self.syncs_mu_);
      std::erase(self.syncs_, source);
    }
  } unlist{*this, &mine};

  auto discovered = discover();
  if (!discovered) return LogAndFail(discovered.error(), ErrorId::NoGame);
  request::ClientOptions options;
  options.stop = mine.get_token();
  service::SyncLimits limits;
  ApplySyncPace(options, limits);
  std::optional<service::ProgressThrottle> throttle;
  if (EventSink* sink = outlets_.Events())
    throttle.emplace(SyncProgressEvents(*sink), kProgressInterval);
  // Another machine's pulls first: what it already holds is then not fetched again.
  shared_.ReadSharedFolder();
  auto result = service::SyncRecords(db_, *discovered, options, limits,
                                     throttle ? throttle->progress() : service::SyncProgress{});
  if (!result) return Fail(forThePage(result.error()));
  if (result && (!result->DiffList.empty() || result->Confirmed > 0)) {
    shared_.HistoryChanged("sync");
  }
  return result;
}

Result<service::SyncResult> Synchronisation::SyncRecordsCN() {
  return syncClient(&service::GetUserInfoCN);
}

Result<service::SyncResult> Synchronisation::SyncRecordsOS() {
  return syncClient(&service::GetUserInfoOS);
}

void to_json(Json& j, const GameLogPaths& p) {
  j = Json::object();
  j["cn"] = p.CN;
  j["os"] = p.OS;
}

GameLogPaths Synchronisation::GetGameLogPaths() {
  return GameLogPaths{service::GameLogLocation(service::GameClient::CN).value_or(""),
                      service::GameLogLocation(service::GameClient::Oversea).value_or("")};
}

void Synchronisation::CancelSync() {
  std::lock_guard lock(syncs_mu_);
  for (std::stop_source* sync : syncs_) sync->request_stop();
}

void Synchronisation::Bind(Registry& registry) {
  registry.Bind("handler.App.SyncRecordsCN", this, &Synchronisation::SyncRecordsCN);
  registry.Bind("handler.App.SyncRecordsOS", this, &Synchronisation::SyncRecordsOS);
  registry.Bind("handler.App.CancelSync", this, &Synchronisation::CancelSync, StoreUse::NotNeeded);
  registry.Bind("handler.App.GetGameLogPaths", this, &Synchronisation::GetGameLogPaths,
                StoreUse::NotNeeded);
}

}  // namespace tallyglass::handler
