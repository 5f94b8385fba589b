// History in and out from the page: export to a file and import with a preview. Two ways in, one
// way for each program:
//   - the dev host's browser sends and receives the file's content in the call itself
//     (ExportHistory, PreviewImport, ImportHistory);
//   - the window asks the desktop's own save and open dialogs for a path (ExportHistoryToFile,
//     PreviewImportFile, ImportHistoryFile). The page never names a path: it gets back a handle
//     for the file the person chose, and only a handle the dialog produced opens a file.
// The App methods themselves are declared in app.h and defined in transfer.cpp.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "handler/json_codec.h"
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

// The name an export is offered under: Tallyglass-YYYYMMDD-HHMMSS.<ext> at local time now.
std::string ExportFileName(std::string_view extension);

}  // namespace tallyglass::handler
