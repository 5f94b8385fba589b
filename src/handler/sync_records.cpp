// The two synchronisation methods of App: discovery of one game client, then SyncRecords, which
// logs and words its own failures. A discovery failure is logged here and reaches the page only
// as a general text.
#include "handler/app.h"
#include "logger/logger.h"
#include "service/discovery.h"
#include "service/sync.h"

namespace tallyglass::handler {
namespace {

Result<service::SyncResult> syncDiscovered(db::Database& db,
                                           Result<service::GameUserInfo> discovered,
                                           std::stop_token stop) {
  if (!discovered) {
    logger::Error().Err(discovered.error()).Msg();
    return Fail("Failed to extract game user information");
  }
  request::ClientOptions options;
  options.stop = std::move(stop);
  return service::SyncRecords(db, *discovered, options);
}

}  // namespace

Result<service::SyncResult> App::SyncRecordsCN() {
  return syncDiscovered(db_, service::GetUserInfoCN(), stop_.get_token());
}

Result<service::SyncResult> App::SyncRecordsOS() {
  return syncDiscovered(db_, service::GetUserInfoOS(), stop_.get_token());
}

}  // namespace tallyglass::handler
