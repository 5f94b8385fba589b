// History in and out from the page: export to a file and import with a preview. Two ways in, one
// way for each program:
//   - the dev host's browser sends and receives the file's content in the call itself
//     (ExportHistory, PreviewImport, ImportHistory);
//   - the window asks the desktop's own save and open dialogs for a path (ExportHistoryToFile,
//     PreviewImportFile, ImportHistoryFile). The page never names a path: it gets back a handle
//     for the file the person chose, and only a handle the dialog produced opens a file.
// Transfer's methods may run concurrently on any thread. A store error is logged (level "error")
// and answered with a fixed text; a file that is not valid is logged as a warning and answered
// with the reader's text (the place and the cause); the page's own mistakes (an unknown format,
// a handle no dialog produced) are answered as they are.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "db/database.h"
#include "handler/json_codec.h"
#include "handler/outlets.h"
#include "handler/registry.h"
#include "handler/shared_folder.h"
#include "service/history/import.h"

namespace tallyglass::handler {

// The desktop's file dialogs, as the window shows them. Called on a page call's thread (never the
// GTK main thread); each blocks until the person chooses a file or closes the dialog, or until
// stop is requested. nullopt: no file chosen.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // A path to write to; suggestedName is the name the dialog starts with. The dialog asks
  // before it lets an existing file be chosen.
  virtual std::optional<std::string> ChooseSavePath(const std::string& title,
                                                    const std::string& suggestedName,
                                                    std::stop_token stop) = 0;
  // An existing interchange file to read.
  virtual std::optional<std::string> ChooseOpenPath(const std::string& title,
                                                    std::stop_token stop) = 0;
};

// What the window's import shows before it asks for confirmation: the file, by a handle for
// ImportHistoryFile and by its name for people, and what importing it would add.
// JSON: {"file": "3", "name": "history.json", "counts": [...]}.
struct ImportFilePreview {
  std::string File;
  std::string Name;
  service::ImportResult Preview;
};

void to_json(Json& j, const ImportFilePreview& p);

class Transfer {
 public:
  Transfer(db::Database& db, Outlets& outlets, SharedFolder& shared)
      : db_(db), outlets_(outlets), shared_(shared) {}

  // format is "json", "csv" or "xlsx", lang a page language (empty: the stored setting), uid one
  // account's uid in decimal (empty: all). ExportHistory answers the file's content: JSON and CSV
  // as text, XLSX in base64.
  Result<std::string> ExportHistory(std::string format, std::string lang, std::string uid);
  // content is an interchange file. An invalid one answers the reader's text and changes
  // nothing; ImportHistory merges the shared folder first, and backs the database up and writes
  // our shared file after a change.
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

  void Bind(Registry& registry);

 private:
  db::Database& db_;
  Outlets& outlets_;
  SharedFolder& shared_;
  std::atomic<FileDialogs*> dialogs_{nullptr};
  std::mutex chosen_mu_;
  std::map<std::string, std::string> chosen_;  // handle -> path from the open dialog; chosen_mu_
  std::uint64_t last_handle_ = 0;              // guarded by chosen_mu_
};

}  // namespace tallyglass::handler
