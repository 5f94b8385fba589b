// The interchange file (docs/interchange.md, docs/interchange.schema.json): a pull history as
// UTF-8 JSON that leaves this program and enters it again, ours or another machine's. This file
// holds its model and the rules reader and writer share (servers, zones, times); the reader is
// interchange_reader.h, the writer interchange_writer.h.
//
// Every value that is a number in the database is written as a string of decimal digits, so
// 64-bit values survive JavaScript. Reading needs only what the merge needs; ids, names and ranks
// are for people and are not read. Pure functions and plain data: safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace tallyglass::service {

// The version this program writes, and the major version it reads (any "v1.<minor>").
inline constexpr std::string_view kInterchangeVersion = "v1.1";

// The server identifiers an account may name: "cn" and the overseas regions.
bool IsKnownServer(std::string_view server);

// Whole hours east of UTC at which a server's times are written: 8 for "cn", 0 for any other.
int ServerTimezone(std::string_view server);

// The latest time a file may carry, 9999-12-31 23:59:59 UTC: record ids (the time's digits and
// three more) stay far inside the stored 64-bit integers.
inline constexpr std::int64_t kMaxPullTime = 253402300799;

// "YYYY-MM-DD HH:MM:SS" of a Unix time at a zone of whole hours.
std::string FormatPullTime(std::int64_t timestamp, int timezoneHours);
// The Unix time of such a text at that zone; nullopt when the text is not exactly that form, is
// no real date, or lies before 1970 or after 9999.
std::optional<std::int64_t> ParsePullTime(std::string_view text, int timezoneHours);

struct InterchangeInfo {
  std::string ExportApp;
  std::string ExportAppVersion;
  std::int64_t ExportTimestamp = 0;  // Unix seconds
  std::string Version;               // "v1.<minor>"
};

// One pull, as much as the merge needs of it.
struct InterchangePull {
  std::int64_t PoolType = 0;
  std::int64_t PoolId = 0;
  std::int64_t ItemId = 0;
  std::int64_t Timestamp = 0;  // from "timestamp", or "time" at the account's timezone

  bool operator==(const InterchangePull&) const = default;
};

// A pull of the list entered by hand and not confirmed yet ("manual": true): its place in the
// list and its entry's id ("manual_id"; empty when the file gives none).
struct InterchangeManual {
  std::size_t Index = 0;
  std::string Entry;

  bool operator==(const InterchangeManual&) const = default;
};

// An entry id: 32 lower-case hexadecimal digits.
bool IsEntryId(std::string_view text);

struct InterchangeAccount {
  std::uint64_t Uid = 0;
  std::string Server;
  std::optional<int> Timezone;        // absent when the file leaves it out
  std::string Lang;                   // empty when the file leaves it out
  std::vector<InterchangePull> List;  // in the file's order
  // Kept apart from List: a file of a hundred thousand pulls holds a handful of these.
  std::vector<InterchangeManual> Manual;  // ascending Index
  std::vector<std::string> Removed;       // "removed": ids of entries removed, in the file's order
};

struct InterchangeFile {
  InterchangeInfo Info;
  std::vector<InterchangeAccount> Accounts;  // in the file's order
};

}  // namespace tallyglass::service
