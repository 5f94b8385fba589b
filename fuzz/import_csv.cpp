// The CSV table a player imports (the program's own CSV export, or one a spreadsheet saved
// again): bytes from anywhere, read by ReadInterchangeCsv.
//
// Beyond not crashing: a refusal (the table's or, through ReadImportFile, the JSON reader's) is
// one readable line; every pull of a table that reads lies within the times a record id can
// hold, on a server the program knows; and the table written back, field by field as the export
// quotes them, reads to the same accounts and pulls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "service/history/interchange_reader.h"
#include "service/history/interchange_csv.h"

namespace {

using namespace tallyglass;

std::string Write(const service::InterchangeFile& file) {
  std::string out = std::string(service::kCsvHeader) + "\r\n";
  for (const auto& a : file.Accounts) {
    for (const auto& p : a.List) {
      out += std::to_string(a.Uid) + ',';
      service::AppendCsvField(out, a.Server);
      out += ',' + std::to_string(p.PoolType) + ",,," + std::to_string(p.Timestamp) + ",,";
      if (a.Timezone) out += std::to_string(*a.Timezone);
      out += ',' + std::to_string(p.PoolId) + ',' + std::to_string(p.ItemId) + ",,\r\n";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Whatever an import is given, its refusal is one readable line.
  if (auto any = service::ReadImportFile(bytes); !any) {
    FUZZ_CHECK(ReadableMessage(any.error().text));
  }
  auto file = service::ReadInterchangeCsv(bytes);
  if (!file) {
    FUZZ_CHECK(ReadableMessage(file.error().text));
    return 0;
  }
  for (const auto& a : file->Accounts) {
    FUZZ_CHECK(service::IsKnownServer(a.Server));
    FUZZ_CHECK(!a.List.empty());
    for (const auto& p : a.List)
      FUZZ_CHECK(p.Timestamp >= 0 && p.Timestamp <= service::kMaxPullTime);
  }
  auto again = service::ReadInterchangeCsv(Write(*file));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->Accounts.size() == file->Accounts.size());
  for (std::size_t i = 0; i < file->Accounts.size(); ++i) {
    const auto& x = file->Accounts[i];
    const auto& y = again->Accounts[i];
    FUZZ_CHECK(x.Uid == y.Uid && x.Server == y.Server && x.Timezone == y.Timezone);
    FUZZ_CHECK(x.List == y.List);
  }
  return 0;
}
