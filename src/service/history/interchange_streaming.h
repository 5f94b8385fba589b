// The interchange file through nlohmann/json's streaming (SAX) parser: the last word on any text,
// JSON or not. It is the reader for what simdjson refuses or cannot vouch for, because it names
// the line and column where JSON ends ("not JSON: syntax error at line 3, column 7: …"), and the
// reference the other parsers are checked against. Pure function: safe on any thread.
#pragma once

#include <string_view>

#include "service/history/interchange.h"
#include "util/result.h"

namespace tallyglass::service {

// Reads and validates bytes (InterchangeValidator); the error names the place and the cause, or
// where the text stops being JSON.
Result<InterchangeFile> ReadStreaming(std::string_view bytes);

}  // namespace tallyglass::service
