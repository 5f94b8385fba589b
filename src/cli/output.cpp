#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "service/statistics/catalogue_names.h"

namespace tallyglass::cli {
namespace {

// Standard output was closed by its reader: no failure to report.
bool g_outputClosed = false;

}  // namespace

std::string PoolTypeLines() {
  std::string out;
  for (std::int64_t type : service::NamedPoolTypes()) {
    out += "  " + std::to_string(type) + "  " + service::PoolTypeName(type, "en") + "\n";
  }
  out += "  (any other N is \"Pool type N\")\n";
  return out;
}

int Usage(std::string_view complaint, std::string_view usage) {
  std::fprintf(stderr, "tallyglass-cli: %.*s\n\n%.*s", static_cast<int>(complaint.size()),
               complaint.data(), static_cast<int>(usage.size()), usage.data());
  return kUsage;
}

int Help(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kOk;
}

int Failed(std::string_view what) {
  std::fprintf(stderr, "tallyglass-cli: %.*s\n", static_cast<int>(what.size()), what.data());
  return kFailed;
}

int Print(std::string_view text) {
  if (g_outputClosed) return kOk;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    if (errno == EPIPE) {
      g_outputClosed = true;
      return kOk;
    }
    return Failed(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
  return kOk;
}

std::string Dump(const handler::Json& j) {
  return j.dump(-1, ' ', false, handler::Json::error_handler_t::replace) + "\n";
}

bool OutputClosed() { return g_outputClosed; }

}  // namespace tallyglass::cli
