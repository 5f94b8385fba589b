// The interchange file through simdjson's On Demand parser, the reader of every file that is
// JSON: it walks the text straight into an InterchangeValidator without building a tree, several
// times faster than the streaming parser. What it cannot vouch for it leaves to the streaming
// parser (interchange_streaming.h), which names where JSON ends. Pure function: safe on any
// thread.
#pragma once

#include <string_view>

#include "service/history/interchange_validator.h"

namespace tallyglass::service {

// How a walk ended. Stopped: the validator refused the file (its error says why). NotJson covers
// everything simdjson refuses or cannot vouch for (broken JSON, numbers or depths beyond its
// limits); the validator may have seen part of the file, and the streaming parser then reads the
// whole text again and is the one that answers, so what the player is told never depends on
// which parser read the file.
enum class Walked { Done, Stopped, NotJson };

// Gives the validator every value of bytes in document order, as the streaming parser would.
Walked WalkWithSimdjson(std::string_view bytes, InterchangeValidator& validator);

}  // namespace tallyglass::service
