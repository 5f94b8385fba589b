// Synchronisation from the page: "handler.App.SyncRecordsCN" and "SyncRecordsOS" discover one
// game client's account in its log and fetch its new pulls (service::SyncRecords), after merging
// the shared folder; "CancelSync" stops those running; "GetGameLogPaths" says where the logs are
// looked for. Methods may run concurrently on any thread. While a synchronisation runs, its
// progress goes to the page as events (handler/events.h), four a second at most. A discovery
// failure is logged (level "error") and answered with a fixed text; a stopped one answers
// "Synchronisation cancelled".
#pragma once

#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "db/database.h"
#include "handler/outlets.h"
#include "handler/registry.h"
#include "handler/shared_folder.h"
#include "service/acquisition/sync.h"
#include "util/result.h"

namespace tallyglass::handler {

// {"cn": path, "os": path}.
struct GameLogPaths {
  std::string CN;
  std::string OS;
};
void to_json(Json& j, const GameLogPaths& p);

class Synchronisation {
 public:
  Synchronisation(db::Database& db, Outlets& outlets, SharedFolder& shared)
      : db_(db), outlets_(outlets), shared_(shared) {}

  // Each stops as CancelSync or the program's end (Outlets::Stop) stops it, within about a
  // second.
  Result<service::SyncResult> SyncRecordsCN();
  Result<service::SyncResult> SyncRecordsOS();
  // Cancels the synchronisations running or waiting to run now; later ones run as usual.
  void CancelSync();
  // Where each client's log is looked for now, for the page to tell a player whose game was not
  // found; empty when there is no user profile to look in.
  GameLogPaths GetGameLogPaths();

  void Bind(Registry& registry);

 private:
  Result<service::SyncResult> syncClient(Result<service::GameUserInfo> (*discover)());

  db::Database& db_;
  Outlets& outlets_;
  SharedFolder& shared_;
  std::mutex syncs_mu_;
  std::vector<std::stop_source*> syncs_;  // the running synchronisations; guarded by syncs_mu_
};

}  // namespace tallyglass::handler
