// App: the application object whose methods the page calls by "handler.App.<Method>". Methods
// may run concurrently on any thread. Each failure is logged once here (level "error", the
// underlying error under "error") and answered with a fixed text.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "db/database.h"
#include "handler/events.h"
#include "handler/manual_pulls.h"
#include "handler/pool_info.h"
#include "handler/pull_list.h"
#include "handler/registry.h"
#include "handler/store.h"
#include "handler/transfer.h"
#include "model/user.h"
#include "service/acquisition/sync.h"
#include "service/history/shared_folder.h"
#include "util/result.h"

namespace tallyglass::handler {

// {"cn": path, "os": path}.
struct GameLogPaths {
  std::string CN;
  std::string OS;
};
void to_json(Json& j, const GameLogPaths& p);

class App {
 public:
  explicit App(db::Database& db) : db_(db) {}

  // The shell's start-up hook: keeps the shell's context. Not callable from the page.
  void Startup(void* ctx) { ctx_.store(ctx); }

  Result<PoolInfo> GetPoolInfo(std::int64_t userId, std::int64_t poolType);  // pool_info.cpp
  Result<PullList> ListPulls(std::int64_t userId, std::int64_t poolType);    // pull_list.cpp
  // The same in the language given instead of the stored setting "lang". Not bound to the page:
  // for the command line.
  Result<PoolInfo> GetPoolInfoIn(std::int64_t userId, std::int64_t poolType,
                                 const std::string& lang);
  Result<std::string> GetSetting(std::string key);
  Result<void> SetSetting(std::string key, std::string value);
  Result<std::vector<model::User>> GetUserList();
  // The pool types a user has pulls of, ascending: the page offers these beside its own, so a
  // pool type it has no name for still shows.
  Result<std::vector<std::int64_t>> GetPoolTypes(std::int64_t userId);
  std::string GetVersion();
  // Each reports its progress as events (sync_records.cpp) and answers "Synchronisation
  // cancelled" once CancelSync or Stop stopped it.
  Result<service::SyncResult> SyncRecordsCN();
  Result<service::SyncResult> SyncRecordsOS();
  // Cancels the synchronisations running or waiting to run now; later ones run as usual.
  void CancelSync();
  // Where each client's log is looked for now (sync_records.cpp), for the page to tell a player
  // whose game was not found; empty when there is no user profile to look in.
  GameLogPaths GetGameLogPaths();

  // Self-update (handler/update.cpp). Neither logs: the page shows their texts.
  Result<std::string> GetLatestVersion();
  // On success the new executable has been started and this process has ended with status 0.
  Result<void> UpdateTo(std::string version);
  // Runs after the new executable is in place and before it starts: a program that allows one
  // instance per folder lets go of it here, or the new one would hand over to this one as it
  // ends. Set before the page can call anything.
  void SetBeforeRestart(std::function<void()> before) { before_restart_ = std::move(before); }

  // History in and out (transfer.cpp; see transfer.h). format is "json", "csv" or "xlsx", lang a
  // page language (empty: the stored setting), uid one account's uid in decimal (empty: all).
  // ExportHistory answers the file's content: JSON and CSV as text, XLSX in base64.
  Result<std::string> ExportHistory(std::string format, std::string lang, std::string uid);
  // content is an interchange file. An invalid one answers the reader's text (the place and the
  // cause) and changes nothing; ImportHistory backs the database up first.
  Result<service::ImportResult> PreviewImport(std::string content);
  Result<service::ImportResult> ImportHistory(std::string content);
  // The same through the desktop's dialogs, titled dialogTitle: null when the person closed the
  // dialog without choosing. ExportHistoryToFile answers the path written. ImportHistoryFile
  // takes the handle PreviewImportFile answered, once.
  Result<std::optional<std::string>> ExportHistoryToFile(std::string format, std::string lang,
                                                         std::string uid, std::string dialogTitle);
  Result<std::optional<ImportFilePreview>> PreviewImportFile(std::string dialogTitle);
  Result<service::ImportResult> ImportHistoryFile(std::string file);
  // Saves a picture the page drew (a PNG, in base64) where the person chooses in the save dialog;
  // answers the path written, or null for a dialog closed without choosing. Anything but a PNG
  // of at most 32 MiB is refused.
  Result<std::optional<std::string>> SaveImageFile(std::string pngBase64, std::string dialogTitle);
  // The window's dialogs, set before the page can call anything; nullptr (the default, and the
  // dev host's) answers "file dialogs are not available here". Must outlive every call.
  void SetFileDialogs(FileDialogs* dialogs) { dialogs_.store(dialogs); }

