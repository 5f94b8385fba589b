// Export of the stored pull history: the interchange file (JSON), a CSV table and an XLSX
// workbook. Names and ranks come from each account's game tables in the chosen language; an
// account whose tables are not found is exported without them. Reads only; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "util/result.h"

namespace tallyglass::service {

enum class ExportFormat { Json, Csv, Xlsx };

// "json", "csv" or "xlsx".
std::optional<ExportFormat> ParseExportFormat(std::string_view name);
// The file name extension of a format, without the dot.
std::string_view ExportExtension(ExportFormat format);

struct ExportOptions {
  ExportFormat format = ExportFormat::Json;
  // A page language ("zh-CN", "zh-TW", "en", "ja", "kr"); empty: the stored setting "lang".
  std::string lang;
  // Only the accounts of this uid (on any server); none: every stored account.
  std::optional<std::uint64_t> uid;
  // The file's export_timestamp (Unix seconds); 0: now.
  std::int64_t now = 0;
  // With uid: only its account on this server.
  std::optional<std::string> server = std::nullopt;
  // A store without pulls still gives a file (with its accounts and removed entries) instead of
  // failing with kNothingToExport: the shared folder's file says what was removed.
  bool evenEmpty = false;
};

// The answer to an export of a store (or of the accounts asked for) that holds no pull.
inline constexpr const char* kNothingToExport = "there is nothing to export: no pulls are stored";

// JSON: the interchange file, accounts in stored order, each account's pulls by pool type, then
// in ascending id. CSV (RFC 4180, UTF-8 with a byte-order mark): the header
//   uid,server,pool_type,pool_name,id,timestamp,time,timezone,pool_id,item_id,name,rank,manual
// and one row per pull in the same order; "manual" is "true" for a pull entered by hand and not
// confirmed yet, and empty for every other. The JSON marks those pulls with "manual":
// true and "manual_id", and lists each account's removed entries under "removed". XLSX: one sheet
// per account and pool type, newest pull first, with time, name, rank, pity (pulls since the
// previous pull of that rank or higher, this one included) and, for five-stars of pool types 3 and
// 4, up or lost; rows coloured by rank. Sheets are named by pool type, with the uid in front when
// the workbook holds several accounts.
//
// A uid filter that matches no stored account fails; so does an export with no pull in it
// (kNothingToExport). Store errors come back unchanged.
Result<std::string> ExportBytes(db::Database& db, const ExportOptions& options);

// Fails as the export would when the accounts asked for are not stored or hold no pull; reads
// no pull, so it is quick enough to ask before a save dialog opens.
Result<void> CheckExportable(db::Database& db, const ExportOptions& options);

// Writes the export to path: first to a file beside it, then renamed over it, so a failure never
// leaves half a file under that name.
Result<void> ExportToFile(db::Database& db, const ExportOptions& options, const std::string& path);

}  // namespace tallyglass::service
