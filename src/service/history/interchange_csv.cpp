#include "service/history/interchange_csv.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "service/history/interchange_reader.h"
#include "util/error_text.h"
#include "util/readable_text.h"

namespace tallyglass::service {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr int kMinTimezone = -12;
constexpr int kMaxTimezone = 14;

// The columns of kCsvHeader, in its order.
enum Column {
  kUid,
  kServer,
  kPoolType,
  kPoolName,
  kId,
  kTimestamp,
  kTime,
  kTimezone,
  kPoolId,
  kItemId,
  kName,
  kRank,
  kColumns
};

constexpr std::array<std::string_view, kColumns> kColumnNames = {
    "uid",  "server",   "pool_type", "pool_name", "id",   "timestamp",
    "time", "timezone", "pool_id",   "item_id",   "name", "rank"};

// A whole decimal number, as the export writes it: digits only, a leading minus when T is signed.
template <class T>
const char* ParseDecimal(std::string_view text, T& out) {
  if (text.empty()) return "missing";
  const bool minus = std::is_signed_v<T> && text[0] == '-';
  if (text.size() == (minus ? 1u : 0u)) return "not a decimal number";
  for (std::size_t i = minus ? 1 : 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return "not a decimal number";
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec == std::errc::result_out_of_range) return "out of range";
  if (ec != std::errc() || end != text.data() + text.size()) return "not a decimal number";
  return nullptr;
}

// Splits the table into rows of fields (RFC 4180): a quoted field may hold commas, line breaks
// and doubled quotes. Each row keeps the line it begins on, for error texts.
class CsvRows {
 public:
  explicit CsvRows(std::string_view text) : text_(text) {}

  // The next row; false at the end of the text. error is set when the text is no CSV.
  bool Next(std::vector<std::string>& fields, std::size_t& line, std::string& error) {
    fields.clear();
    if (at_ >= text_.size()) return false;
    line = line_;
    std::string field;
    while (true) {
      if (at_ < text_.size() && text_[at_] == '"') {
        const std::size_t opened = line_;
        ++at_;
        while (true) {
          if (at_ >= text_.size()) {
            error = "line " + std::to_string(opened) + ": a quoted field is not closed";
            return false;
          }
          char c = text_[at_++];
          if (c == '"') {
            if (at_ < text_.size() && text_[at_] == '"') {
              field += '"';
              ++at_;
              continue;
            }
            break;
          }
          if (c == '\n') ++line_;
          field += c;
        }
        if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n') {
          error = "line " + std::to_string(line_) + ": text after a quoted field";
          return false;
        }
      } else {
        while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' &&
               text_[at_] != '\n') {
          if (text_[at_] == '"') {
            error = "line " + std::to_string(line_) + ": a quote inside an unquoted field";
            return false;
          }
          field += text_[at_++];
        }
      }
      fields.push_back(std::move(field));
      field.clear();
      if (at_ >= text_.size()) return true;
      char c = text_[at_++];
      if (c == ',') continue;
      if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
      ++line_;
      return true;
    }
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

// The header with the column of pulls entered by hand after the others; the table then has one
// column more.
bool IsManualHeader(std::string_view header) {
  return header.size() == kCsvHeader.size() + 1 + kCsvManualColumn.size() &&
         header.starts_with(kCsvHeader) && header[kCsvHeader.size()] == ',' &&
         header.ends_with(kCsvManualColumn);
}

// The manual column of a row: "true" marks the pull, empty leaves it unmarked.
const char* ReadManual(std::string_view field, bool& manual) {
  manual = field == "true";
  return manual || field.empty() ? nullptr : "neither true nor empty";
}

// Why a first line is not the table's header, when the text looks like a table all the same: the
// shapes spreadsheets and other programs write, each named so the player knows what to change.
std::string OtherTable(std::string_view bytes, std::string_view header) {
  std::string_view text = bytes;
  const bool bom = text.starts_with(kBom);
  if (bom) text.remove_prefix(kBom.size());
  std::string with;
  const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  const bool commas = line.find(',') != std::string_view::npos;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
      (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))) {
    with = "UTF-16 text";
  } else if (bom && text.starts_with(kBom)) {
    with = "two byte-order marks";
  } else if (!commas && line.find(';') != std::string_view::npos) {
    with = "semicolons between its columns";
  } else if (!commas && line.find('\t') != std::string_view::npos) {
    with = "tabs between its columns";
  } else if (header.size() == kCsvHeader.size() &&
             std::equal(header.begin(), header.end(), kCsvHeader.begin(),
                        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; })) {
    with = "the header in capitals, " + util::Quoted(header);
  } else {
    with = "another header, " + util::Quoted(line);
  }
  return "line 1: this looks like a table with " + with +
         "; Tallyglass reads the table it exports: UTF-8, commas between the columns and the "
         "header " +
         std::string(kCsvHeader) + "," + std::string(kCsvManualColumn);
}