  // Pulls entered by hand (manual_pulls.cpp; see manual_pulls.h). GetManualOptions answers the
  // banners of a pool type with their items, for the form; AddPulls stores one pull or a ten-pull
  // at timestamp (Unix seconds), the first item pulled first; RemovePulls removes pulls entered
  // by hand, refusing with the reason (nothing removed) when any of them was not.
  Result<ManualOptions> GetManualOptions(std::int64_t userId, std::int64_t poolType);
  Result<AddedPulls> AddPulls(std::int64_t userId, std::int64_t poolType, std::int64_t poolId,
                              std::int64_t timestamp, std::vector<std::int64_t> itemIds);
  Result<RemovedPulls> RemovePulls(std::int64_t userId, std::int64_t poolType,
                                   std::vector<std::int64_t> recordIds);

  // The shared folder (shared_folder.cpp; see service/history/shared_folder.h). SetSharedFolder
  // with dir "" turns sharing off; name "" is this computer's name. A folder that does not exist
  // or cannot be written is refused with the reason.
  Result<service::SharedFolderState> GetSharedFolder();
  Result<service::SharedFolderState> SetSharedFolder(std::string dir, std::string name);
  Result<service::SharedFolderState> ShareNow();
  // Merges the other machines' files in the shared folder, as before every synchronisation and
  // import; the window and the dev host call it once when they start. When the history changed,
  // the page hears "history.changed" {"Source": "shared", "Files": [...]}. Not bound.
  void ReadSharedFolder();
  // Who else hears the shared folder's and the backups' warnings besides the log (the command
  // line's standard error). Set before any call; empty (the default): the log alone.
  void SetWarningSink(std::function<void(const std::string&)> warn) { warn_ = std::move(warn); }

  // The store (store.cpp; see store.h). GetStoreState says whether the database could be opened
  // and which backup could take its place; RetryStore tries to open it again (another program
  // may have let go of it) and answers the state after. RestoreBackup puts the newest backup in
  // the place of a database that could not be opened and opens that; it fails, touching
  // nothing, when there is no backup or the database is open.
  StoreStatus GetStoreState();
  StoreStatus RetryStore();
  Result<RestoredStore> RestoreBackup();
  // The text a call of method (a qualified name) answers instead of running while the store is
  // refused; nullopt when it may run.
  std::optional<std::string> StoreRefusal(std::string_view method) const;

  // For the program's end: synchronisations running now or started later stop as CancelSync
  // stops them (within about a second) and answer "Synchronisation cancelled".
  void Stop() { stop_.request_stop(); }

  // Where events for the page go: the shell's delivery, set before the page can call anything;
  // nullptr (the default) drops them. The sink must outlive every call.
  void SetEventSink(EventSink* sink) { events_.store(sink); }

 private:
  Result<service::SyncResult> syncClient(Result<service::GameUserInfo> (*discover)());
  // What follows every change of the history: a backup and our file in the shared folder.
  void historyChanged(std::string_view reason);

  db::Database& db_;
  std::atomic<void*> ctx_{nullptr};
  std::stop_source stop_;
  std::atomic<EventSink*> events_{nullptr};
  std::mutex syncs_mu_;
  std::vector<std::stop_source*> syncs_;  // the running synchronisations; guarded by syncs_mu_
  std::atomic<FileDialogs*> dialogs_{nullptr};
  std::function<void()> before_restart_;
  std::function<void(const std::string&)> warn_;
  std::mutex chosen_mu_;
  std::map<std::string, std::string> chosen_;  // handle -> path from the open dialog; chosen_mu_
  std::uint64_t last_handle_ = 0;              // guarded by chosen_mu_
  std::mutex restore_mu_;                      // one restore at a time
};

struct BindOptions {
  // UpdateTo replaces the running executable with the window program. Only the window program
  // may do that; the dev host answers "updates are not available here" instead.
  bool self_update = true;
};

// Binds every page-callable method of app under its qualified name.
void BindApp(Registry& registry, App& app, BindOptions options = {});

}  // namespace tallyglass::handler
