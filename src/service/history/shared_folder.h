// The shared folder: one folder, kept in step between a player's machines by their own sync tool
// (Syncthing, Nextcloud, a network share...), through which the history travels as plain
// interchange files. Each machine writes only DIR/Tallyglass-NAME.json, its whole history, to a
// temporary name in DIR and renamed into place, so the tool never carries half a file; it reads
// every other Tallyglass-*.json there (the copies a sync tool makes of a file changed on two
// machines at once among them, ours too: they may hold what another machine wrote under our
// name) and merges each by the import's merge (import.h). A file that cannot be read or fails
// validation (cut short, still being written) is skipped whole with one warning, and read again
// next time.
//
// Which folder and name are the store's settings (setting "sharedFolder"), so every program on
// one store sees them; what was last written and read, and the warnings of that, are kept there
// too ("sharedFolderStatus"). Every operation is safe on any thread and in several processes on
// one store: each file is merged in one write transaction, and writing ours is a rename.
//
// Also here: what follows every change of the history (AfterHistoryChange): a backup, then our
// file written anew.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "util/result.h"

namespace tallyglass::service {

inline constexpr std::string_view kSharedFolderSetting = "sharedFolder";
inline constexpr std::string_view kSharedStatusSetting = "sharedFolderStatus";

// Another machine's file in the folder.
struct SharedFile {
  std::string File;           // its name in the folder
  std::string Name;           // the machine's name, as the file's name gives it
  std::int64_t Modified = 0;  // Unix seconds

  bool operator==(const SharedFile&) const = default;
};

// For the page and the command line: {"dir", "name", "lastWritten": {"time", "file"} | null,
// "lastRead": {"time", "files"} | null, "others": [{"file", "name", "modified"}], "warnings"}.
struct SharedFolderState {
  std::string Dir;   // "" when sharing is off
  std::string Name;  // this machine's name
  std::optional<std::int64_t> LastWrittenTime;
  std::string LastWrittenFile;  // the path written
  std::optional<std::int64_t> LastReadTime;
  std::vector<std::string> LastReadFiles;  // the files merged then, by name
  std::vector<SharedFile> Others;
  std::vector<std::string> Warnings;  // of the last reading and the last writing
};

void to_json(nlohmann::ordered_json& j, const SharedFolderState& s);

// This computer's name made fit for a file name; "Tallyglass" when the system gives none.
std::string DefaultMachineName();

// The refusal of a machine name that cannot name a file in the folder, or nullopt. Letters of
// any script, digits, space, '.', '-' and '_' are taken; at most 64 bytes.
std::optional<std::string> CheckMachineName(std::string_view name);

// What a reading of the folder did.
struct SharedRead {
  bool Changed = false;               // the history changed
  std::vector<std::string> Files;     // merged, by name
  std::vector<std::string> Warnings;  // one per file skipped, or the folder's own
};

// The settings and what lies in the folder now. A folder that cannot be listed is a warning.
Result<SharedFolderState> GetSharedFolder(db::Database& db);

// The refusal of a folder that does not exist or is no folder, or nullopt.
std::optional<std::string> CheckSharedFolder(const std::string& dir);

// Uses dir from now on ("" turns sharing off), name naming this machine ("" this computer's
// name). A folder that does not exist, is no folder, or in which our file cannot be written is
// refused with the reason, the settings unchanged. Once set, the others' files are read and ours
// written, as ShareNow does.
// read, when given, gets what the reading did.
Result<SharedFolderState> SetSharedFolder(db::Database& db, const std::string& dir,
                                          const std::string& name, SharedRead* read = nullptr);

// Merges every other machine's file into the store (nothing when sharing is off). When the
// history changed, AfterHistoryChange follows. Fails only when the settings cannot be read; a
// folder or file that cannot be read is a warning, logged, the history untouched.
Result<SharedRead> ReadSharedFolder(db::Database& db);

// Reads the others' files and writes ours now; fails when no folder is set. read, when given, gets
// what the reading did.
Result<SharedFolderState> ShareNow(db::Database& db, SharedRead* read = nullptr);

// Writes our file now, and nothing else in the folder, keeping what was written in the status;
// fails when no folder is set or the file cannot be written. Answers the path written.
Result<std::string> WriteSharedFile(db::Database& db);

// What follows a change of the history (reason for the log: "sync", "import", "add", "remove",
// "shared folder"): a backup, then, when sharing is on, our file written anew. Answers the
// warnings (a backup or a file that could not be written; the change itself stands).
std::vector<std::string> AfterHistoryChange(db::Database& db, std::string_view reason);

}  // namespace tallyglass::service