std::string Place(std::size_t line, Column column) {
  return "line " + std::to_string(line) + ", " + std::string(kColumnNames[column]);
}

// One row of the table, read: the pull and the account it belongs to.
struct CsvPull {
  std::uint64_t uid = 0;
  std::string server;
  std::optional<int> timezone;
  InterchangePull pull;
  bool manual = false;
};

// The first row: the export's header, its names quoted or not. Answers whether the table has the
// column of pulls entered by hand after the others.
Result<bool> ReadHeader(CsvRows& rows, std::string_view raw) {
  std::vector<std::string> f;
  std::size_t line = 0;
  std::string error;
  if (!rows.Next(f, line, error)) {
    if (error.empty()) return Fail("line 1: empty, not Tallyglass's CSV table");
    return Fail(OtherTable(raw, {}));
  }
  // The header's names may stand in quotes, as many programs write every field.
  std::string header;
  for (std::size_t i = 0; i < f.size(); ++i) header += (i ? "," : "") + f[i];
  const bool manualColumn = IsManualHeader(header);
  if (header != kCsvHeader && !manualColumn) return Fail(OtherTable(raw, header));
  return manualColumn;
}

// The timezone column: empty, or whole hours within the zones a file may name.
const char* ReadTimezone(std::string_view field, std::optional<int>& timezone) {
  if (field.empty()) return nullptr;
  int tz = 0;
  const char* cause = ParseDecimal(field, tz);
  if (!cause && (tz < kMinTimezone || tz > kMaxTimezone)) cause = "out of range";
  if (!cause) timezone = tz;
  return cause;
}

// The pull's time: its timestamp, or when that is empty its time at the row's timezone.
Result<std::int64_t> ReadPullTime(const std::vector<std::string>& f, std::size_t line,
                                  const std::optional<int>& timezone) {
  if (!f[kTimestamp].empty()) {
    std::uint64_t t = 0;
    const char* cause = ParseDecimal(f[kTimestamp], t);
    if (!cause && t > static_cast<std::uint64_t>(kMaxPullTime)) cause = "out of range";
    if (cause) return Fail(Place(line, kTimestamp) + ": " + cause);
    return static_cast<std::int64_t>(t);
  }
  if (f[kTime].empty()) return Fail(Place(line, kTimestamp) + ": missing");
  if (!timezone) return Fail(Place(line, kTimezone) + ": missing (needed by the time)");
  auto t = ParsePullTime(f[kTime], *timezone);
  if (!t || *t < 0 || *t > kMaxPullTime) {
    return Fail(Place(line, kTime) + ": not a time of the form YYYY-MM-DD HH:MM:SS");
  }
  return *t;
}

