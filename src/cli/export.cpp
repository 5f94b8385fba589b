// tallyglass-cli export: the stored history as the interchange file, CSV or a workbook.
#include "cli/commands.h"

#include <optional>
#include <string>

#include "cli/output.h"
#include "cli/store.h"
#include "logger/logger.h"
#include "service/history/export.h"

namespace tallyglass::cli {
namespace {

constexpr const char* kExportHelp =
    "usage: tallyglass-cli export [--format json|csv|xlsx] [--lang L]\n"
    "                             [--user ID | --uid UID [--server S]] [--out FILE]\n"
    "\n"
    "Writes the stored pull history: json (the interchange file, the default), csv or xlsx.\n"
    "  --format F   json, csv or xlsx\n"
    "  --lang L     language of the names: en, ja, ko, zh-CN or zh-TW (default: the stored\n"
    "               setting)\n"
    "  --user ID    only the stored account of this id (see 'users')\n"
    "  --uid UID    only the accounts of this game UID; --server S: only the one on S\n"
    "  --out FILE   write to FILE instead of standard output (xlsx needs it)\n"
    "\n"
    "The workbook's columns: Time, Name, Rank, Pity (the pulls this pull took: since the\n"
    "previous pull of its rank or higher, this one included) and, for Targeted Procurement and\n"
    "Military Upgrade, Up / Lost (whether a 5-star was the featured item).\n";

}  // namespace

int Export(Args args) {
  if (args.Help()) return Help(kExportHelp);
  service::ExportOptions options;
  AccountChoice account;
  std::optional<std::string> out;
  std::string refused =
      args.Read({{"--format", true},
                 {"--lang", true},
                 {"--user", true},
                 {"--uid", true},
                 {"--server", true},
                 {"--out", true}},
                [&](std::string_view name, std::string_view value) -> std::string {
                  if (name.empty()) return "unexpected \"" + std::string(value) + "\"";
                  if (name == "--format") {
                    auto format = service::ParseExportFormat(value);
                    if (!format) return BadValue(name, value, kFormats);
                    options.format = *format;
                  } else if (name == "--lang") {
                    auto lang = LangOf(value);
                    if (!lang) return BadValue(name, value, kLangs);
                    options.lang = *lang;
                  } else if (name == "--out") {
                    out = CallerPath(value);
                  } else {
                    return account.Take(name, value);
                  }
                  return {};
                });
  if (refused.empty()) refused = account.Check();
  if (!refused.empty()) return Usage(refused, kExportHelp);
  if (options.format == service::ExportFormat::Xlsx && !out) {
    return Usage("xlsx is written to a file: give --out FILE", kExportHelp);
  }

  auto db = OpenDatabase(false);
  if (!db) return kFailed;
  // A uid alone exports each of its accounts; the export says when there is none.
  if (account.uid && !account.server) {
    options.uid = account.uid;
  } else if (account.id || account.uid) {
    auto user = FindAccount(*db, account);
    if (!user) return Failed(user.error().text);
    options.uid = user->Uid;
    options.server = user->GameServer;
  }
  if (out) {
    auto written = service::ExportToFile(*db, options, *out);
    if (!written) {
      if (written.error().text != service::kNothingToExport) {
        logger::Error().Err(written.error()).Msg("export failed");
      }
      return Failed(written.error().text);
    }
    return kOk;
  }
  auto bytes = service::ExportBytes(*db, options);
  if (!bytes) {
    if (bytes.error().text != service::kNothingToExport) {
      logger::Error().Err(bytes.error()).Msg("export failed");
    }
    return Failed(bytes.error().text);
  }
  return Print(*bytes);
}

}  // namespace tallyglass::cli
