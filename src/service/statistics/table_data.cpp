#include "service/statistics/table_data.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include <google/protobuf/stubs/logging.h>

#include "platform/path.h"

namespace tallyglass::service {
namespace {

// The system's words for reading a directory as a file (EISDIR).
constexpr const char* kIsADirectory = "Is a directory";

Error SystemError(const char* op, const std::string& path, const Error& error) {
  return Error(std::string(op) + " " + path + ": " + error.text);
}

// libprotobuf says why a parse failed (for example which string field holds invalid UTF-8) only
// through its log. While a parse runs on this thread its log lines are kept here, so the error we
// return carries the decoder's own words; outside a parse they go to standard error as before.
thread_local std::string* t_decoder_log = nullptr;

void KeepDecoderLog(google::protobuf::LogLevel level, const char* file, int line,
                    const std::string& message) {
  if (t_decoder_log) {
    if (!t_decoder_log->empty()) *t_decoder_log += "; ";
    *t_decoder_log += message;
    return;
  }
  std::fprintf(stderr, "[libprotobuf %d %s:%d] %s\n", static_cast<int>(level), file, line,
               message.c_str());
}

void InstallDecoderLog() {
  static std::once_flag once;
  std::call_once(once, [] { google::protobuf::SetLogHandler(&KeepDecoderLog); });
}

}  // namespace

std::string TablePath(std::string_view gameDataDir, std::string_view subDir,
                      std::string_view messageName) {
  std::string joined;
  for (std::string_view part : {gameDataDir, std::string_view("Table"), subDir}) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  joined += '/';
  joined += messageName;
  joined += ".bytes";
  return platform::Utf8FromPath(platform::PathFromUtf8(joined).lexically_normal());
}

Result<TableFile> TableFile::Open(const std::string& path) {
  auto file = platform::File::OpenRead(platform::PathFromUtf8(path));
  if (!file) return Fail(SystemError("open", path, file.error()));
  return TableFile(std::move(*file), path);
}

Result<FileIdentity> TableFile::Identity() const {
  auto info = file_.Info();
  if (!info) return Fail(SystemError("stat", path_, info.error()));
  return FileIdentity{info->device, info->id, info->size, info->mtime_ns};
}

Result<std::string> TableFile::ReadAll() const {
  auto info = file_.Info();
  if (!info) return Fail(SystemError("stat", path_, info.error()));
  if (info->directory) return Fail(SystemError("read", path_, Error(kIsADirectory)));
  std::string bytes;
  // The size is a hint only: the file may grow or shrink while we read it.
  bytes.resize(info->size > 0 ? static_cast<size_t>(info->size) + 1 : 4096);
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(bytes.size() * 2);
    auto n = file_.ReadAt(have, bytes.data() + have, bytes.size() - have);
    if (!n) return Fail(SystemError("read", path_, n.error()));
    have += *n;
    if (have < bytes.size()) break;  // a short read is the end of the file
  }
  bytes.resize(have);
  return bytes;
}

Result<void> ParseTableBytes(std::string_view bytes, google::protobuf::Message& message,
                             std::string_view path) {
  message.Clear();
  if (bytes.size() < 4) {
    return Fail("table file " + std::string(path) + " is " + std::to_string(bytes.size()) +
                " bytes long, shorter than its 4-byte header");
  }
  auto b = [&](size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  std::uint64_t skip = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
  if (skip > bytes.size() - 4) {
    return Fail("table file " + std::string(path) + " announces " + std::to_string(skip) +
                " header bytes but only " + std::to_string(bytes.size() - 4) + " follow");
  }
  std::string_view body = bytes.substr(4 + skip);
  if (body.size() > static_cast<size_t>(INT32_MAX)) {
    return Fail("table file " + std::string(path) + " is too large to decode");
  }
  InstallDecoderLog();
  std::string decoder_log;
  t_decoder_log = &decoder_log;
  bool ok = message.ParseFromArray(body.data(), static_cast<int>(body.size()));
  t_decoder_log = nullptr;
  if (!ok) {
    std::string why =
        "cannot parse " + message.GetDescriptor()->name() + " from " + std::string(path) + ": ";
    return Fail(why + (decoder_log.empty() ? "invalid wire-format data" : decoder_log));
  }
  return {};
}

Result<void> GetTableData(std::string_view gameDataDir, std::string_view subDir,
                          google::protobuf::Message& message) {
  std::string path = TablePath(gameDataDir, subDir, message.GetDescriptor()->name());
  auto file = TableFile::Open(path);
  if (!file) return Fail(file.error());
  auto bytes = file->ReadAll();
  if (!bytes) return Fail(bytes.error());
  return ParseTableBytes(*bytes, message, path);
}

}  // namespace tallyglass::service