// A row after the header, checked column by column in the table's order of faults.
Result<CsvPull> ReadRow(const std::vector<std::string>& f, std::size_t line, bool manualColumn) {
  const std::size_t columns = manualColumn ? kColumns + 1 : kColumns;
  if (f.size() != columns) {
    return Fail("line " + std::to_string(line) + ": " + std::to_string(f.size()) +
                " columns, the table has " + std::to_string(columns));
  }
  CsvPull row;
  if (manualColumn) {
    if (const char* cause = ReadManual(f[kColumns], row.manual)) {
      return Fail("line " + std::to_string(line) + ", " + std::string(kCsvManualColumn) + ": " +
                  cause);
    }
  }
  if (const char* cause = ParseDecimal(f[kUid], row.uid)) {
    return Fail(Place(line, kUid) + ": " + cause);
  }
  row.server = f[kServer];
  if (!IsKnownServer(row.server)) {
    return Fail(Place(line, kServer) + ": unknown server " + util::Quoted(row.server));
  }
  InterchangePull& pull = row.pull;
  for (auto [column, field] :
       {std::pair{kPoolType, &pull.PoolType}, {kPoolId, &pull.PoolId}, {kItemId, &pull.ItemId}}) {
    if (const char* cause = ParseDecimal(f[column], *field)) {
      return Fail(Place(line, column) + ": " + cause);
    }
  }
  if (const char* cause = ReadTimezone(f[kTimezone], row.timezone)) {
    return Fail(Place(line, kTimezone) + ": " + cause);
  }
  auto time = ReadPullTime(f, line, row.timezone);
  if (!time) return Fail(time.error());
  pull.Timestamp = *time;
  return row;
}

// Rows come account by account; a row of another account than the last starts a new entry (the
// merge puts entries of one account together again).
void AddRow(InterchangeFile& file, CsvPull row) {
  if (file.Accounts.empty() || file.Accounts.back().Uid != row.uid ||
      file.Accounts.back().Server != row.server) {
    InterchangeAccount account;
    account.Uid = row.uid;
    account.Server = std::move(row.server);
    account.Timezone = row.timezone;
    file.Accounts.push_back(std::move(account));
  }
  InterchangeAccount& account = file.Accounts.back();
  if (row.manual) account.Manual.push_back(InterchangeManual{account.List.size(), {}});
  account.List.push_back(row.pull);
}

}  // namespace

Result<InterchangeFile> ReadInterchangeCsv(std::string_view bytes) {
  const std::string_view raw = bytes;
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  CsvRows rows(bytes);
  auto manualColumn = ReadHeader(rows, raw);
  if (!manualColumn) return Fail(manualColumn.error());

  InterchangeFile file;
  file.Info.Version = std::string(kInterchangeVersion);
  std::vector<std::string> f;
  std::size_t line = 0;
  std::string error;
  while (rows.Next(f, line, error)) {
    // A blank line (the last line break's, or one a spreadsheet added) holds no pull.
    if (f.size() == 1 && f[0].empty()) continue;
    auto row = ReadRow(f, line, *manualColumn);
    if (!row) return Fail(row.error());
    AddRow(file, std::move(*row));
  }
  if (!error.empty()) return Fail(error);
  return file;
}

Result<InterchangeFile> ReadImportFile(std::string_view bytes) {
  // Told apart by what the file is, not by its first column's name: JSON begins (after a
  // byte-order mark and white space) with its object; an array is JSON too, and its error says
  // so. Anything else is read as a table, which names the shape it finds.
  std::string_view text = bytes;
  // A ZIP file's signature: the XLSX export (or another workbook), which is for reading in a
  // spreadsheet and holds no file this reads. Said as such rather than as a JSON fault at 'P'.
  if (text.starts_with(std::string_view("PK\x03\x04", 4))) {
    return FailNamed(Error(std::string(kWorkbookRefused)), ErrorId::Workbook);
  }
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && (text[first] == '{' || text[first] == '[')) {
    return ReadInterchange(bytes);
  }
  return ReadInterchangeCsv(bytes);
}

bool IsCsvTable(std::string_view bytes) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  return bytes.starts_with("uid,");
}

void ForEachCsvPullRow(std::string_view bytes, const std::function<void(const CsvPullRow&)>& row) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  CsvRows rows(bytes);
  std::vector<std::string> f;
  std::size_t line = 0;
  std::string error;
  if (!rows.Next(f, line, error)) return;  // the header
  while (rows.Next(f, line, error)) {
    if (f.size() != kColumns) continue;
    row(CsvPullRow{f[kUid], f[kServer], f[kItemId], f[kName], f[kRank]});
  }
}

void AppendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace tallyglass::service
