#include "service/history/interchange_writer.h"

#include <charconv>

#include "logger/logger.h"

namespace tallyglass::service {
namespace {

void AppendDecimal(std::string& out, std::int64_t v) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, end);
}

void AppendDecimal(std::string& out, std::uint64_t v) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, end);
}

// "key": "digits"
template <class T>
void AppendDigitsField(std::string& out, std::string_view key, T value) {
  out += '"';
  out += key;
  out += "\": \"";
  AppendDecimal(out, value);
  out += '"';
}

}  // namespace

void InterchangeWriter::Begin(const InterchangeInfo& info) {
  out_ += "{\n  \"info\": {\"export_app\": ";
  logger::AppendJsonString(out_, info.ExportApp);
  out_ += ", \"export_app_version\": ";
  logger::AppendJsonString(out_, info.ExportAppVersion);
  out_ += ", \"export_timestamp\": ";
  AppendDecimal(out_, info.ExportTimestamp);
  out_ += ", \"version\": ";
  logger::AppendJsonString(out_, info.Version);
  out_ += "},\n  \"gfl2\": [";
  firstAccount_ = true;
}

void InterchangeWriter::BeginAccount(std::uint64_t uid, std::string_view server, int timezone,
                                     std::string_view lang) {
  out_ += firstAccount_ ? "\n    {" : ",\n    {";
  firstAccount_ = false;
  AppendDigitsField(out_, "uid", uid);
  out_ += ", \"server\": ";
  logger::AppendJsonString(out_, server);
  out_ += ", \"timezone\": ";
  AppendDecimal(out_, std::int64_t{timezone});
  if (!lang.empty()) {
    out_ += ", \"lang\": ";
    logger::AppendJsonString(out_, lang);
  }
  out_ += ", \"list\": [";
  timezone_ = timezone;
  firstPull_ = true;
}

void InterchangeWriter::Pull(const InterchangeRecord& r) {
  out_ += firstPull_ ? "\n      {" : ",\n      {";
  firstPull_ = false;
  AppendDigitsField(out_, "id", r.Id);
  out_ += ", ";
  AppendDigitsField(out_, "pool_type", r.PoolType);
  out_ += ", ";
  AppendDigitsField(out_, "pool_id", r.PoolId);
  out_ += ", ";
  AppendDigitsField(out_, "item_id", r.ItemId);
  out_ += ", ";
  AppendDigitsField(out_, "timestamp", r.Timestamp);
  out_ += ", \"time\": \"";
  out_ += FormatPullTime(r.Timestamp, timezone_);
  out_ += '"';
  if (r.Name) {
    out_ += ", \"name\": ";
    logger::AppendJsonString(out_, *r.Name);
  }
  if (r.Rank) {
    out_ += ", \"rank\": \"";
    AppendDecimal(out_, std::int64_t{r.Rank});
    out_ += '"';
  }
  if (r.ManualEntry) {
    out_ += ", \"manual\": true";
    if (!r.ManualEntry->empty()) {
      out_ += ", \"manual_id\": ";
      logger::AppendJsonString(out_, *r.ManualEntry);
    }
  }
  out_ += '}';
}

void InterchangeWriter::EndAccount() { out_ += firstPull_ ? "]}" : "\n    ]}"; }

void InterchangeWriter::EndAccount(std::span<const std::string> removed) {
  if (removed.empty()) return EndAccount();
  out_ += firstPull_ ? "]" : "\n    ]";
  out_ += ", \"removed\": [";
  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (i) out_ += ", ";
    logger::AppendJsonString(out_, removed[i]);
  }
  out_ += "]}";
}

void InterchangeWriter::End() { out_ += firstAccount_ ? "]\n}\n" : "\n  ]\n}\n"; }

}  // namespace tallyglass::service
