// The interchange file in the usual shape, read in one pass by a scanner of our own: what this
// program writes and what other writers usually do, handed straight to an InterchangeValidator.
// It exists for speed only (see interchange_scanner.cpp for what it buys); it gives no verdict of
// its own on text outside that shape. Pure function: safe on any thread.
#pragma once

#include <string_view>

#include "service/history/interchange_validator.h"

namespace tallyglass::service {

// How a scan ended. Stopped: the validator refused the file (its error says why). Unsure: the
// text holds something the scanner does not read; the validator may have seen part of the file,
// and a fresh one must read the whole text again through simdjson.
enum class Scanned { Done, Stopped, Unsure };

Scanned ScanUsualFile(std::string_view bytes, InterchangeValidator& validator);

}  // namespace tallyglass::service
