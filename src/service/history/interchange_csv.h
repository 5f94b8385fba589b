// The CSV table this program exports, read back as an interchange file, so that an import takes
// it like the JSON file: the same preview, the same merge. It carries every field the merge needs
// (uid, server, pool type, pool id, item id, timestamp), so nothing is lost on the way.
//
// ReadImportFile is what every import reads with: it tells the two formats apart by their first
// bytes. Pure functions: safe on any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "service/history/interchange.h"
#include "util/result.h"

namespace tallyglass::service {

// The first line of the CSV table, as the export writes it.
inline constexpr std::string_view kCsvHeader =
    "uid,server,pool_type,pool_name,id,timestamp,time,timezone,pool_id,item_id,name,rank";
// The same with the mark of pulls entered by hand after it ("true", or empty): what the export
// writes since. Tables of either header are read.
inline constexpr std::string_view kCsvManualColumn = "manual";

// Reads and validates the CSV table (RFC 4180, UTF-8, a byte-order mark allowed, lines ending in
// CRLF or LF). Its header must be the export's, its names quoted or not; pool_name, id, name and
// rank are for people and are not read. A pull with an empty timestamp is placed by its time at its
// timezone. An invalid table answers one error that names the line and the column, e.g. "line 17,
// item_id: not a decimal number". The accounts come in the order their rows first do.
Result<InterchangeFile> ReadInterchangeCsv(std::string_view bytes);

// Appends one field of the table as RFC 4180 writes it: a field with a comma, a quote or a line
// break is quoted, its quotes doubled.
void AppendCsvField(std::string& out, std::string_view field);

// An import's file: the interchange file (ReadInterchange, with its errors) when it begins, after
// a byte-order mark and white space, with a JSON object or array; otherwise the CSV table, whose
// header may be quoted. A table in another shape (semicolons, tabs, UTF-16, another header) is
// refused with "line 1: this looks like a table with …; Tallyglass reads the table it exports: …".
Result<InterchangeFile> ReadImportFile(std::string_view bytes);
// ReadImportFile's answer to a workbook (the XLSX export).
inline constexpr std::string_view kWorkbookRefused =
    "the file is a workbook (XLSX), which Tallyglass writes for reading only";

// Whether an import's bytes are the CSV table (as ReadImportFile tells them apart).
bool IsCsvTable(std::string_view bytes);

// The fields of one row of the table that name its item, for readers of what it carries for
// people (the names and ranks); valid during the call only.
struct CsvPullRow {
  std::string_view uid, server, itemId, name, rank;
};
// Calls row for each row of the table after its header that has the table's columns; stops at
// the first fault of the CSV itself. Nothing is checked beyond that.
void ForEachCsvPullRow(std::string_view bytes, const std::function<void(const CsvPullRow&)>& row);

}  // namespace tallyglass::service
