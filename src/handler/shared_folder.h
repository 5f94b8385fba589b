// The shared folder from the page ("handler.App.GetSharedFolder", "SetSharedFolder",
// "ShareNow"; see service/history/shared_folder.h), and what follows every change of the history
// for the other handlers: a backup and this machine's file in the folder (HistoryChanged), and
// the other machines' files merged (ReadSharedFolder). Methods may run concurrently on any
// thread. A store error is logged (level "error") and answered with a fixed text; the folder's
// own refusals (a folder that does not exist or cannot be written, a name that cannot name a
// file) are the answer as they are. Warnings go to the log and Outlets::Warn.
#pragma once

#include <string>
#include <string_view>

#include "db/database.h"
#include "handler/outlets.h"
#include "handler/registry.h"
#include "service/history/shared_folder.h"
#include "util/result.h"

namespace tallyglass::handler {

class SharedFolder {
 public:
  SharedFolder(db::Database& db, Outlets& outlets) : db_(db), outlets_(outlets) {}

  // dir "" turns sharing off; name "" is this computer's name.
  Result<service::SharedFolderState> GetSharedFolder();
  Result<service::SharedFolderState> SetSharedFolder(std::string dir, std::string name);
  Result<service::SharedFolderState> ShareNow();

  // Merges the other machines' files in the shared folder, as before every synchronisation and
  // import; the window and the dev host call it once when they start. When the history changed,
  // the page hears "history.changed" {"Source": "shared", "Files": [...]}. Not bound.
  void ReadSharedFolder();
  // What follows every change of the history: a backup and our file in the shared folder.
  // reason names the change in the backup's name ("sync", "import", "add", ...). Not bound.
  void HistoryChanged(std::string_view reason);

  void Bind(Registry& registry);

 private:
  void announce(const service::SharedRead& read);

  db::Database& db_;
  Outlets& outlets_;
};

}  // namespace tallyglass::handler
