#include "cli/options.h"

#include "platform/path.h"
#include "service/history/interchange.h"

namespace tallyglass::cli {
namespace {

// Where the command was started, before any -C.
std::filesystem::path g_startDir;

}  // namespace

void SetStartDir(std::filesystem::path dir) { g_startDir = std::move(dir); }

std::string CallerPath(std::string_view path) {
  std::filesystem::path p = platform::PathFromUtf8(path);
  return platform::Utf8FromPath(p.is_absolute() ? p : g_startDir / p);
}

std::optional<std::string> LangOf(std::string_view lang) {
  if (lang == "ko" || lang == "kr") return "kr";
  if (lang == "en" || lang == "ja" || lang == "zh-CN" || lang == "zh-TW") return std::string(lang);
  return std::nullopt;
}

std::string BadValue(std::string_view option, std::string_view value, std::string_view wanted) {
  return std::string(option) + " takes " + std::string(wanted) + ", not \"" + std::string(value) +
         "\"";
}

std::string AccountChoice::Take(std::string_view name, std::string_view value) {
  if (name == "--user") {
    std::int64_t n = 0;
    if (!ParseNumber(value, n)) return BadValue(name, value, "an id (see 'users')");
    id = n;
  } else if (name == "--uid") {
    std::uint64_t n = 0;
    if (!ParseNumber(value, n)) return BadValue(name, value, kNumber);
    uid = n;
  } else if (name == "--server") {
    if (!service::IsKnownServer(value)) return BadValue(name, value, kServers);
    server = std::string(value);
  }
  return {};
}

}  // namespace tallyglass::cli
