// tallyglass-cli import: merges a file Tallyglass exported into the store.
#include "cli/commands.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/store.h"
#include "logger/logger.h"
#include "platform/file_bytes.h"
#include "platform/path.h"
#include "service/acquisition/sync.h"
#include "service/history/carried_names.h"
#include "service/history/import.h"
#include "service/history/interchange_csv.h"
#include "service/history/shared_folder.h"

namespace tallyglass::cli {
namespace {

constexpr const char* kImportHelp =
    "usage: tallyglass-cli import FILE [--dry-run]\n"
    "\n"
    "Merges a file that Tallyglass exported (the interchange file, JSON, or the CSV table) into\n"
    "the store after backing the database up; pulls already stored are never doubled or\n"
    "changed. Prints one line per account and pool type:\n"
    "  UID SERVER POOL_TYPE: N in file, M added\n"
    "  --dry-run    print the same lines and change nothing\n";

}  // namespace

int Import(Args args) {
  if (args.Help()) return Help(kImportHelp);
  std::optional<std::string> path;
  bool dryRun = false;
  std::string refused =
      args.Read({{"--dry-run", false}}, [&](std::string_view name, std::string_view value) {
        if (name == "--dry-run") {
          dryRun = true;
        } else if (path) {
          return "unexpected \"" + std::string(value) + "\"";
        } else {
          path = CallerPath(value);
        }
        return std::string();
      });
  if (!refused.empty()) return Usage(refused, kImportHelp);
  if (!path) return Usage("which file? give FILE", kImportHelp);

  auto bytes = platform::ReadFileBytes(platform::PathFromUtf8(*path));
  if (!bytes) return Failed(bytes.error().text);
  auto file = service::ReadImportFile(*bytes);
  if (!file) {
    std::fprintf(stderr,
                 "tallyglass-cli: %s: %s (Tallyglass imports the files it exports: the "
                 "interchange file, JSON, and the CSV table)\n",
                 path->c_str(), file.error().text.c_str());
    return kUsage;
  }

  // A dry run in a folder without a store previews against an empty one of its own, outside the
  // folder: it promises to change nothing, so it leaves no database and no log behind.
  std::optional<PreviewStore> scratch;
  std::unique_ptr<db::Database> db;
  if (dryRun && !StoreExists()) {
    scratch.emplace();
    auto opened = scratch->Open();
    if (!opened) return Failed("cannot preview the import: " + opened.error().text);
    db = std::move(*opened);
  } else {
    db = OpenDatabase();
  }
  if (!db) return kFailed;
  auto warn = [](const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) {
      std::fprintf(stderr, "tallyglass-cli: warning: %s\n", w.c_str());
    }
  };
  // The other machines' files in the shared folder first, as before every import.
  if (!dryRun) {
    auto shared = service::ReadSharedFolder(*db);
    if (shared) warn(shared->Warnings);
  }
  auto result =
      dryRun ? service::PreviewImport(*db, *file) : service::ImportInterchange(*db, *file);
  if (!result) {
    // A preview outside the folder has no log to write to.
    if (!scratch) logger::Error().Err(result.error()).Msg("import failed");
    if (result.error().kind == ErrorKind::Full) {
      return Failed(std::string(service::kDiskFull) + "; nothing of this file was imported");
    }
    return Failed(result.error().text);
  }
  // The names the file carries, for a machine without the game's tables; the pulls are in either
  // way.
  if (!dryRun) {
    if (auto kept = service::KeepCarriedNamesOf(*db, *bytes); !kept) {
      logger::Warn().Err(kept.error()).Msg("the file's names were not kept");
    }
  }
  if (!dryRun && result->Changed()) warn(service::AfterHistoryChange(*db, "import"));
  std::string lines;
  for (const auto& c : result->Counts) {
    lines += std::to_string(c.Uid) + ' ' + c.Server + ' ' + std::to_string(c.PoolType) + ": " +
             std::to_string(c.InFile) + " in file, " + std::to_string(c.Added) + " added\n";
  }
  return Print(lines);
}

}  // namespace tallyglass::cli
